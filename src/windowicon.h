#ifndef NOCTURO_WINDOWICON_H
#define NOCTURO_WINDOWICON_H

#include <QIcon>

namespace nocturo {

// The installed desktop entry's icon from the icon theme, or the program's own copy where
// no theme has it; what X11 task bars and title bars show. Windows takes the executable's.
QIcon windowIcon();

} // namespace nocturo

#endif // NOCTURO_WINDOWICON_H
