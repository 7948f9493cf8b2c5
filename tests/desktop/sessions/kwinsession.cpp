/*
 * Runs KWin on a virtual output for the desktop tests, and reads, drives and pictures the
 * program's window there. start() comes first: it launches the compositor, connects to its bus and
 * starts the input helper, on which the other calls rely. The window's state comes back by a
 * detour: script() loads a small script over D-Bus, the script prints its answer, and the answer
 * is picked out of kwin.log. Clicks and pictures first ask window() where the window is. Pictures
 * come from ScreenShot2 if it answered at start, else from the X11 probe.
 */
#include "kwinsession.h"
#include "helpers.h"
#include "picture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 30000;
// Qt keeps the connection under this name: start() opens it, kwinCall() looks it up, and the
// destructor drops it.
const QString connectionName = QStringLiteral("kwin");

// Blocks until KWin answers or the time is up. A failure is not logged here: it comes back as a
// message of another type than ReplyMessage, which the caller has to check.
QDBusMessage kwinCall(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection(connectionName).call(call, QDBus::Block, waitMs);
}

} // namespace

// The name has to be given up: connectToBus() returns an existing connection of the same name, so
// a later session in this process would otherwise talk to this one's bus.
KWinSession::~KWinSession()
{
    stopHelper(input);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool KWinSession::start()
{
    // Debian's binary carries a file capability, which a process that may not take it cannot
    // run; a plain copy has none.
    const QString kwin = runtime.filePath(QStringLiteral("kwin_wayland"));
    // QFile::copy() never overwrites, so a second start() in the same runtime directory fails
    // here.
    if (!runtime.isValid() || !QFile::copy(QStringLiteral(KWIN_WAYLAND), kwin) ||
        !QFile::setPermissions(kwin, QFile::ReadOwner | QFile::ExeOwner)) {
        return false;
    }
    // Where X11 servers put their sockets, which a desktop system always has and KWin 6 does
    // not make.
    const QString sockets = QStringLiteral("/tmp/.X11-unix");
    // mkpath() is subject to the umask, so the mode is set apart: writable for everyone, with the
    // sticky bit, which keeps users from removing each other's sockets. A directory that exists is
    // left as it is.
    if (!QFile::exists(sockets) &&
        (!QDir().mkpath(sockets) ||
         ::chmod(QFile::encodeName(sockets).constData(), S_ISVTX | 0777) != 0)) {
        return false;
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    // The scripts' print() goes to its errors, in KWin 6 as debug messages.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("kwin_scripting.debug=true"));
    // The last argument is the client that KWin starts: a shell that writes DISPLAY and
    // XAUTHORITY, a line each, to the file read below. arg() fills in %1 alone and leaves printf's
    // %s as they are.
    if (!startCompositor(kwin,
                         {QStringLiteral("--virtual"), QStringLiteral("--width"),
                          QStringLiteral("1024"), QStringLiteral("--height"), QStringLiteral("768"),
                          QStringLiteral("--xwayland"), QStringLiteral("--socket"),
                          QStringLiteral("wayland-0"),
                          QStringLiteral("sh -c 'printf \"%s\\n%s\\n\" \"$DISPLAY\" "
                                         "\"$XAUTHORITY\" > %1'")
                              .arg(runtime.filePath(QStringLiteral("xwayland")))},
                         environment, QStringLiteral("kwin.log"))) {
        return false;
    }
    QDBusConnection::connectToBus(busAddress, connectionName);

    // Ready once it answers on the bus and has started its first client, which writes down
    // where Xwayland is, as KWin hands that to the programs of its session.
    const QString xwayland = runtime.filePath(QStringLiteral("xwayland"));
    const bool ready = QTest::qWaitFor(
        [&] {
            // A compositor that has exited ends the wait at once. True therefore means only that
            // waiting is over, and the check after the wait has to tell the two cases apart.
            if (compositor.state() != QProcess::Running) {
                return true;
            }
            QFile written(xwayland);
            if (!written.open(QIODevice::ReadOnly)) {
                return false;
            }
            // The file may be read half written. ":1\n/run/auth\n" splits into three parts, the
            // last one empty, so more than two parts mean that both lines are complete.
            const QStringList lines =
                QString::fromLocal8Bit(written.readAll()).split(QLatin1Char('\n'));
            display = lines.value(0);
            xauthority = lines.value(1);
            return lines.size() > 2 && !display.isEmpty() &&
                   QDBusConnection(connectionName)
                       .interface()
                       ->isServiceRegistered(QStringLiteral("org.kde.KWin"));
        },
        waitMs);
    if (!running(ready) || !setXftDpi()) {
        return false;
    }
    // Any object that can be introspected at this path means that the screenshot effect is loaded.
    // It is asked once, and grabArea() and noPictures() go by the result.
    screenshots = kwinCall(QStringLiteral("/org/kde/KWin/ScreenShot2"),
                           QStringLiteral("org.freedesktop.DBus.Introspectable"),
                           QStringLiteral("Introspect"))
                      .type() == QDBusMessage::ReplyMessage;

    QProcessEnvironment clients;
    clients.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   runtime.filePath(QStringLiteral("wayland-0")));
    input.setProcessEnvironment(clients);
    // Only the helper's errors are passed on: its standard output stays readable here, as
    // fakeInput() takes the answers from it.
    input.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startHelper(input, QStringLiteral(FAKEINPUT), {});
    // The pointer starts amid the output, where new windows go: out of their way, as a
    // user's hand is, so that nothing shows hovered.
    return input.waitForStarted(waitMs) && keys({QStringLiteral("Shift_L")}) &&
           fakeInput(QStringLiteral("click 1000 740 0"));
}

// The body has to call report() on every path, even without a window, or the call waits out its
// full time. A failure gives an empty object, just as report({}) does.
QJsonObject KWinSession::script(const QString &body)
{
    // A new token for each call, nocturo-1, then nocturo-2, names the file, the loaded script and
    // the line in the log, so that an earlier answer is not taken for this one.
    const QString token = QStringLiteral("nocturo-%1").arg(++scripts);
    const QString file = runtime.filePath(token + QStringLiteral(".js"));
    QFile source(file);
    if (!source.open(QIODevice::WriteOnly)) {
        return {};
    }
    // KWin 6 renamed the list, and KWin 5 lower-cases X11 windows' classes.
    source.write(QStringLiteral("const w = (workspace.windowList ? workspace.windowList()"
                                " : workspace.clientList()).find(c => "
                                "['org.quenlark.nocturo', 'vespareen']"
                                ".includes(String(c.resourceClass).toLowerCase()));"
                                "const report = value => print('%1 ' + JSON.stringify(value));"
                                "%2")
                     .arg(token, body)
                     .toUtf8());
    // Closing flushes the text to the disk before KWin is told to load it.
    source.close();
    const QDBusMessage loaded =
        kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                 QStringLiteral("loadScript"), {file, token});
    if (loaded.type() != QDBusMessage::ReplyMessage ||
        kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                 QStringLiteral("start"))
                .type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    QFile log(runtime.filePath(QStringLiteral("kwin.log")));
    QJsonObject value;
    // The space at the end matters: without it, the marker of nocturo-1 would also match a line of
    // nocturo-10.
    const QByteArray marker = "js: " + token.toUtf8() + ' ';
    const bool reported = QTest::qWaitFor(
        [&] {
            if (!log.isOpen() && !log.open(QIODevice::ReadOnly)) {
                return false;
            }
            // The log keeps growing while it is open here, so each round reads it again from its
            // start.
            log.seek(0);
            const QByteArray text = log.readAll();
            const int at = text.indexOf(marker);
            if (at < 0) {
                return false;
            }
            const int end = text.indexOf('\n', at);
            // From "js: nocturo-3 {"closed":true}" this takes {"closed":true}. Anything but a JSON
            // object becomes an empty one.
            value = QJsonDocument::fromJson(text.mid(at + marker.size(), end - at - marker.size()))
                        .object();
            return true;
        },
        waitMs);
    kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
             QStringLiteral("unloadScript"), {token});
    QFile::remove(file);
    if (!reported) {
        qWarning() << "the KWin script reported nothing:" << body;
    }
    return value;
}

WindowState KWinSession::window()
{
    // Whether the window is maximized is judged by size alone: its frame must be as wide and as
    // high as the area KWin gives maximized windows.
    const QJsonObject found = script(QStringLiteral(
        "if (!w) { report({}); } else {"
        "  const g = w.bufferGeometry;"
        "  const f = w.frameGeometry;"
        "  const area = workspace.clientArea(KWin.MaximizeArea, w);"
        "  report({x: g.x, y: g.y, width: g.width, height: g.height, focused: w.active,"
        "          frame: [f.x, f.y, f.width, f.height],"
        "          maximizable: w.maximizable, resizable: w.resizeable, x11: "
        "String(w.resourceClass).toLowerCase() === "
        "'vespareen',"
        "          appId: w.desktopFileName,"
        "          maximized: f.width === area.width && f.height === area.height});"
        "}"));
    WindowState state = stateFrom(found);
    if (state.x11) {
        // KWin counts its frame in an X11 window's buffer, and lower-cases its class:
        // Xwayland tells both as they are.
        QByteArray windowId;
        if (!runHelper(QStringLiteral(XPROBE),
                       {QStringLiteral("wait"), QStringLiteral("Vespareen"), QStringLiteral("0")},
                       x11(), &windowId)) {
            return {};
        }
        const QString id = QString::fromLatin1(windowId.trimmed());
        state.geometry = x11Geometry(x11(), id);
        state.appId = x11Class(x11(), id);
    }
    return state;
}

// One line goes out and one line comes back, read before the next command is sent, so that answers
// stay matched to commands. The loop is there as an answer may arrive in pieces.
bool KWinSession::fakeInput(const QString &command)
{
    input.write(command.toUtf8() + '\n');
    while (!input.canReadLine()) {
        if (!input.waitForReadyRead(waitMs)) {
            return false;
        }
    }
    return input.readLine().trimmed() == "ok";
}

bool KWinSession::keys(const QStringList &keys)
{
    return fakeInput(QStringLiteral("key ") + keys.join(QLatin1Char(' ')));
}

bool KWinSession::click(const QPoint &point, int count)
{
    // The point counts from the window's top left corner: with the window at 100,50, the point
    // 10,20 becomes "click 110 70 1". The place is asked anew for each click, as the window may
    // have moved.
    const QPoint at = window().geometry.topLeft() + point;
    return fakeInput(QStringLiteral("click %1 %2 %3").arg(at.x()).arg(at.y()).arg(count));
}

QImage KWinSession::grabArea(const QRect &area)
{
    // On this path the area is not used: the probe pictures the whole X11 window. If a step fails,
    // the image stays null.
    if (!screenshots) {
        // What the X11 window draws, as Xwayland has it.
        QByteArray windowId;
        const QString file = runtime.filePath(QStringLiteral("window.ppm"));
        QImage taken;
        if (runHelper(QStringLiteral(XPROBE),
                      {QStringLiteral("wait"), QStringLiteral("Vespareen"), QStringLiteral("0")},
                      x11(), &windowId) &&
            runHelper(QStringLiteral(XPROBE),
                      {QStringLiteral("grab"), QString::fromLatin1(windowId.trimmed()), file},
                      x11())) {
            taken.load(file);
        }
        QFile::remove(file);
        return taken.convertToFormat(QImage::Format_RGB32);
    }
    int ends[2];
    if (!area.isValid() || ::pipe(ends) != 0) {
        return QImage();
    }
    // The reply describes the picture, and its pixels come through the pipe.
    // QDBusUnixFileDescriptor holds a duplicate of the descriptor, so the one made here still has
    // to be closed, and before reading: read() reports the end only once no writing end is open.
    const QDBusMessage reply =
        kwinCall(QStringLiteral("/org/kde/KWin/ScreenShot2"),
                 QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"),
                 {area.x(), area.y(), uint(area.width()), uint(area.height()), QVariantMap(),
                  QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))});
    ::close(ends[1]);
    QByteArray data;
    char buffer[65536];
    ssize_t got = 0;
    while (reply.type() == QDBusMessage::ReplyMessage &&
           (got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        data.append(buffer, int(got));
    }
    ::close(ends[0]);
    // After a failed call the map is empty and each number 0, which the check on the width turns
    // into a null image.
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    // QImage does not check the size of a buffer it is given, so a short one must not reach it:
    // 768 lines with a stride of 4096 need 3145728 bytes.
    if (width <= 0 || data.size() < stride * height) {
        return QImage();
    }
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

// An empty string means that pictures can be taken; otherwise it is the reason why not.
QString KWinSession::noPictures(bool x11) const
{
    // Its screenshot effect needs OpenGL, which KWin 6's virtual output has only on a GPU;
    // Xwayland still pictures its own windows.
    return screenshots || x11 ? QString()
                              : QStringLiteral("KWin offers no screenshots of Wayland windows "
                                               "here: it has no OpenGL");
}

QImage KWinSession::grab()
{
    // The window's place is read again for every picture, so one that moves or grows in between is
    // still pictured whole.
    return settledPicture([&] { return grabArea(window().geometry); });
}

QImage KWinSession::grabFramed()
{
    // Breeze's shadow reaches out this far.
    return grabArea(window().frame.adjusted(-24, -24, 24, 24).intersected({0, 0, 1024, 768}));
}

bool KWinSession::close()
{
    // As the close button does: the window is asked to close, not killed.
    return script(QStringLiteral("if (w) { w.closeWindow(); } report({closed: !!w});"))
        .value(QStringLiteral("closed"))
        .toBool();
}
