#include "xserver.h"

#include <QDeadlineTimer>

XServer::~XServer()
{
    server.terminate();
    server.waitForFinished();
}

bool XServer::start(int dpi)
{
    const QString side = QString::number(dpi * 10);
    server.start(QStringLiteral(XVFB),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), side + QLatin1Char('x') + side + QStringLiteral("x24"),
                  QStringLiteral("-dpi"), QString::number(dpi), QStringLiteral("-noreset"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted()) {
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!server.canReadLine() && !deadline.hasExpired()) {
        server.waitForReadyRead(100);
    }
    if (!server.canReadLine()) {
        return false;
    }
    name = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());

    // Desktops tell programs their scale through Xft.dpi; Qt 6 reads only that.
    QProcess resources;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name);
    resources.setProcessEnvironment(environment);
    resources.start(QStringLiteral(XPROBE),
                    {QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)});
    return resources.waitForFinished() && resources.exitCode() == 0;
}
