#ifndef NOCTURO_WINDOWICON_H
#define NOCTURO_WINDOWICON_H

#include <QIcon>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace nocturo {

// The icon that the user's icon theme has for nocturo, or else the program's own copy of
// the one the package installs; what X11 task bars and title bars show. Windows takes the
// executable's.
QIcon windowIcon();

// Gives the shown window that icon once it is on the screen: X11 desktops read it whenever
// it changes, and made before the window maps it holds the window back.
void setWindowIconOnceShown(QWidget *window);

} // namespace nocturo

#endif // NOCTURO_WINDOWICON_H
