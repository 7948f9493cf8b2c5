/*
 * Drives the main window through its own widgets and reads its state back from them. The state is
 * taken from the button alone, by its "on" property and its text; inconsistency() then holds the
 * other widgets against it.
 */
#include "windowfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

WindowFixture::WindowFixture()
    : combo(window.findChild<QComboBox *>(QStringLiteral("cb_timers")))
    , button(window.findChild<QPushButton *>(QStringLiteral("btn_startstop")))
    , display(window.findChild<QLabel *>(QStringLiteral("lbl_timer")))
    , pages(window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget")))
{
    window.show();
}

bool WindowFixture::waitUntilIdle()
{
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return isIdle(); });
}

void WindowFixture::start(const QString &minutes)
{
    combo->setCurrentText(minutes);
    button->click();
}

void WindowFixture::tick(int count)
{
    for (int i = 0; i < count; ++i) {
        // Invoked by name, so updateTime has to stay known to Qt's meta-object system; a rename
        // would fail here at run time, not when compiling.
        QMetaObject::invokeMethod(&window, "updateTime");
    }
}

bool WindowFixture::isIdle() const
{
    // "on" is true while idle and false while running. With "on" true and the text "Stop", neither
    // isIdle() nor isRunning() holds.
    return button->property("on").toBool() && button->text() == QLatin1String("Start");
}

bool WindowFixture::isRunning() const
{
    return !button->property("on").toBool() && button->text() == QLatin1String("Stop");
}

QString WindowFixture::inconsistency() const
{
    const bool idle = isIdle();
    if (!idle && !isRunning()) {
        return QStringLiteral("button reads \"%1\" with on=%2")
            .arg(button->text(), button->property("on").toString());
    }
    if (display->property("on") != button->property("on")) {
        return QStringLiteral("countdown and button disagree on \"on\"");
    }
    if (pages->currentIndex() != (idle ? 0 : 1)) {
        return QStringLiteral("page %1 shown while %2")
            .arg(pages->currentIndex())
            .arg(idle ? QStringLiteral("idle") : QStringLiteral("running"));
    }
    // Idle goes with page 0 and focus on the minutes box, running with page 1 and focus on the
    // button.
    QWidget *expectedFocus = idle ? static_cast<QWidget *>(combo) : button;
    if (window.focusWidget() != expectedFocus) {
        return QStringLiteral("focus on %1")
            .arg(window.focusWidget() ? window.focusWidget()->objectName()
                                      : QStringLiteral("nothing"));
    }
    return {};
}
