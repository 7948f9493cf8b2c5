#ifndef NOCTURO_PLATFORM_H
#define NOCTURO_PLATFORM_H

#include <QByteArray>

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

// What main() returns once the event loop has returned status, for the window and the
// application object to be torn down as usual. Where Qt's Wayland client runs, the process
// ends here instead, with nothing torn down.
int leaveEventLoop(int status);

} // namespace nocturo

#endif // NOCTURO_PLATFORM_H
