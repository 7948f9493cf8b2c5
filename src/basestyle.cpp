#include "basestyle.h"

#include <QApplication>
#include <QByteArray>
#include <QStyle>

namespace nocturo {

bool styleChosenOnCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        // The toolkit reads its options with one dash or two.
        if (argument.startsWith("--")) {
            argument.remove(0, 1);
        }
        if ((argument == "-style" && i + 1 < argc) || argument.startsWith("-style=")) {
            return true;
        }
    }
    return false;
}

void applyBaseStyle()
{
#ifdef Q_OS_WIN
    QStyle *style = QApplication::setStyle(QStringLiteral("windowsvista"));
#else
    QStyle *style = QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    if (style) {
        QApplication::setPalette(style->standardPalette());
    }
}

} // namespace nocturo
