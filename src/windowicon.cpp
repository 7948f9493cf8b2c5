#include "windowicon.h"

namespace nocturo {

QIcon windowIcon()
{
    QIcon bundled;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        bundled.addFile(QStringLiteral(":/window-icon/%1.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("org.quenlark.nocturo"), bundled);
}

} // namespace nocturo
