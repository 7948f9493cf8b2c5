/*
 * Checks a countdown from its start to the power-off call: the text shown, the state of the timer
 * and the calls the sandbox recorded. init() gives each test a new sandbox and a new window that
 * has reached its idle state. Tests then start with a number of minutes and move time with the
 * fixture's tick(), so an hour's countdown takes no hour to test. Functions ending in _data supply
 * the rows for the test of the same name. The window must go before its sandbox, an order that
 * cleanup() keeps.
 */
#include "sandbox.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void display_data();
    void display();
    void startStopCycle();
    void tickEverySecond();
    void secondStartUsesCurrentText();
    void zeroTick_data();
    void zeroTick();
    void stopNeverPowersOff();
    void closingNeverPowersOff();
    void typedNumber_data();
    void typedNumber();
    void stopBeforeTheCallCancelsIt();
    void plantedCommandsNeverRun();

private:
    // Looks at the timer itself, since a display that stands still does not prove that nothing
    // would tick any more.
    bool timerArmed() const { return fixture->window.tickTimer.isActive(); }

    // Declared ahead of the fixture: members are destroyed in reverse, so the window goes first
    // even where cleanup() did not run.
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<WindowFixture> fixture;
};

void TestCountdown::init()
{
    // Made before the window, so that the sandbox surrounds the window's whole life.
    sandbox = std::make_unique<Sandbox>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());
}

void TestCountdown::cleanup()
{
    fixture.reset();
    sandbox.reset();
    // typedNumber() changes the default locale of the whole process. Resetting it here also covers
    // a test that failed halfway, as a failed check returns from the test function at once.
    QLocale::setDefault(QLocale::c());
}

void TestCountdown::display_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("expected");

    QTest::newRow("30 minutes show at once") << "30" << 0 << "0:30:00";
    QTest::newRow("one tick takes one second") << "30" << 1 << "0:29:59";
    QTest::newRow("90 minutes carry into an hour") << "90" << 0 << "1:30:00";
    QTest::newRow("240 minutes are four hours") << "240" << 0 << "4:00:00";
    // 99999 = 1666 * 60 + 39, so hours neither wrap at 24 nor stop at two digits.
    QTest::newRow("99999 minutes keep every hour digit") << "99999" << 0 << "1666:39:00";
    // 2 minutes are 120 seconds; 59 ticks leave 61, which is 0:01:01 and needs a leading zero in
    // both fields.
    QTest::newRow("61 seconds left pad minutes and seconds") << "2" << 59 << "0:01:01";
    // 61 minutes are 3660 seconds; 60 ticks leave 3600, the exact point where the minutes fall
    // back to 00.
    QTest::newRow("3600 seconds left are one hour") << "61" << 60 << "1:00:00";
    QTest::newRow("the last second before zero") << "1" << 59 << "0:00:01";
}

void TestCountdown::display()
{
    QFETCH(QString, minutes);
    QFETCH(int, ticks);
    QFETCH(QString, expected);

    fixture->start(minutes);
    fixture->tick(ticks);
    QCOMPARE(fixture->display->text(), expected);
    // No row reaches zero, so a call here would be one made too early.
    QVERIFY(sandbox->powerCalls().isEmpty());
}

void TestCountdown::startStopCycle()
{
    fixture->start(QStringLiteral("30"));
    QVERIFY(fixture->isRunning());
    // The property reads the other way round from what one may expect: "on" is true while idle and
    // false while counting.
    QCOMPARE(fixture->display->property("on").toBool(), false);
    QCOMPARE(fixture->pages->currentIndex(), 1);
    // The focus moves along with the page: to the button while running, back to the combo box
    // after the stop.
    QCOMPARE(fixture->window.focusWidget(), fixture->button);
    QVERIFY(timerArmed());

    fixture->tick(5);
    fixture->button->click();
    QVERIFY(fixture->isIdle());
    QCOMPARE(fixture->display->property("on").toBool(), true);
    QCOMPARE(fixture->display->text(), QStringLiteral("--:--:--"));
    QCOMPARE(fixture->pages->currentIndex(), 0);
    QCOMPARE(fixture->window.focusWidget(), fixture->combo);
    QCOMPARE(fixture->combo->currentText(), QStringLiteral("30"));
    QVERIFY(!timerArmed());
    // Compared with an empty string rather than tested for emptiness, so that a failure prints
    // what disagrees.
    QCOMPARE(fixture->inconsistency(), QString());
}

void TestCountdown::tickEverySecond()
{
    // Ticks are counted, not timed: a shorter interval would power off early.
    fixture->start(QStringLiteral("30"));
    // QTimer::timeout is a private signal that code outside the class cannot emit, so the test
    // fires it by name through the meta-object and need not wait for real seconds.
    QTimer &timer = fixture->window.tickTimer;
    QCOMPARE(timer.interval(), 1000);
    QVERIFY(!timer.isSingleShot());
    QCOMPARE(timer.timerType(), Qt::CoarseTimer);

    // The timer's own signal drives the countdown, and keeps driving it.
    QVERIFY(QMetaObject::invokeMethod(&timer, "timeout"));
    QCOMPARE(fixture->display->text(), QStringLiteral("0:29:59"));
    QVERIFY(QMetaObject::invokeMethod(&timer, "timeout"));
    QCOMPARE(fixture->display->text(), QStringLiteral("0:29:58"));
    QVERIFY(timer.isActive());

    fixture->button->click();
    fixture->start(QStringLiteral("1"));
    QCOMPARE(timer.interval(), 1000);
    QVERIFY(timer.isActive());
}

void TestCountdown::secondStartUsesCurrentText()
{
    fixture->start(QStringLiteral("30"));
    fixture->tick(100);
    fixture->button->click();

    // A bare click, with the box untouched since the stop: the start must read the 30 that is
    // still there. Had the 100 ticks survived, the display would show 0:28:20.
    fixture->button->click();
    QCOMPARE(fixture->display->text(), QStringLiteral("0:30:00"));
    fixture->button->click();

    fixture->start(QStringLiteral("45"));
    QCOMPARE(fixture->display->text(), QStringLiteral("0:45:00"));
}

void TestCountdown::zeroTick_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("ticksToZero");

    QTest::newRow("1 minute powers off at the 60th tick") << "1" << 60;
    QTest::newRow("2 minutes power off at the 120th tick") << "2" << 120;
    QTest::newRow("0 minutes power off at once, and once only") << "0" << 0;
}

void TestCountdown::zeroTick()
{
    QFETCH(QString, minutes);
    QFETCH(int, ticksToZero);

    fixture->start(minutes);
    // Stops one tick short first: after 59 of 60 ticks the display reads 0:00:01, nothing has been
    // called and the timer is still armed, so the call belongs to the last tick alone. The row
    // with 0 minutes has no tick before zero and skips this.
    if (ticksToZero > 0) {
        fixture->tick(ticksToZero - 1);
        QCOMPARE(fixture->display->text(), QStringLiteral("0:00:01"));
        QVERIFY(sandbox->powerCalls().isEmpty());
        QVERIFY(timerArmed());
        fixture->tick();
    }

    QCOMPARE(sandbox->powerCalls(), QStringList{Sandbox::expectedPowerCall()});
    QCOMPARE(fixture->display->text(), QStringLiteral("0:00:00"));
    QVERIFY(!timerArmed());
    // Reaching zero ends the ticking but not the running state; the click below is what brings the
    // window back to idle.
    QVERIFY(fixture->isRunning());

    fixture->button->click();
    QVERIFY(fixture->isIdle());
    QCOMPARE(fixture->display->text(), QStringLiteral("--:--:--"));
    // Still one: neither the stop nor the return to idle may call again.
    QCOMPARE(sandbox->powerCalls().size(), 1);
}

void TestCountdown::stopNeverPowersOff()
{
    fixture->start(QStringLiteral("1"));
    fixture->tick(59);
    fixture->button->click();
    QVERIFY(!timerArmed());
    QVERIFY(sandbox->powerCalls().isEmpty());
}

void TestCountdown::closingNeverPowersOff()
{
    fixture->start(QStringLiteral("1"));
    fixture->tick(59);
    fixture->window.close();
    // Destroys the window before the calls are read, so a call made by closing or by destruction
    // would both show up.
    fixture.reset();
    QVERIFY(sandbox->powerCalls().isEmpty());
}

void TestCountdown::typedNumber_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // 1000 = 16 * 60 + 40. The German row types a point for the same number, and a parser that
    // ignored the locale could not read both.
    QTest::newRow("1,000 in an English locale is 1000 minutes") << english << "1,000"
                                                                << "16:40:00";
    QTest::newRow("99,999 in an English locale is the top") << english << "99,999"
                                                            << "1666:39:00";
    QTest::newRow("1.000 in a German locale is 1000 minutes") << german << "1.000"
                                                              << "16:40:00";
    QTest::newRow("empty text is 0 minutes") << english << ""
                                             << "0:00:00";
}

void TestCountdown::typedNumber()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    // The validator takes the default locale when the window is built.
    fixture.reset();
    QLocale::setDefault(locale);
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->waitUntilIdle());
    // Keys pass through the validator one by one, whereas setting the text would go round it. The
    // comparison after the typing then proves that no separator was refused.
    fixture->combo->lineEdit()->clear();
    QTest::keyClicks(fixture->combo, typed);
    QCOMPARE(fixture->combo->currentText(), typed);

    fixture->button->click();
    QCOMPARE(fixture->display->text(), expected);
    // Empty text counts from 0 and calls at once; the other rows have hours left and must not
    // call.
    QCOMPARE(sandbox->powerCalls().size(), expected == QLatin1String("0:00:00") ? 1 : 0);
}

void TestCountdown::stopBeforeTheCallCancelsIt()
{
    // The call at zero waits for the event loop; a stop that comes first wins.
    fixture->start(QStringLiteral("0"));
    QCOMPARE(fixture->display->text(), QStringLiteral("0:00:00"));
    fixture->button->click();
    QVERIFY(fixture->isIdle());
    QVERIFY(sandbox->powerCalls().isEmpty());

    // The same start without a stop does call, which shows that the empty list above was the
    // stop's doing.
    fixture->start(QStringLiteral("0"));
    QCOMPARE(sandbox->powerCalls(), QStringList{Sandbox::expectedPowerCall()});
}

void TestCountdown::plantedCommandsNeverRun()
{
    // Commands of the power command's name in the current directory, as in a downloads
    // folder, record that they ran; only the system's own may run.
    const QString planted = sandbox->path() + QStringLiteral("/planted");
    QVERIFY(QDir().mkpath(planted));
    // A planted command that runs writes a line starting with "planted" and the path it was called
    // by, which cannot equal the expected call.
    const QByteArray script = "#!/bin/sh\necho planted \"$0\" >>\"$FAKE_POWER_LOG\"\n";
    const QByteArray batch = "@echo planted %0 >>\"%FAKE_POWER_LOG%\"\r\n";
    QList<QPair<QString, QByteArray>> files = {{QStringLiteral("systemctl"), script},
                                               {QStringLiteral("shutdown"), script},
                                               {QStringLiteral("shutdown.bat"), batch},
                                               {QStringLiteral("shutdown.cmd"), batch},
                                               {QStringLiteral("shutdown.com"), script}};
#ifdef Q_OS_WIN
    // A real program there: a copy of the stand-in, which records where it ran from.
    QVERIFY(QFile::copy(Sandbox::systemPowerProgram(), planted + QStringLiteral("/shutdown.exe")));
#else
    files.append({QStringLiteral("shutdown.exe"), script});
#endif
    for (const auto &file : files) {
        QFile out(planted + QLatin1Char('/') + file.first);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
        out.close();
        // Without the execute bit a Unix system would pass the files over, and the test would
        // succeed with nothing to catch.
        QVERIFY(out.setPermissions(out.permissions() | QFile::ExeOwner));
    }
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(planted));

    fixture->start(QStringLiteral("0"));
    // The call runs from the event loop: still in that directory.
    const QStringList calls = sandbox->powerCalls();
    // Goes back before the comparison: a failure there returns at once and would leave the later
    // tests in the planted directory.
    QDir::setCurrent(previous);
    QCOMPARE(calls, QStringList{Sandbox::expectedPowerCall()});
}

QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
