/*
 * Drives a private X server by running command-line helpers against it. start() has to succeed
 * first, since it learns the display name that both environments carry. waitForWindow() then
 * stores a window id, which window state, clicks, pictures and closing address, while keys go to
 * whatever has the focus.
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
    stopHelper(server);
}

bool XServer::start(int dpi)
{
    // Ten inches a side, so 96 dpi gives 960x960 pixels.
    const QString side = QString::number(dpi * 10);
    // With -displayfd 1 the server picks a free display number and writes it to standard output.
    // Without -noreset it would drop the resources set below as soon as its last client
    // disconnects.
    startHelper(server, QStringLiteral(XVFB),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), side + QLatin1Char('x') + side + QStringLiteral("x24"),
                 QStringLiteral("-dpi"), QString::number(dpi), QStringLiteral("-noreset"),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted()) {
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    // A number without its newline may be incomplete, so a partial read goes round again.
    while (!server.canReadLine() && !deadline.hasExpired()) {
        server.waitForReadyRead(100);
    }
    if (!server.canReadLine()) {
        return false;
    }
    displayName = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());

    // Desktops tell programs their scale through Xft.dpi; Qt 6 reads only that.
    return run(QStringLiteral(XPROBE),
               {QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t%1\n").arg(dpi)});
}

QProcessEnvironment XServer::environment(Platform) const
{
    // Starts empty and holds only the session's additions, whereas x11() gives the helpers the
    // whole system environment. The platform asked for is ignored.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QProcessEnvironment XServer::x11() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    return environment;
}

bool XServer::run(const QString &program, const QStringList &arguments, QByteArray *output) const
{
    return runHelper(program, arguments, x11(), output);
}

WindowState XServer::waitForWindow()
{
    QByteArray found;
    if (!run(QStringLiteral(XPROBE),
             {QStringLiteral("wait"), QStringLiteral("Vespareen"), QString::number(waitMs)},
             &found)) {
        return {};
    }
    id = QString::fromLatin1(found.trimmed());
    // keys() names no window, so the focus must be here before any key is sent; --sync waits until
    // it has moved.
    if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id})) {
        return {};
    }
    return window();
}

WindowState XServer::window()
{
    QByteArray focus;
    if (id.isEmpty() || !run(QStringLiteral(XDOTOOL), {QStringLiteral("getwindowfocus")}, &focus)) {
        return {};
    }
    WindowState state;
    state.geometry = x11Geometry(x11(), id);
    state.frame = state.geometry;
    // Compared as text, so both helpers must print ids in the same form.
    state.focused = QString::fromLatin1(focus.trimmed()) == id;
    state.x11 = true;
    state.appId = x11Class(x11(), id);
    return state;
}

bool XServer::xdotool(const QStringList &arguments) const
{
    return run(QStringLiteral(XDOTOOL), arguments);
}

bool XServer::keys(const QStringList &keys)
{
    return xdotool(QStringList{QStringLiteral("key")} + keys);
}

bool XServer::click(const QPoint &point, int count)
{
    // The point counts from the window's top left corner, and one call both moves and clicks.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                    QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                    QStringLiteral("--repeat"), QString::number(count), QStringLiteral("1")});
}

bool XServer::close()
{
    return run(QStringLiteral(XPROBE), {QStringLiteral("close"), id});
}

QImage XServer::grab()
{
    const QString file = scratch.filePath(QStringLiteral("window.ppm"));
    const QImage picture = settledPicture([&] {
        QImage taken;
        // A failed grab leaves the image null, and converting it keeps it null.
        if (run(QStringLiteral(XPROBE), {QStringLiteral("grab"), id, file})) {
            taken.load(file);
        }
        return taken.convertToFormat(QImage::Format_RGB32);
    });
    QFile::remove(file);
    return picture;
}
