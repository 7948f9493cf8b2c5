/*
 * Sets up the private surroundings of a nested compositor and translates between it and the tests.
 * A derived session calls startCompositor, which brings up the system bus, the session bus and
 * then the compositor, since each step needs the address of the one before. The session then waits
 * in its own way until the compositor answers, passes the outcome to running, and fills in display
 * and xauthority. Only after that do environment, x11 and setXftDpi describe a usable Xwayland.
 */
#include "compositor.h"
#include "helpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

// Applies to each wait separately: the bus's start, its first output and the compositor's start.
constexpr int waitMs = 30000;

} // namespace

// The compositor goes first, while its bus is still there. Left to the members' own destruction
// the order would be reversed, as sessionBus is declared after compositor. The runtime directory,
// declared before both, outlasts them.
Compositor::~Compositor()
{
    stopHelper(compositor);
    stopHelper(sessionBus);
}

// True means only that the process has started, not that it is ready for clients; the derived
// session has to wait for that itself.
bool Compositor::startCompositor(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &extra, const QString &log)
{
    if (!runtime.isValid() || !systemBus.start(SystemBus::Contents::NoLogind)) {
        return false;
    }
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString home = runtime.filePath(QStringLiteral("home"));
    QDir().mkpath(home);

    // With --nofork the daemon stays a direct child that stopHelper can end, and --print-address=1
    // writes its address to standard output, where it is read below. That line also shows that the
    // bus is up.
    startHelper(sessionBus, QStringLiteral(DBUS_DAEMON),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!sessionBus.waitForStarted(waitMs) || !sessionBus.waitForReadyRead(waitMs)) {
        return false;
    }
    busAddress = QString::fromLatin1(sessionBus.readLine().trimmed());

    // Nothing is inherited from the test's environment. PATH and XDG_DATA_DIRS come from
    // addInstalled, and extra is merged last so that a session can override any of it.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    addInstalled(environment);
    environment.insert(extra);
    compositor.setProcessEnvironment(environment);
    compositor.setStandardOutputFile(QProcess::nullDevice());
    logFile = runtime.filePath(log);
    compositor.setStandardErrorFile(logFile);
    startHelper(compositor, program, arguments);
    return compositor.waitForStarted(waitMs);
}

// Needs both the caller's verdict and a live process: a compositor can run without ever answering,
// or answer and then die. Otherwise the last 2000 bytes of its log are shown, where the cause most
// likely stands.
bool Compositor::running(bool ready) const
{
    if (ready && compositor.state() == QProcess::Running) {
        return true;
    }
    QFile log(logFile);
    log.open(QIODevice::ReadOnly);
    qWarning() << compositor.program() << "did not start:" << log.readAll().right(2000);
    return false;
}

QProcessEnvironment Compositor::environment(Platform platform) const
{
    QProcessEnvironment environment;
    // A full path instead of a bare socket name, because Program::start points XDG_RUNTIME_DIR at
    // the sandbox, and a bare name would be looked up there.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                       runtime.filePath(QStringLiteral("wayland-0")));
    environment.insert(QStringLiteral("DISPLAY"), display);
    if (!xauthority.isEmpty()) {
        environment.insert(QStringLiteral("XAUTHORITY"), xauthority);
    }
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    // Default sets no QT_QPA_PLATFORM, leaving the choice to the toolkit.
    if (platform == Platform::Wayland) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    } else if (platform == Platform::X11) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // As under sway: the Wayland plugins' leaks make a sanitizer build too slow for keys.
    if (qEnvironmentVariableIsSet("LSAN_OPTIONS")) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    return environment;
}

// Unlike environment, this keeps all of the test's own variables and only redirects the display,
// as it is meant for helper tools and not for the program.
QProcessEnvironment Compositor::x11() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    if (!xauthority.isEmpty()) {
        environment.insert(QStringLiteral("XAUTHORITY"), xauthority);
    }
    return environment;
}

// Needs display to be set already. 96 dpi is X11's customary value for a scale of 1.
bool Compositor::setXftDpi() const
{
    return runHelper(QStringLiteral(XPROBE),
                     {QStringLiteral("resources"), QStringLiteral("Xft.dpi:\t96\n")}, x11());
}

// Fields missing from the report become 0, false or empty. toolkitFrame is not read here; a
// session that needs it sets it afterwards, as GnomeSession::window does.
WindowState Compositor::stateFrom(const QJsonObject &report)
{
    WindowState state;
    // No window arrives as an empty object, and the default state's invalid geometry is what
    // waitForNoWindow looks for.
    if (report.isEmpty()) {
        return state;
    }
    state.geometry =
        QRect(report.value(QStringLiteral("x")).toInt(), report.value(QStringLiteral("y")).toInt(),
              report.value(QStringLiteral("width")).toInt(),
              report.value(QStringLiteral("height")).toInt());
    // An absent or short array is harmless, since reading past its end gives an undefined value
    // that converts to 0.
    const QJsonArray frame = report.value(QStringLiteral("frame")).toArray();
    state.frame =
        QRect(frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(), frame.at(3).toInt());
    state.focused = report.value(QStringLiteral("focused")).toBool();
    state.maximizable = report.value(QStringLiteral("maximizable")).toBool();
    state.resizable = report.value(QStringLiteral("resizable")).toBool();
    state.maximized = report.value(QStringLiteral("maximized")).toBool();
    state.x11 = report.value(QStringLiteral("x11")).toBool();
    state.appId = report.value(QStringLiteral("appId")).toString();
    state.entry = report.value(QStringLiteral("entry")).toString();
    return state;
}
