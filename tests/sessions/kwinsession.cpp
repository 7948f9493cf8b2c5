/*
 * Runs a private KWin on a virtual output, with its own session bus, system bus and Xwayland, so
 * that a test can watch and work the program's window from outside. start() brings these up in
 * order of dependence and must succeed before the other methods are of use. Questions about the
 * window go through script(), which loads JavaScript into KWin and reads the answer back from
 * KWin's log. Keys and clicks go to a helper process over its standard input, and pictures come
 * back through a pipe handed to KWin over D-Bus.
 */
#include "kwinsession.h"
#include "helpers.h"
#include "picture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <unistd.h>

namespace {

// Bounds each single wait, not the whole of start(), which may pass through several of them.
constexpr int waitMs = 30000;
const QString connectionName = QStringLiteral("kwin");

// Blocks until KWin answers or waitMs is over. A failure comes back as a message of another type
// than ReplyMessage, so callers check the type. The connection is looked up by name, which works
// only once start() has called connectToBus().
QDBusMessage kwinCall(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection(connectionName).call(call, QDBus::Block, waitMs);
}

} // namespace

// Clients end before what they are connected to: the input helper before the compositor, the
// compositor before its bus. After a start() that failed halfway this still holds, as stopHelper()
// passes over a process that is not running.
KWinSession::~KWinSession()
{
    stopHelper(input);
    stopHelper(compositor);
    stopHelper(sessionBus);
    QDBusConnection::disconnectFromBus(connectionName);
}

bool KWinSession::start()
{
    if (!runtime.isValid() || !systemBus.start(SystemBus::Contents::NoLogind)) {
        return false;
    }
    // The directory serves as XDG_RUNTIME_DIR, which has to be open to its owner alone.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString home = runtime.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    // Debian's binary carries a file capability, which a process that may not take it cannot
    // run; a plain copy has none.
    const QString kwin = runtime.filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(QStringLiteral(KWIN_WAYLAND), kwin) ||
        !QFile::setPermissions(kwin, QFile::ReadOwner | QFile::ExeOwner)) {
        return false;
    }

    // The bus stays in the foreground, so that stopHelper() ends the bus itself, and prints the
    // address it chose on standard output, where it is read below.
    startHelper(sessionBus, QStringLiteral(DBUS_DAEMON),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!sessionBus.waitForStarted(waitMs) || !sessionBus.waitForReadyRead(waitMs)) {
        return false;
    }
    // The line break has to go, since the address is used as it stands in KWin's environment and
    // in connectToBus().
    busAddress = QString::fromLatin1(sessionBus.readLine().trimmed());

    // Built from nothing rather than from the test's own environment, so that the settings of the
    // desktop or the test run do not leak into KWin.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    addInstalled(environment);
    // KWin keeps some of its interfaces, screenshots among them, for programs it knows. These two
    // let the input helper and grabArea() in.
    environment.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    compositor.setProcessEnvironment(environment);
    compositor.setStandardOutputFile(QProcess::nullDevice());
    // Where the scripts' print() goes.
    compositor.setStandardErrorFile(runtime.filePath(QStringLiteral("kwin.log")));
    // The size is repeated elsewhere: grabFramed() clips to 1024x768, and the pointer's resting
    // place at 1000,740 must lie inside it. The socket is made in XDG_RUNTIME_DIR, where
    // environment() points the program.
    startHelper(compositor, kwin,
                {QStringLiteral("--virtual"), QStringLiteral("--width"), QStringLiteral("1024"),
                 QStringLiteral("--height"), QStringLiteral("768"), QStringLiteral("--xwayland"),
                 QStringLiteral("--socket"), QStringLiteral("wayland-0")});
    if (!compositor.waitForStarted(waitMs)) {
        return false;
    }
    QDBusConnection::connectToBus(busAddress, connectionName);

    // Ready once it answers on the bus and its Xwayland runs, named by its command line.
    const bool ready = QTest::qWaitFor(
        [&] {
            // A compositor that has ended will not become ready, so the wait stops at once. The
            // check after the wait tells this case from success.
            if (compositor.state() != QProcess::Running) {
                return true;
            }
            for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (commandLine.open(QIODevice::ReadOnly)) {
                    // The kernel separates the arguments with NUL bytes. The first word is the
                    // program and the second the display, such as ":1".
                    const QList<QByteArray> words = commandLine.readAll().split('\0');
                    if (words.size() > 1 && words.first().endsWith("/Xwayland")) {
                        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
                        status.open(QIODevice::ReadOnly);
                        const QList<QByteArray> fields = status.readAll().split(' ');
                        // The fourth field of stat is the parent's process id. Comparing it keeps
                        // out the Xwayland of another session on the same machine. It can be
                        // compared with processId() because setpriv turns into KWin by exec and
                        // keeps its process id.
                        if (fields.value(3).toLongLong() == compositor.processId()) {
                            display = QString::fromLatin1(words.at(1));
                        }
                    }
                }
            }
            // KWin is asked only once the display is known, so the blocking call is not made on
            // the earlier rounds.
            return !display.isEmpty() &&
                   kwinCall(QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
                            QStringLiteral("currentDesktop"))
                           .type() == QDBusMessage::ReplyMessage;
        },
        waitMs);
    // Only the last 2000 bytes of the log are shown, where the reason for an exit is most likely
    // found.
    if (!ready || compositor.state() != QProcess::Running) {
        QFile log(runtime.filePath(QStringLiteral("kwin.log")));
        log.open(QIODevice::ReadOnly);
        qWarning() << "KWin did not start:" << log.readAll().right(2000);
        return false;
    }
    // Desktops tell X11 programs their scale as Xft.dpi, without which the toolkit guesses
    // from a virtual output's made-up size.
    if (!runHelper(QStringLiteral(XPROBE),
                   {QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t96\n")}, x11())) {
        return false;
    }

    // An absolute path in WAYLAND_DISPLAY is used as it is, so the helper needs no
    // XDG_RUNTIME_DIR.
    QProcessEnvironment clients;
    clients.insert(QStringLiteral("WAYLAND_DISPLAY"),
                   runtime.filePath(QStringLiteral("wayland-0")));
    input.setProcessEnvironment(clients);
    // The helper's errors appear in the test's output, while its standard output is kept for the
    // answers that fakeInput() reads.
    input.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startHelper(input, QStringLiteral(FAKEINPUT), {});
    // The pointer starts amid the output, where new windows go: out of their way, as a
    // user's hand is, so that nothing shows hovered.
    return input.waitForStarted(waitMs) && keys({QStringLiteral("Shift_L")}) &&
           fakeInput(QStringLiteral("click 1000 740 0"));
}

// For the X11 tools that the tests run themselves: the test's whole environment, with only the
// display exchanged. environment() by contrast starts empty.
QProcessEnvironment KWinSession::x11() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

// Holds only what the session sets for the program. For a platform other than Wayland and X11,
// QT_QPA_PLATFORM stays unset and Qt chooses for itself, with both displays on offer.
QProcessEnvironment KWinSession::environment(Platform platform) const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                       runtime.filePath(QStringLiteral("wayland-0")));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    if (platform == Platform::Wayland) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    } else if (platform == Platform::X11) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // When the test run sets options for the leak checker, the program started in this session
    // runs with leak detection off.
    if (qEnvironmentVariableIsSet("LSAN_OPTIONS")) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    return environment;
}

// Runs body inside KWin, with w as the program's window (undefined if there is none) and report()
// to hand back one value. The value must be an object, as anything else comes back empty, just as
// a failure does. print() is the only way out, so the answer is fetched from the log.
QJsonObject KWinSession::script(const QString &body)
{
    // The counter gives each script a name of its own, such as nocturo-3, which serves as file
    // name, as plugin name and as the mark of its answer in the log.
    const QString token = QStringLiteral("nocturo-%1").arg(++scripts);
    const QString file = runtime.filePath(token + QStringLiteral(".js"));
    QFile source(file);
    if (!source.open(QIODevice::WriteOnly)) {
        return {};
    }
    // KWin 6 renamed the list, and X11 windows' classes come lower-cased.
    source.write(QStringLiteral("const w = (workspace.windowList ? workspace.windowList()"
                                " : workspace.clientList()).find(c => "
                                "['org.quenlark.nocturo', 'vespareen'].includes(c.resourceClass));"
                                "const report = value => print('%1 ' + JSON.stringify(value));"
                                "%2")
                     .arg(token, body)
                     .toUtf8());
    source.close();
    // Loading does not run the script; the call to start does.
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
    // For nocturo-1 the mark is "js: nocturo-1 ". The space at its end keeps it from matching the
    // answer of nocturo-12.
    const QByteArray marker = "js: " + token.toUtf8() + ' ';
    const bool reported = QTest::qWaitFor(
        [&] {
            if (!log.isOpen() && !log.open(QIODevice::ReadOnly)) {
                return false;
            }
            // Each round reads the log from its beginning, as KWin may have added to it since the
            // last one.
            log.seek(0);
            const QByteArray text = log.readAll();
            const int at = text.indexOf(marker);
            if (at < 0) {
                return false;
            }
            const int end = text.indexOf('\n', at);
            // From "js: nocturo-3 {"closed":true}" this cuts what lies between the mark and the
            // end of the line, {"closed":true}.
            value = QJsonDocument::fromJson(text.mid(at + marker.size(), end - at - marker.size()))
                        .object();
            return true;
        },
        waitMs);
    // Unloaded after the answer is in, so that finished scripts do not pile up in KWin over a long
    // test.
    kwinCall(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
             QStringLiteral("unloadScript"), {token});
    QFile::remove(file);
    if (!reported) {
        qWarning() << "the KWin script reported nothing:" << body;
    }
    return value;
}

// Asks KWin first, then, for an X11 window, Xwayland. The default state comes back if there is no
// window, if the script fails or if one of the X11 tools does.
WindowState KWinSession::window()
{
    // Maximized is judged by size alone: the frame must be as wide and as high as the area KWin
    // gives to maximized windows.
    const QJsonObject found = script(QStringLiteral(
        "if (!w) { report({}); } else {"
        "  const g = w.bufferGeometry;"
        "  const f = w.frameGeometry;"
        "  const area = workspace.clientArea(KWin.MaximizeArea, w);"
        "  report({x: g.x, y: g.y, width: g.width, height: g.height, focused: w.active,"
        "          frame: [f.x, f.y, f.width, f.height],"
        "          maximizable: w.maximizable, x11: w.resourceClass === 'vespareen',"
        "          appId: w.desktopFileName,"
        "          maximized: f.width === area.width && f.height === area.height});"
        "}"));
    WindowState state;
    if (found.isEmpty()) {
        return state;
    }
    state.geometry =
        QRect(found.value(QStringLiteral("x")).toInt(), found.value(QStringLiteral("y")).toInt(),
              found.value(QStringLiteral("width")).toInt(),
              found.value(QStringLiteral("height")).toInt());
    const QJsonArray frame = found.value(QStringLiteral("frame")).toArray();
    state.frame =
        QRect(frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(), frame.at(3).toInt());
    state.focused = found.value(QStringLiteral("focused")).toBool();
    state.maximizable = found.value(QStringLiteral("maximizable")).toBool();
    state.maximized = found.value(QStringLiteral("maximized")).toBool();
    state.x11 = found.value(QStringLiteral("x11")).toBool();
    state.appId = found.value(QStringLiteral("appId")).toString();
    if (state.x11) {
        // KWin counts its frame in an X11 window's buffer, and lower-cases its class:
        // Xwayland tells both as they are.
        QByteArray windowId, geometry, windowClass;
        if (!runHelper(QStringLiteral(XPROBE),
                       {QStringLiteral("wait"), QStringLiteral("Vespareen"), QStringLiteral("0")},
                       x11(), &windowId)) {
            return {};
        }
        const QString id = QString::fromLatin1(windowId.trimmed());
        if (!runHelper(QStringLiteral(XDOTOOL),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, x11(),
                       &geometry) ||
            !runHelper(QStringLiteral(XPROBE), {QStringLiteral("class"), id}, x11(),
                       &windowClass)) {
            return {};
        }
        // The tool prints one NAME=number to a line: "X=120" becomes the entry X with 120. A name
        // that is missing reads as 0 below.
        QHash<QString, int> values;
        for (const QString &line : QString::fromLatin1(geometry).split(QLatin1Char('\n'))) {
            values.insert(line.section(QLatin1Char('='), 0, 0),
                          line.section(QLatin1Char('='), 1).toInt());
        }
        // Only the geometry and the class are replaced; the frame stays as KWin reported it.
        state.geometry =
            QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                  values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        state.appId = QString::fromUtf8(windowClass).split(QLatin1Char('\n')).value(1);
    }
    return state;
}

// Sends one command as one line and waits for the one line that answers it, so commands never
// overlap. Anything but "ok" counts as failure.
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

// The point is relative to the window's top left corner: 10,20 in a window at 300,200 with a count
// of 1 sends "click 310 220 1".
bool KWinSession::click(const QPoint &point, int count)
{
    const QPoint at = window().geometry.topLeft() + point;
    return fakeInput(QStringLiteral("click %1 %2 %3").arg(at.x()).arg(at.y()).arg(count));
}

// KWin writes the raw pixels into the pipe and describes them in its reply. An invalid area, as of
// a window that was not found, gives a null picture without asking.
QImage KWinSession::grabArea(const QRect &area)
{
    int ends[2];
    if (!area.isValid() || ::pipe(ends) != 0) {
        return QImage();
    }
    const QDBusMessage reply =
        kwinCall(QStringLiteral("/org/kde/KWin/ScreenShot2"),
                 QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"),
                 {area.x(), area.y(), uint(area.width()), uint(area.height()), QVariantMap(),
                  QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))});
    ::close(ends[1]);
    QByteArray data;
    char buffer[65536];
    ssize_t got = 0;
    // read() reports the end only once every writing end is closed, this process's own included,
    // so that one is closed first. After an error reply nothing is read.
    while (reply.type() == QDBusMessage::ReplyMessage &&
           (got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        data.append(buffer, int(got));
    }
    ::close(ends[0]);
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    // An error reply leaves the width at 0. Otherwise all rows must have arrived: 768 rows with a
    // stride of 4096 need 3145728 bytes.
    if (width <= 0 || data.size() < stride * height) {
        return QImage();
    }
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

// The window is looked up again for each picture taken, so one that moves or changes size
// meanwhile is followed.
QImage KWinSession::grab()
{
    return settledPicture([&] { return grabArea(window().geometry); });
}

// A frame of 300x200 at 10,10 grows to 348x248 at -14,-14, and the clipping to the output leaves
// 334x234 at 0,0. Unlike grab(), this takes a single picture.
QImage KWinSession::grabFramed()
{
    // Breeze's shadow reaches out this far.
    return grabArea(window().frame.adjusted(-24, -24, 24, 24).intersected({0, 0, 1024, 768}));
}

// True means that there was a window to ask, not that it has gone: a caller that needs it gone has
// to wait for that.
bool KWinSession::close()
{
    // As the close button does: the window is asked to close, not killed.
    return script(QStringLiteral("if (w) { w.closeWindow(); } report({closed: !!w});"))
        .value(QStringLiteral("closed"))
        .toBool();
}
