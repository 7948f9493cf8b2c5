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
                  QStringLiteral("-dpi"), QString::number(dpi), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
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
    return true;
}
