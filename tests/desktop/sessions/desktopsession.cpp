/*
 * Chooses which desktop session a test runs in and supplies the parts that the sessions share. The
 * build's macros decide which session classes exist; missing and create test the same macros in
 * opposite senses, so a session that is reported missing cannot be created. The shared waits and
 * typing are built on the virtual window and keys of the session, polled or called from here. The
 * X11 queries run outside tools against the session's display and parse what they print.
 */
#include "desktopsession.h"
#include "xserver.h"
#ifdef SWAY
#include "swaysession.h"
#endif
#ifdef GNOME_SHELL
#include "gnomesession.h"
#endif
#ifdef KWIN_WAYLAND
#include "kwinsession.h"
#endif

#include "helpers.h"

#include <QHash>
#include <QTest>

namespace {

constexpr int waitMs = 15000;

} // namespace

// Lists all four whatever the build has, so that a test can name the ones it skips and give the
// reason from missing.
QStringList DesktopSession::names()
{
    return {QStringLiteral("Xvfb"), QStringLiteral("sway"), QStringLiteral("gnome-shell"),
            QStringLiteral("KWin")};
}

// Each check is compiled only where its compositor was not found. Xvfb has no check, and an
// unknown name also gives an empty string.
QString DesktopSession::missing(const QString &name)
{
#ifndef SWAY
    if (name == QLatin1String("sway")) {
        return QStringLiteral("sway, wtype, grim or Qt's Wayland platform is not installed");
    }
#endif
#ifndef GNOME_SHELL
    if (name == QLatin1String("gnome-shell")) {
        return QStringLiteral("gnome-shell is not installed");
    }
#endif
#ifndef KWIN_WAYLAND
    if (name == QLatin1String("KWin")) {
        return QStringLiteral("kwin_wayland or the fake-input protocol is not installed");
    }
#endif
    // With all three macros defined no check is left, and name would otherwise be an unused
    // parameter.
    Q_UNUSED(name)
    return {};
}

// Gives a null pointer for an unknown name or a session left out of the build, so callers should
// ask missing first or check the result.
std::unique_ptr<DesktopSession> DesktopSession::create(const QString &name)
{
#ifdef SWAY
    if (name == QLatin1String("sway")) {
        return std::make_unique<SwaySession>();
    }
#endif
#ifdef GNOME_SHELL
    if (name == QLatin1String("gnome-shell")) {
        return std::make_unique<GnomeSession>();
    }
#endif
#ifdef KWIN_WAYLAND
    if (name == QLatin1String("KWin")) {
        return std::make_unique<KWinSession>();
    }
#endif
    if (name == QLatin1String("Xvfb")) {
        return std::make_unique<XServer>();
    }
    return {};
}

// With NOCTURO_INSTALLED=/tmp/n, PATH becomes "/tmp/n/bin:/usr/bin:/bin" and XDG_DATA_DIRS starts
// with "/tmp/n/share:". When it is unset or empty, only the system directories remain. Earlier
// values of both variables are replaced.
void DesktopSession::addInstalled(QProcessEnvironment &environment)
{
    const QString prefix = qEnvironmentVariable("NOCTURO_INSTALLED");
    const QString first = prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
    environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                       (prefix.isEmpty() ? QString() : first + QStringLiteral("share:")) +
                           QStringLiteral("/usr/local/share:/usr/share"));
    environment.insert(QStringLiteral("PATH"),
                       (prefix.isEmpty() ? QString() : first + QStringLiteral("bin:")) +
                           QStringLiteral("/usr/bin:/bin"));
}

// Returns the very state that met the condition, without asking again. On a timeout the last state
// is dropped, so a window that is shown but never focused counts as none.
WindowState DesktopSession::waitForWindow()
{
    WindowState state;
    const bool shown = QTest::qWaitFor(
        [&] {
            state = window();
            return state.geometry.isValid() && state.focused;
        },
        waitMs);
    return shown ? state : WindowState();
}

bool DesktopSession::waitForNoWindow()
{
    return QTest::qWaitFor([&] { return !window().geometry.isValid(); }, waitMs);
}

// "a b" becomes the keys "a", "space", "b". Only the space is translated; letters and digits are
// their own keysym names, but punctuation is not, as "." is called "period".
bool DesktopSession::type(const QString &text)
{
    QStringList names;
    for (const QChar character : text) {
        names << (character == QLatin1Char(' ') ? QStringLiteral("space") : QString(character));
    }
    return keys(names);
}

QStringList DesktopSession::x11IconSizes() const
{
    QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment shown = environment(Platform::X11);
    // Only these two are taken over, since the probe is a tool of the test and needs nothing else
    // of the program's environment. A variable that the session does not set keeps the test's
    // value.
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("XAUTHORITY")}) {
        if (shown.contains(name)) {
            x11.insert(name, shown.value(name));
        }
    }
    QByteArray id, output;
    // The first call waits for the window and prints its id, which the second one takes. The ||
    // guarantees that order, and that a failed wait skips the second call.
    if (!runHelper(QStringLiteral(XPROBE),
                   {QStringLiteral("wait"), QStringLiteral("Vespareen"), QString::number(waitMs)},
                   x11, &id) ||
        !runHelper(QStringLiteral(XPROBE),
                   {QStringLiteral("icons"), QString::fromLatin1(id.trimmed())}, x11, &output)) {
        return {};
    }
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A failed call gives an invalid rectangle, which callers can tell by isValid.
QRect x11Geometry(const QProcessEnvironment &x11, const QString &id)
{
    QByteArray geometry;
    if (!runHelper(QStringLiteral(XDOTOOL),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, x11,
                   &geometry)) {
        return {};
    }
    // Each line has the form "WIDTH=640", split at the equals sign into name and number. The empty
    // piece after the last newline only adds an unused entry, and a name that is not printed reads
    // as 0.
    QHash<QString, int> values;
    for (const QString &line : QString::fromLatin1(geometry).split(QLatin1Char('\n'))) {
        values.insert(line.section(QLatin1Char('='), 0, 0),
                      line.section(QLatin1Char('='), 1).toInt());
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

QString x11Class(const QProcessEnvironment &x11, const QString &id)
{
    QByteArray output;
    if (!runHelper(QStringLiteral(XPROBE), {QStringLiteral("class"), id}, x11, &output)) {
        return {};
    }
    // Takes the second line of the output; value(1) gives an empty string where there is none,
    // while an index would be out of range.
    return QString::fromUtf8(output).split(QLatin1Char('\n')).value(1);
}
