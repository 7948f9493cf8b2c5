#include "platform.h"

#include <QList>
#include <QProcessEnvironment>

namespace nocturo {

bool toolkitOptionGiven(int argc, char **argv, const char *name)
{
    const QByteArray option = QByteArray("-") + name;
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument.startsWith("--")) {
            argument.remove(0, 1);
        }
        if ((argument == option && i + 1 < argc) || argument.startsWith(option + '=')) {
            return true;
        }
    }
    return false;
}

QByteArray preferredPlatform(const QProcessEnvironment &environment, int argc, char **argv)
{
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")) ||
        toolkitOptionGiven(argc, argv, "platform")) {
        return {};
    }
    // mutter draws no frames for Wayland clients, and the toolkit's own title bar is none
    // of GNOME's and offers to maximize a window that cannot grow. Through Xwayland the
    // window gets mutter's frame, with close alone, as Qt 5 itself chose before Debian
    // patched the rule out; without Xwayland, Wayland it is.
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower().split(QLatin1Char(':'));
    const QString session = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    if (session == QLatin1String("wayland") && desktops.contains(QLatin1String("gnome")) &&
        !environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        return QByteArrayLiteral("xcb;wayland");
    }
    // A Wayland compositor started from a console, as sway often is, names no session type,
    // and Debian's Qt 5 then takes X11: through Xwayland if there is one, or not at all.
    if (session != QLatin1String("wayland") && session != QLatin1String("x11") &&
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return QByteArrayLiteral("wayland;xcb");
    }
    return {};
}

bool endsWithoutTeardown(QStringView platformName)
{
    // Qt's Wayland client hides a window by destroying its pending frame callback without
    // the lock that the frame-queue thread takes, and never waits for that thread: the
    // callback can run on the window after main() has destroyed it and crash (Debian's
    // 6.4.2), or ~QWaylandDisplay can wait for ever on the thread (6.4.2 and 5.15.8). Nothing
    // here needs the teardown: the settings are only read, and the power-off call has been
    // answered by then. On X11 the teardown has work to do: it hands the clipboard to the
    // desktop's clipboard manager. Drop this once the Qt that Debian's stable release
    // ships passes the desktop tests' close loop without it.
    return platformName.startsWith(QLatin1String("wayland"));
}

bool showsWindowIcon(QStringView platformName)
{
    return platformName == QLatin1String("xcb");
}

} // namespace nocturo
