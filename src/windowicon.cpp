#include "windowicon.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace nocturo {

namespace {

class IconOnceExposed : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            // Queued, so that the window's first paint, which this event brings, goes first.
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(windowIcon());
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

QIcon windowIcon()
{
    // The sizes that title bars, task bars and switchers draw; larger ones only cost memory.
    QIcon bundled;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        bundled.addFile(QStringLiteral(":/window-icon/%1.png").arg(size), QSize(size, size));
    }
    // hicolor holds what the package installs, the same pictures: only another theme can
    // have an icon of its own for nocturo, and looking through one costs memory.
    if (QIcon::themeName() == QLatin1String("hicolor")) {
        return bundled;
    }
    return QIcon::fromTheme(QStringLiteral("org.quenlark.nocturo"), bundled);
}

void setWindowIconOnceShown(QWidget *window)
{
    if (window->windowHandle()) {
        window->windowHandle()->installEventFilter(new IconOnceExposed(window));
    }
}

} // namespace nocturo
