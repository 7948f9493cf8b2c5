/*
 * Runs a virtual X server of its own and works the windows on it through helper programs. start()
 * must succeed first, as it learns the display name that the other methods hand on.
 * waitForWindow() then gives the window id that the rest take. Failures come back as false, an
 * empty string or list, or a null image.
 */
#include "xserver.h"
#include "helpers.h"
#include "picture.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>

namespace {

constexpr int waitMs = 15000;

} // namespace

XServer::~XServer()
{
    // Asks the server to end and waits, as destroying a running QProcess would kill it.
    server.terminate();
    server.waitForFinished();
}

bool XServer::start(int dpi)
{
    // Ten inches a side at any scale: 96 dpi gives 960x960.
    const QString side = QString::number(dpi * 10);
    // The server picks a free display itself and writes its number to standard output. Without
    // -noreset it would reset when its last client leaves, losing the resources set below.
    server.start(QStringLiteral(XVFB),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), side + QLatin1Char('x') + side + QStringLiteral("x24"),
                  QStringLiteral("-dpi"), QString::number(dpi), QStringLiteral("-noreset"),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted()) {
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    // Waits for a whole line, so that half a number is never taken for the display.
    while (!server.canReadLine() && !deadline.hasExpired()) {
        server.waitForReadyRead(100);
    }
    if (!server.canReadLine()) {
        return false;
    }
    name = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());

    // Desktops tell programs their scale through Xft.dpi; Qt 6 reads only that.
    return run(QStringLiteral(XPROBE),
               {QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)});
}

QProcessEnvironment XServer::session() const
{
    // Starts empty, unlike run(), which adds the display to the tests' own environment.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

bool XServer::run(const QString &program, const QStringList &arguments, QByteArray *output) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name);
    return runHelper(program, arguments, environment, output);
}

QString XServer::waitForWindow(const QString &title)
{
    QByteArray id;
    if (!run(QStringLiteral(XPROBE), {QStringLiteral("wait"), title, QString::number(waitMs)},
             &id)) {
        return {};
    }
    const QString window = QString::fromLatin1(id.trimmed());
    // The id is returned only once the window has the focus.
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) ? window
                                                                                      : QString();
}

bool XServer::xdotool(const QStringList &arguments) const
{
    return run(QStringLiteral(XDOTOOL), arguments);
}

bool XServer::close(const QString &window) const
{
    return run(QStringLiteral(XPROBE), {QStringLiteral("close"), window});
}

QStringList XServer::property(const QString &command, const QString &window) const
{
    QByteArray output;
    if (!run(QStringLiteral(XPROBE), {command, window}, &output)) {
        return {};
    }
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QImage XServer::grab(const QString &window) const
{
    const QString file = scratch.filePath(QStringLiteral("window.ppm"));
    // Each grab overwrites the same scratch file; a failed one gives a null picture.
    const QImage picture = settledPicture([&] {
        QImage taken;
        if (run(QStringLiteral(XPROBE), {QStringLiteral("grab"), window, file})) {
            taken.load(file);
        }
        return taken.convertToFormat(QImage::Format_RGB32);
    });
    QFile::remove(file);
    return picture;
}
