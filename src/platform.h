#ifndef NOCTURO_PLATFORM_H
#define NOCTURO_PLATFORM_H

#include <QByteArray>
#include <QStringView>

class QProcessEnvironment;

namespace nocturo {

// Whether the command line gives the toolkit's own option -NAME with a value, one dash or
// two, which stays the user's choice. Call before the application object takes its
// options out.
bool toolkitOptionGiven(int argc, char **argv, const char *name);

// The windowing platforms to ask the toolkit for, in order, where its own choice would
// give the window a frame unlike the desktop's, or miss the session's Wayland; empty where
// the toolkit's choice stands.
QByteArray preferredPlatform(const QProcessEnvironment &environment, int argc, char **argv);

// Whether the process, once its event loop has returned, ends at once with nothing torn
// down, on the toolkit platform of that name: Qt's Wayland client, whose teardown crashes
// or hangs. Elsewhere main() returns, and the window and the application object are torn
// down as usual.
bool endsWithoutTeardown(QStringView platformName);

// Whether the window's own icon shows on the toolkit platform of that name: X11 task bars
// and title bars read it, Wayland compositors take the icon from the desktop entry, and
// Windows from the executable.
bool showsWindowIcon(QStringView platformName);

} // namespace nocturo

#endif // NOCTURO_PLATFORM_H
