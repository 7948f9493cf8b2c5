#include "gnomesession.h"
#include "helpers.h"
#include "picture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int waitMs = 30000;
const QString connectionName = QStringLiteral("gnome-shell");

// The program's window, by its app id on Wayland and its class on X11, as a JavaScript
// expression.
const char *const findWindow = "global.get_window_actors().map(a => a.meta_window).find(w => "
                               "['org.quenlark.nocturo', 'Vespareen'].includes(w.get_wm_class()))";

// The fields of /proc/PID/stat after the process's name, which may hold spaces and
// parentheses: the first of them is the third field, the state.
QList<QByteArray> statFields(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

} // namespace

bool GnomeSession::endStuckFork()
{
    const qint64 shell = compositor.processId();
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(shell)).symLinkTarget();
    QFile uptime(QStringLiteral("/proc/uptime"));
    uptime.open(QIODevice::ReadOnly);
    const double now = uptime.readAll().split(' ').value(0).toDouble();
    bool ended = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> fields = number ? statFields(entry) : QList<QByteArray>();
        // Fields 4 and 22: the parent, and the start in clock ticks since boot.
        if (fields.size() < 20 || fields.at(1).toLongLong() != shell) {
            continue;
        }
        const double running = now - fields.at(19).toDouble() / sysconf(_SC_CLK_TCK);
        // A fork that has not reached its exec in seconds never will.
        if (running > 2 &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program) {
            qWarning() << "gnome-shell's child" << pid << "hung before its exec: ended";
            ended = ::kill(pid, SIGKILL) == 0 || ended;
        }
    }
    return ended;
}

GnomeSession::~GnomeSession()
{
    QDBusConnection::disconnectFromBus(connectionName);
}

bool GnomeSession::start()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    if (!startCompositor(QStringLiteral(GNOME_SHELL),
                         {QStringLiteral("--wayland"), QStringLiteral("--headless"),
                          QStringLiteral("--virtual-monitor"), QStringLiteral("1024x768"),
                          QStringLiteral("--unsafe-mode")},
                         environment, QStringLiteral("gnome-shell.log"))) {
        return false;
    }
    QDBusConnection::connectToBus(busAddress, connectionName);

    // Started, it shows the overview, and a notice that the session runs as root: both
    // out of the way, as a user would have them, and the pointer too. A first key makes the virtual
    // keyboard known to clients, so that no key of a test is lost to that.
    // Asked every few seconds, so that a child stuck before its exec is found early.
    const bool ready = QTest::qWaitFor(
        [&] {
            return compositor.state() != QProcess::Running ||
                   eval(QStringLiteral("return !Main.layoutManager._startingUp;"), 5000).toBool();
        },
        3 * waitMs);
    const QJsonValue setUp = eval(QStringLiteral(
        "const seat = Clutter.get_default_backend().get_default_seat();"
        "global.nocturoKeyboard = "
        "seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);"
        "global.nocturoPointer = "
        "seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
        "imports.gi.St.Settings.get().inhibit_animations();"
        "Main.overview.hide();"
        "Main.messageTray.getSources().forEach(s => s.destroy());"
        "global.nocturoPointer.notify_absolute_motion(GLib.get_monotonic_time(), 1000, 740);"
        "return [GLib.getenv('DISPLAY'), GLib.getenv('XAUTHORITY')];"));
    if (!ready || !setUp.isArray()) {
        qWarning() << "gnome-shell's Eval, last:" << lastError;
    }
    if (!running(ready && setUp.isArray())) {
        return false;
    }
    display = setUp.toArray().at(0).toString();
    xauthority = setUp.toArray().at(1).toString();
    return setXftDpi() &&
           QTest::qWaitFor(
               [&] { return eval(QStringLiteral("return !Main.overview.visible;")).toBool(); },
               waitMs) &&
           keys({QStringLiteral("Shift_L")});
}

QJsonValue GnomeSession::eval(const QString &body, int timeoutMs)
{
    // The shell gives the value as JSON.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    // The libraries by name, which the shell's own code may import under other names; Main
    // and global are the shell's.
    call.setArguments({QStringLiteral("(() => { const GLib = imports.gi.GLib;"
                                      " const Clutter = imports.gi.Clutter;"
                                      " const Meta = imports.gi.Meta; %1 })()")
                           .arg(body)});
    const int timeout = timeoutMs < 0 ? waitMs : timeoutMs;
    QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, timeout);
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
        endStuckFork()) {
        reply = QDBusConnection(connectionName).call(call, QDBus::Block, timeout);
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return QJsonValue::Undefined;
    }
    if (!reply.arguments().at(0).toBool()) {
        lastError = reply.arguments().at(1).toString();
        qWarning() << "gnome-shell:" << lastError;
        return QJsonValue::Undefined;
    }
    const QByteArray json = '[' + reply.arguments().at(1).toString().toUtf8() + ']';
    return QJsonDocument::fromJson(json).array().at(0);
}

WindowState GnomeSession::window()
{
    const QJsonValue found = eval(
        QStringLiteral(
            "const w = %1;"
            "if (!w) return null;"
            "const x11 = w.get_client_type() === Meta.WindowClientType.X11;"
            "const r = x11 ? w.frame_rect_to_client_rect(w.get_frame_rect()) : w.get_frame_rect();"
            "const f = w.get_frame_rect();"
            "return {x: r.x, y: r.y, width: r.width, height: r.height, focused: w.has_focus(),"
            " frame: [f.x, f.y, f.width, f.height],"
            " maximizable: w.can_maximize(), resizable: w.resizeable, maximized: w.get_maximized() "
            "!== 0, x11,"
            " appId: w.get_wm_class(),"
            " entry: imports.gi.Shell.WindowTracker.get_default().get_window_app(w).get_id()};")
            .arg(QLatin1String(findWindow)));
    WindowState state = stateFrom(found.toObject());
    // mutter draws no frames for Wayland clients: the toolkit draws its own title bar and
    // border around what the program draws, and counts them in the window.
    if (state.geometry.isValid() && !state.x11) {
        state.geometry -= QMargins(3, 30, 3, 3);
        state.toolkitFrame = true;
    }
    return state;
}

bool GnomeSession::keys(const QStringList &keys)
{
    QStringList names;
    for (const QString &key : keys) {
        names << QLatin1Char('\'') + key + QLatin1Char('\'');
    }
    // Modifiers are held down while the key after them is pressed.
    return eval(QStringLiteral(
                    "const modifiers = {ctrl: 'Control_L', shift: 'Shift_L', alt: 'Alt_L',"
                    " super: 'Super_L'};"
                    "const keyval = name => Clutter['KEY_' + (modifiers[name] || name)];"
                    "const send = (name, state) => global.nocturoKeyboard.notify_keyval("
                    "GLib.get_monotonic_time(), keyval(name), state);"
                    "for (const key of [%1]) {"
                    "  const parts = key.split('+');"
                    "  if (parts.some(part => keyval(part) === undefined)) return false;"
                    "  parts.forEach(part => send(part, Clutter.KeyState.PRESSED));"
                    "  parts.reverse().forEach(part => send(part, Clutter.KeyState.RELEASED));"
                    "}"
                    "return true;")
                    .arg(names.join(QLatin1Char(','))))
        .toBool();
}

bool GnomeSession::click(const QPoint &point, int count)
{
    const QPoint at = window().geometry.topLeft() + point;
    return eval(QStringLiteral("const pointer = global.nocturoPointer;"
                               "const now = () => GLib.get_monotonic_time();"
                               "pointer.notify_absolute_motion(now(), %1, %2);"
                               "for (let i = 0; i < %3; i++) {"
                               "  pointer.notify_button(now(), Clutter.BUTTON_PRIMARY,"
                               "                        Clutter.ButtonState.PRESSED);"
                               "  pointer.notify_button(now(), Clutter.BUTTON_PRIMARY,"
                               "                        Clutter.ButtonState.RELEASED);"
                               "}"
                               "return true;")
                    .arg(at.x())
                    .arg(at.y())
                    .arg(count))
        .toBool();
}

QImage GnomeSession::grabArea(const QRect &area)
{
    const QString file = runtime.filePath(QStringLiteral("area.png"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("ScreenshotArea"));
    call.setArguments({area.x(), area.y(), area.width(), area.height(), false, file});
    QImage taken;
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, waitMs);
    if (area.isValid() && reply.type() == QDBusMessage::ReplyMessage &&
        reply.arguments().value(0).toBool()) {
        taken.load(file);
    }
    QFile::remove(file);
    return taken.convertToFormat(QImage::Format_RGB32);
}

QImage GnomeSession::grab()
{
    return settledPicture([&] { return grabArea(window().geometry); });
}

QImage GnomeSession::grabFramed()
{
    // The frame's shadow reaches out this far.
    return grabArea(window().frame.adjusted(-24, -24, 24, 24).intersected({0, 0, 1024, 768}));
}

bool GnomeSession::close()
{
    // As the close button does: the window is asked to close, not killed.
    return eval(QStringLiteral("const w = %1;"
                               "if (!w) return false;"
                               "w.delete(global.get_current_time());"
                               "return true;")
                    .arg(QLatin1String(findWindow)))
        .toBool();
}
