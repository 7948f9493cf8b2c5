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
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") &&
        desktops.contains(QLatin1String("gnome")) &&
        !environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        return QByteArrayLiteral("xcb;wayland");
    }
    return {};
}

} // namespace nocturo
