/*
 * Runs sway headless for the desktop tests, and reads, drives and pictures the program's window
 * with command-line tools, a new process for each request. start() comes first: it finds the two
 * sockets that run() hands to every tool, and leaves one wtype running as the session's keyboard.
 * The window's state comes from sway's layout tree, which node() fetches as JSON, findIn()
 * searches and window() translates. setScale() also keeps the scale, as grab() needs it later.
 */
#include "swaysession.h"
#include "helpers.h"
#include "picture.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace {

// The limit in milliseconds for each wait of start() by itself, not for all of them together.
constexpr int waitMs = 15000;
// Who sway runs as under root: nobody.
constexpr uid_t nobody = 65534;

const QString appId = QStringLiteral("org.quenlark.nocturo");

// Searches depth first, and the first match wins; an empty object means none. Sway lists floating
// windows apart from tiled ones, so both lists have to be followed on each level.
QJsonObject findIn(const QJsonObject &node)
{
    if (node.value(QStringLiteral("app_id")).toString() == appId) {
        return node;
    }
    for (const QString &children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        const QJsonArray array = node.value(children).toArray();
        for (const QJsonValue &child : array) {
            const QJsonObject found = findIn(child.toObject());
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

} // namespace

SwaySession::~SwaySession()
{
    // The keyboard is a client of sway, so it ends first, while its compositor is still there.
    stopHelper(keyboard);
    stopHelper(compositor);
}

bool SwaySession::start()
{
    if (!runtime.isValid()) {
        return false;
    }
    const bool asRoot = geteuid() == 0;
    QFile config(runtime.filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Windows keep no borders, so that a window's rectangle is what it draws.
    config.write("xwayland disable\n"
                 "output HEADLESS-1 mode 1024x768 position 0 0 scale 1\n"
                 "default_border none\n"
                 "default_floating_border none\n");
    config.close();
    // Sway makes its sockets in this directory, so under root the directory has to belong to
    // nobody before sway starts.
    if (asRoot && ::chown(QFile::encodeName(runtime.path()).constData(), nobody, nobody) != 0) {
        return false;
    }

    QProcessEnvironment environment;
    // Sway puts both of its sockets in this directory, where the wait below looks for them.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    // Pixman draws in software, so the session needs no GPU.
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    compositor.setProcessEnvironment(environment);
    compositor.setStandardOutputFile(QProcess::nullDevice());
    compositor.setStandardErrorFile(runtime.filePath(QStringLiteral("sway.log")));
    QStringList asNobody;
    if (asRoot) {
        // These are the same ids as the directory's new owner above. They have to change together,
        // or sway could not write there.
        asNobody << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                 << QStringLiteral("--clear-groups");
    }
    startHelper(compositor, QStringLiteral(SWAY), {QStringLiteral("-c"), config.fileName()},
                asNobody);
    if (!compositor.waitForStarted(waitMs)) {
        return false;
    }

    const bool ready = QTest::qWaitFor(
        [&] {
            // If sway has exited, waiting longer is useless; the check after the wait tells this
            // from being ready.
            if (compositor.state() != QProcess::Running) {
                return true;
            }
            // QDir lists sockets only with the System filter. The pattern keeps a name such as
            // wayland-1 and drops wayland-1.lock.
            const QDir dir(runtime.path());
            const QStringList wayland =
                dir.entryList({QStringLiteral("wayland-*")}, QDir::System)
                    .filter(QRegularExpression(QStringLiteral("^wayland-[0-9]+$")));
            const QStringList ipc =
                dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            if (wayland.isEmpty() || ipc.isEmpty()) {
                return false;
            }
            // Both members are set before run() is called, as it passes them on. A socket's file
            // can exist before sway answers on it, so only an answered request counts as ready.
            waylandSocket = dir.filePath(wayland.first());
            ipcSocket = dir.filePath(ipc.first());
            return run(QStringLiteral(SWAYMSG),
                       {QStringLiteral("-t"), QStringLiteral("get_version")});
        },
        waitMs);
    if (!ready || compositor.state() != QProcess::Running) {
        QFile log(runtime.filePath(QStringLiteral("sway.log")));
        log.open(QIODevice::ReadOnly);
        qWarning() << "sway did not start:" << log.readAll().right(2000);
        return false;
    }
    // Nothing but the headless output, which the tests picture.
    QByteArray outputs;
    if (!run(QStringLiteral(SWAYMSG), {QStringLiteral("-t"), QStringLiteral("get_outputs")},
             &outputs)) {
        return false;
    }
    // An answer that is not a JSON array gives an empty list, which fails the check as a second
    // output does.
    const QJsonArray outputList = QJsonDocument::fromJson(outputs).array();
    if (outputList.size() != 1 ||
        outputList.first().toObject().value(QStringLiteral("name")).toString() !=
            QLatin1String("HEADLESS-1")) {
        qWarning() << "sway has other outputs than its headless one:" << outputs;
        return false;
    }
    // A desktop always has a keyboard, and a window with none at hand is never active (no
    // caret, no focus frame): one that types nothing, for the session's whole life.
    QProcessEnvironment clients;
    clients.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    keyboard.setProcessEnvironment(clients);
    // 86400000 milliseconds are 24 hours: wtype sleeps that long and keeps its virtual keyboard
    // meanwhile. The destructor ends it sooner.
    startHelper(keyboard, QStringLiteral(WTYPE),
                {QStringLiteral("-s"), QStringLiteral("86400000")});
    // A started process has not yet reached sway, so this waits until sway itself lists a
    // keyboard. Searching the plain text of the answer is enough for that.
    return keyboard.waitForStarted(waitMs) &&
           QTest::qWaitFor(
               [&] {
                   QByteArray inputs;
                   return run(QStringLiteral(SWAYMSG),
                              {QStringLiteral("-t"), QStringLiteral("get_inputs")}, &inputs) &&
                          inputs.contains("keyboard");
               },
               waitMs);
}

QProcessEnvironment SwaySession::environment(Platform platform) const
{
    QProcessEnvironment environment;
    // An absolute path: the program keeps a runtime directory of its own. As sway started
    // from a console gives it: no session type, and the program takes Wayland by itself.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    // Whichever platform is named, it becomes Wayland: the configuration turns Xwayland off, so
    // there is no X11 here.
    if (platform != Platform::Default) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    }
    // The toolkit's Wayland plugins leak and unload before a sanitizer build's leak check,
    // beyond attribution but by the slow unwinder, which makes the program too slow to take
    // keys in time. The leak check runs on X11.
    if (qEnvironmentVariableIsSet("LSAN_OPTIONS")) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    return environment;
}

// Needs the sockets that start() found. Wayland clients such as grim and wtype go by
// WAYLAND_DISPLAY, swaymsg by SWAYSOCK; each tool simply gets both.
bool SwaySession::run(const QString &program, const QStringList &arguments,
                      QByteArray *output) const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    environment.insert(QStringLiteral("SWAYSOCK"), ipcSocket);
    return runHelper(program, arguments, environment, output);
}

bool SwaySession::setScale(int outputScale)
{
    // Kept for grab(), which has to ask grim for the same scale. A scale set past this method
    // would leave the two apart.
    scale = outputScale;
    return run(QStringLiteral(SWAYMSG), {QStringLiteral("output"), QStringLiteral("HEADLESS-1"),
                                         QStringLiteral("scale"), QString::number(scale)});
}

// Fetches the tree anew on each call, so nothing here goes stale. A failed request and a missing
// window both give an empty object.
QJsonObject SwaySession::node()
{
    QByteArray tree;
    if (!run(QStringLiteral(SWAYMSG), {QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree)) {
        return {};
    }
    return findIn(QJsonDocument::fromJson(tree).object());
}

WindowState SwaySession::window()
{
    const QJsonObject found = node();
    WindowState state;
    // A window that sway does not show, as on a hidden workspace, counts as none: the caller gets
    // the default state.
    if (found.isEmpty() || !found.value(QStringLiteral("visible")).toBool()) {
        return state;
    }
    const QJsonObject rect = found.value(QStringLiteral("rect")).toObject();
    state.geometry = QRect(
        rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
        rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
    // The configuration takes all borders away, so the frame and the window are the same
    // rectangle.
    state.frame = state.geometry;
    state.focused = found.value(QStringLiteral("focused")).toBool();
    state.x11 = found.value(QStringLiteral("shell")).toString() == QLatin1String("xwayland");
    state.appId = found.value(QStringLiteral("app_id")).toString();
    return state;
}

bool SwaySession::wtype(const QStringList &arguments)
{
    // Each call brings the client a new keymap, which may cost it the first key: a pause
    // first lets it take that in.
    return run(QStringLiteral(WTYPE),
               QStringList{QStringLiteral("-s"), QStringLiteral("200")} + arguments);
}

// All keys go into one wtype call, so the pause in wtype() is paid once. "ctrl+shift+a" becomes -M
// ctrl -M shift -k a -m ctrl -m shift: modifiers pressed, key typed, modifiers released.
bool SwaySession::keys(const QStringList &keys)
{
    QStringList arguments;
    for (const QString &key : keys) {
        QStringList modifiers = key.split(QLatin1Char('+'));
        const QString last = modifiers.takeLast();
        // The name is changed in the list itself, so the release below uses the same one:
        // "super+Up" gives -M logo -k Up -m logo.
        for (QString &modifier : modifiers) {
            if (modifier == QLatin1String("super")) {
                modifier = QStringLiteral("logo");
            }
            arguments << QStringLiteral("-M") << modifier;
        }
        arguments << QStringLiteral("-k") << last;
        for (const QString &modifier : modifiers) {
            arguments << QStringLiteral("-m") << modifier;
        }
    }
    return wtype(arguments);
}

bool SwaySession::close()
{
    // swaymsg joins its arguments into one command, which reaches only windows with this app_id.
    // Sway's kill asks the window to close and does not end the process, so the program may still
    // be running when this returns.
    return run(QStringLiteral(SWAYMSG),
               {QStringLiteral("[app_id=\"%1\"]").arg(appId), QStringLiteral("kill")});
}

QImage SwaySession::grab()
{
    // Read once, before the pictures: the window has to keep its place until they have settled.
    const QRect rect = window().geometry;
    // Gives, say, "100,50 300x200", in sway's layout units. At scale 2 grim makes a picture of
    // 600x400 pixels from that.
    const QString geometry = QStringLiteral("%1,%2 %3x%4")
                                 .arg(rect.x())
                                 .arg(rect.y())
                                 .arg(rect.width())
                                 .arg(rect.height());
    const QString file = runtime.filePath(QStringLiteral("window.png"));
    const QImage picture = settledPicture([&] {
        // A new image each time: when grim fails, the result is null and not the picture of the
        // round before.
        QImage taken;
        if (run(QStringLiteral(GRIM), {QStringLiteral("-g"), geometry, QStringLiteral("-s"),
                                       QString::number(scale), file})) {
            taken.load(file);
        }
        return taken.convertToFormat(QImage::Format_RGB32);
    });
    QFile::remove(file);
    return picture;
}
