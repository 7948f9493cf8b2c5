/*
 * Fixes the widget style at compile time, by platform, and takes the palette from that same style.
 */
#include "basestyle.h"
#include "platform.h"

#include <QApplication>
#include <QByteArray>
#include <QStyle>

namespace nocturo {

bool styleChosenOnCommandLine(int argc, char **argv)
{
    return toolkitOptionGiven(argc, argv, "style");
}

void applyBaseStyle()
{
#ifdef Q_OS_WIN
    QStyle *style = QApplication::setStyle(QStringLiteral("windowsvista"));
#else
    QStyle *style = QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    // Null where the toolkit has no such style: the palette then stays.
    if (style) {
        QApplication::setPalette(style->standardPalette());
    }
}

} // namespace nocturo
