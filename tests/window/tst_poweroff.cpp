#include "poweroff.h"
#include "systembus.h"

#include <QElapsedTimer>
#include <QTest>

// The call at zero waits for logind's answer however long it takes: where the policy wants
// a password, the answer comes when the person has typed it into the desktop's prompt.
class TestPowerOff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void waitsForTheAnswer_data();
    void waitsForTheAnswer();
};

void TestPowerOff::initTestCase()
{
    SystemBus::forThisProcess();
}

void TestPowerOff::waitsForTheAnswer_data()
{
    QTest::addColumn<int>("seconds");

    QTest::newRow("logind answers at once") << 0;
    QTest::newRow("a password given after 30 s, past D-Bus's usual limit of 25 s") << 30;
}

void TestPowerOff::waitsForTheAnswer()
{
    QFETCH(int, seconds);

    SystemBus &bus = SystemBus::forThisProcess();
    const int calls = bus.powerOffCalls().size();
    const int answers = bus.powerOffAnswers();
    QVERIFY(bus.setPowerOff(QStringLiteral("time.sleep(%1)").arg(seconds)));
    QElapsedTimer elapsed;
    elapsed.start();
    nocturo::powerOff();
    const qint64 ms = elapsed.elapsed();

    // A call that gave up returns before the answer, which then finds nobody.
    QVERIFY2(ms >= seconds * 1000,
             qPrintable(
                 QStringLiteral("the call returned after %1 ms, before logind answered").arg(ms)));
    QCOMPARE(bus.powerOffCalls().mid(calls), QStringList{SystemBus::expectedPowerOffCall()});
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), answers + 1, 15000);
}

QTEST_GUILESS_MAIN(TestPowerOff)
#include "tst_poweroff.moc"
