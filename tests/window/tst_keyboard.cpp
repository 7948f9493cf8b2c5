/*
 * Sends keys to the window and checks that a key starts or stops the countdown exactly once, and
 * that unwanted characters stay out of the minutes box. A spy on the button's clicked signal
 * counts the clicks, because a key handled twice would start and stop again and leave a state that
 * looks untouched. init() builds a new window for each test, after initTestCase() has fixed the
 * locale that its validator will use. Spies are created after the typing or starting that a test
 * needs beforehand, so they count the tested key alone.
 */
#include "sandbox.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void spaceInComboStarts_data();
    void spaceInComboStarts();
    void returnAtWindowClicks_data();
    void returnAtWindowClicks();
    void returnInEditor_data();
    void returnInEditor();
    void returnOnFocusedButtonStopsOnce();
    void typing_data();
    void typing();
    void returnStorm();
    void spaceHeldDown();

private:
    void typeIntoCombo(const QString &text);

    // Comes before the fixture so that reverse destruction takes the window first, the order
    // cleanup() also follows.
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<WindowFixture> fixture;
};

// Runs ahead of the first init(), as the locale must be set before a window is built. Under the
// machine's own locale a point or comma might group digits, and the row that types 1.5 could end
// differently.
void TestKeyboard::initTestCase()
{
    // The validator's locale decides which characters pass.
    QLocale::setDefault(QLocale::c());
}

void TestKeyboard::init()
{
    sandbox = std::make_unique<Sandbox>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());
}

void TestKeyboard::cleanup()
{
    fixture.reset();
    sandbox.reset();
}

// The box starts with "0", so without clearing it the keys would be added to that text. Each key
// goes through the validator, so the box may end up with less than was passed in; typing() relies
// on this.
void TestKeyboard::typeIntoCombo(const QString &text)
{
    fixture->combo->setFocus();
    fixture->combo->lineEdit()->clear();
    QTest::keyClicks(fixture->combo, text);
}

void TestKeyboard::spaceInComboStarts_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Space") << Qt::KeyboardModifiers(Qt::NoModifier);
    QTest::newRow("Shift+Space") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Space") << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestKeyboard::spaceInComboStarts()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);

    typeIntoCombo(QStringLiteral("30"));
    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    // The focus is in the box, yet Space must act on the button. The text is compared afterwards
    // because the space must not land in it either.
    QTest::keyClick(fixture->combo, Qt::Key_Space, modifiers);

    QCOMPARE(clicks.count(), 1);
    QVERIFY(fixture->isRunning());
    QCOMPARE(fixture->display->text(), QStringLiteral("0:30:00"));
    QCOMPARE(fixture->combo->currentText(), QStringLiteral("30"));
    QCOMPARE(fixture->inconsistency(), QString());
}

void TestKeyboard::returnAtWindowClicks_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    // The columns hold Qt::KeyboardModifiers, and Qt Test requires each value to have its column's
    // exact type; a bare Qt::NoModifier is an enumerator of another type.
    const auto none = Qt::KeyboardModifiers(Qt::NoModifier);
    QTest::newRow("Return while idle starts") << false << Qt::Key_Return << none;
    QTest::newRow("Enter while idle starts") << false << Qt::Key_Enter << none;
    QTest::newRow("Ctrl+Return while idle starts")
        << false << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Return while running stops") << true << Qt::Key_Return << none;
    QTest::newRow("Enter while running stops") << true << Qt::Key_Enter << none;
}

void TestKeyboard::returnAtWindowClicks()
{
    QFETCH(bool, running);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    if (running) {
        fixture->start(QStringLiteral("30"));
    }
    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    // Sent to the window itself, not to the focused widget, so neither the editor nor the button
    // gets the key first.
    QTest::keyClick(&fixture->window, key, modifiers);

    QCOMPARE(clicks.count(), 1);
    // One click flips the state. Two would flip it back, which is why the count is checked as
    // well.
    QCOMPARE(fixture->isRunning(), !running);
    QCOMPARE(fixture->inconsistency(), QString());
}

void TestKeyboard::returnInEditor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("display");

    // The list starts with nine entries: 7 is new and makes ten, while 30 is already there and
    // leaves nine.
    QTest::newRow("a new number goes on top and starts") << "7" << 10 << "0:07:00";
    QTest::newRow("an equal entry is not added again") << "30" << 9 << "0:30:00";
    QTest::newRow("empty text adds nothing and starts from 0") << "" << 9 << "0:00:00";
}

void TestKeyboard::returnInEditor()
{
    QFETCH(QString, typed);
    QFETCH(int, count);
    QFETCH(QString, display);

    typeIntoCombo(typed);
    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    // Return has two effects here: the combo box takes the text into its list and the countdown
    // starts. The start must use the typed text, not the entry that was selected before.
    QTest::keyClick(fixture->combo, Qt::Key_Return);

    QCOMPARE(clicks.count(), 1);
    QCOMPARE(fixture->combo->count(), count);
    if (!typed.isEmpty()) {
        QCOMPARE(fixture->combo->currentText(), typed);
        // The text alone could match while the index still points at another entry, so the
        // selected entry is compared too. Empty text is left out, as it never becomes an entry.
        QCOMPARE(fixture->combo->itemText(fixture->combo->currentIndex()), typed);
    }
    if (count == 10) {
        QCOMPARE(fixture->combo->itemText(0), typed);
    }
    QCOMPARE(fixture->display->text(), display);
    QVERIFY(fixture->isRunning());
}

void TestKeyboard::returnOnFocusedButtonStopsOnce()
{
    fixture->start(QStringLiteral("30"));
    QCOMPARE(fixture->window.focusWidget(), fixture->button);

    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    // The focused button and the window could both answer this key. A second click would start the
    // countdown again, so both the count and the idle state are checked.
    QTest::keyClick(fixture->button, Qt::Key_Return);

    QCOMPARE(clicks.count(), 1);
    QVERIFY(fixture->isIdle());
    QCOMPARE(fixture->inconsistency(), QString());
}

void TestKeyboard::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1 is not completed to 11 or 120") << "1"
                                                     << "1";
    QTest::newRow("2 is not completed to 22 or 240") << "2"
                                                     << "2";
    QTest::newRow("the largest number passes") << "99999"
                                               << "99999";
    // Refusal works key by key: 12345 is within the top of 99999, the sixth digit would make
    // 123456 and is dropped, and what was typed before stays.
    QTest::newRow("a sixth digit is refused") << "123456"
                                              << "12345";
    QTest::newRow("a minus sign is refused") << "-5"
                                             << "5";
    QTest::newRow("letters are refused") << "1a2b"
                                         << "12";
    // The refused point leaves no gap, so the digits around it join to 15.
    QTest::newRow("a decimal point is refused") << "1.5"
                                                << "15";
}

void TestKeyboard::typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    typeIntoCombo(typed);
    QCOMPARE(fixture->combo->currentText(), expected);
    // Typing alone must not start anything, refused keys included.
    QVERIFY(fixture->isIdle());
}

void TestKeyboard::returnStorm()
{
    typeIntoCombo(QStringLiteral("30"));
    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    for (int press = 1; press <= 1000; ++press) {
        // Where a real keyboard sends it: to whatever has the focus.
        QTest::keyClick(fixture->window.focusWidget(), Qt::Key_Return);
        QCOMPARE(clicks.count(), press);
        // Odd presses start and even ones stop, so press 1000 ends idle. The state is compared
        // after each press, which pins a slip to the press that caused it.
        QCOMPARE(fixture->isRunning(), press % 2 == 1);
        QCOMPARE(fixture->inconsistency(), QString());
    }
    // Half of the presses, 500, were starts with 30 in the box; none of them may have added a
    // second 30 to the nine entries.
    QCOMPARE(fixture->combo->count(), 9);
    QCOMPARE(fixture->combo->currentText(), QStringLiteral("30"));
    QVERIFY(sandbox->powerCalls().isEmpty());
}

void TestKeyboard::spaceHeldDown()
{
    typeIntoCombo(QStringLiteral("30"));
    QSignalSpy clicks(fixture->button, &QPushButton::clicked);
    const QString space = QStringLiteral(" ");

    // A held key arrives as one press, then release and press pairs marked as repeats.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, space);
    QApplication::sendEvent(fixture->window.focusWidget(), &first);
    for (int repeat = 0; repeat < 200; ++repeat) {
        // The last argument marks the event as a repeat. The events are built by hand because
        // QTest::keyClick() offers no such mark.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, space, true);
        QApplication::sendEvent(fixture->window.focusWidget(), &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, space, true);
        QApplication::sendEvent(fixture->window.focusWidget(), &press);
        // The first press has already started the countdown and moved the focus to the button. If
        // a repeat counted as a new press, the countdown would stop under a key that is merely
        // held.
        QCOMPARE(clicks.count(), 1);
        QVERIFY(fixture->isRunning());
        QCOMPARE(fixture->inconsistency(), QString());
    }
    // This release is not a repeat, and it reaches a button that did not get the first press. A
    // push button clicks when Space is released, so the count must be checked once more.
    QKeyEvent last(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, space);
    QApplication::sendEvent(fixture->window.focusWidget(), &last);

    QCOMPARE(clicks.count(), 1);
    QVERIFY(fixture->isRunning());
    QCOMPARE(fixture->inconsistency(), QString());
    QCOMPARE(fixture->combo->currentText(), QStringLiteral("30"));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
