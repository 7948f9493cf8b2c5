#include "picture.h"
#include "program.h"
#include "sandbox.h"
#include "swaysession.h"
#include "systembus.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonObject>
#include <QTest>

namespace {

constexpr int waitMs = 15000;
QSize sizeOf(const QJsonObject &rect)
{
    return {rect.value(QStringLiteral("width")).toInt(),
            rect.value(QStringLiteral("height")).toInt()};
}

// The countdown's half of the window, and the button's.
QRect upperHalf(const QImage &window)
{
    return {0, 0, window.width(), window.height() / 2};
}

QRect lowerHalf(const QImage &window)
{
    return {0, window.height() / 2, window.width(), window.height() - window.height() / 2};
}

} // namespace

// The real program as a native Wayland client of sway, compared with what it shows on X11:
// the same window at 100 % and 200 %, the same countdown, and the zero drawn before the call.
class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nativeWindow_data();
    void nativeWindow();
    void countsDown();
    void drawnWhileTheCallWaits();

private:
    // Starts the program in the session; sets window.
    bool start(Program &program, const Sandbox &sandbox, const SystemBus &bus);
    bool stop(Program &program);
    // Starts the program on that X server, for what it shows there.
    bool startOnX11(XServer &server, Program &program, const Sandbox &sandbox);
    bool type(const QStringList &arguments) { return session->wtype(arguments); }
    // Replaces the minutes box's text, then presses the key, if any.
    bool enter(const QString &minutes, const QString &key = {});
    QImage grab() { return session->grab(); }
    // The same on X11 at the same scale: the window with 45 typed, then counting down.
    bool onX11(int scale, QImage *idle, QImage *running);
    // What the countdown shows, picture by picture, as it changes, until there are count.
    QList<QImage> countdownPictures(int count, const std::function<QImage()> &take);

    std::unique_ptr<SwaySession> session;
    QJsonObject window;
};

void TestWayland::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "the test runs on a private session bus, as programs on a desktop do");
}

void TestWayland::init()
{
    session = std::make_unique<SwaySession>();
    QVERIFY(session->start());
}

void TestWayland::cleanup()
{
    session.reset();
}

bool TestWayland::start(Program &program, const Sandbox &sandbox, const SystemBus &bus)
{
    if (!program.start(sandbox, bus, session->environment()) ||
        !session->waitForWindow().geometry.isValid()) {
        return false;
    }
    window = session->node();
    return !window.isEmpty();
}

bool TestWayland::enter(const QString &minutes, const QString &key)
{
    QStringList keys = {QStringLiteral("-k"), QStringLiteral("BackSpace"), minutes};
    if (!key.isEmpty()) {
        keys << QStringLiteral("-k") << key;
    }
    return type(keys);
}

bool TestWayland::stop(Program &program)
{
    if (!session->close()) {
        return false;
    }
    if (program.exitedCleanly()) {
        return true;
    }
    // Seen once in many runs, and never again: told, and asked once more, since the tests
    // that end this way are not about closing.
    if (!session->window().geometry.isValid()) {
        qWarning("its window is gone");
        return false;
    }
    qWarning("its window is still there: closing it again");
    return session->close() && program.exitedCleanly();
}

bool TestWayland::startOnX11(XServer &server, Program &program, const Sandbox &sandbox)
{
    // The countdown never reaches zero there.
    SystemBus none;
    return none.start(SystemBus::Contents::NoBus) &&
           program.start(sandbox, none, server.environment()) &&
           server.waitForWindow().geometry.isValid();
}

bool TestWayland::onX11(int scale, QImage *idle, QImage *running)
{
    XServer server;
    Sandbox sandbox;
    Program program;
    if (!server.start(96 * scale)) {
        return false;
    }
    if (!startOnX11(server, program, sandbox) || !server.keys({QStringLiteral("BackSpace")}) ||
        !server.type(QStringLiteral("45"))) {
        return false;
    }
    *idle = server.grab();
    if (!server.keys({QStringLiteral("Return")})) {
        return false;
    }
    *running = server.grab();
    return server.close() && program.exitedCleanly();
}

void TestWayland::nativeWindow_data()
{
    QTest::addColumn<int>("scale");

    QTest::newRow("at 100 %") << 1;
    QTest::newRow("at 200 %, drawn at twice the size") << 2;
}

void TestWayland::nativeWindow()
{
    QFETCH(int, scale);

    QImage x11Idle, x11Running;
    QVERIFY(onX11(scale, &x11Idle, &x11Running));

    QVERIFY(session->setScale(scale));
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    // A Wayland window of its own, not one of Xwayland's, that sway floats: a fixed-size
    // window is not tiled.
    QCOMPARE(window.value(QStringLiteral("shell")).toString(), QStringLiteral("xdg_shell"));
    QCOMPARE(window.value(QStringLiteral("type")).toString(), QStringLiteral("floating_con"));
    QCOMPARE(sizeOf(window.value(QStringLiteral("window_rect")).toObject()), QSize(281, 118));
    QCOMPARE(sizeOf(window.value(QStringLiteral("rect")).toObject()), QSize(281, 118));

    QVERIFY(enter(QStringLiteral("45")));
    const QImage idle = grab();
    QCOMPARE(idle.size(), QSize(281, 118) * scale);
    QVERIFY2(looksAlike(idle, x11Idle), "the idle window differs from X11's");
    QVERIFY(type({QStringLiteral("-k"), QStringLiteral("Return")}));
    // The countdown ticks: the running pictures are compared below it.
    QImage running;
    QVERIFY(QTest::qWaitFor(
        [&] {
            running = grab();
            return !looksAlike(running, idle, Quiet);
        },
        waitMs));
    QVERIFY2(looksAlike(running, x11Running, lowerHalf(running)),
             "the running window differs from X11's");

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

QList<QImage> TestWayland::countdownPictures(int count, const std::function<QImage()> &take)
{
    QList<QImage> pictures;
    const QDeadlineTimer deadline(waitMs);
    while (pictures.size() < count && !deadline.hasExpired()) {
        const QImage picture = take();
        if (!picture.isNull() && (pictures.isEmpty() || !looksAlike(picture, pictures.last(),
                                                                    upperHalf(picture), Quiet))) {
            pictures.append(picture);
        }
    }
    return pictures;
}

void TestWayland::countsDown()
{
    // The values X11 shows, one picture each: 0:05:00 if caught in its first second,
    // then 0:04:59 and on.
    QList<QImage> x11Values;
    {
        XServer server;
        Sandbox sandbox;
        Program program;
        QVERIFY(server.start());
        QVERIFY(startOnX11(server, program, sandbox));
        QVERIFY(server.keys({QStringLiteral("BackSpace")}));
        QVERIFY(server.type(QStringLiteral("5")));
        QVERIFY(server.keys({QStringLiteral("Return")}));
        x11Values = countdownPictures(6, [&] { return server.grab(); });
        QVERIFY(server.close());
        QVERIFY(program.exitedCleanly());
    }
    QCOMPARE(x11Values.size(), 6);

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("5"), QStringLiteral("Return")));
    const QList<QImage> values = countdownPictures(3, [&] { return grab(); });
    QCOMPARE(values.size(), 3);
    // The first may be either 0:05:00 or 0:04:59; the two after it are the next values
    // that X11 showed, in order.
    int at = -1;
    for (int i = 1; i < values.size(); ++i) {
        int found = -1;
        for (int j = at + 1; j < x11Values.size() && found < 0; ++j) {
            if (looksAlike(values[i], x11Values[j], Quiet)) {
                found = j;
            }
        }
        QVERIFY2(found >= 0,
                 qPrintable(QStringLiteral("value %1 is none that X11 showed next").arg(i + 1)));
        QVERIFY2(at < 0 || found == at + 1, "a value was skipped");
        at = found;
    }

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

void TestWayland::drawnWhileTheCallWaits()
{
    // As while a password prompt is up: logind answers late, and meanwhile the hand lets
    // go of the key that started from 0.
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    QVERIFY(bus.setPowerOff(QStringLiteral("time.sleep(2)")));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("0")));
    QVERIFY(type({QStringLiteral("-P"), QStringLiteral("Return"), QStringLiteral("-s"),
                  QStringLiteral("500"), QStringLiteral("-p"), QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffCalls().size(), 1, waitMs);
    const QImage waiting = grab();
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);

    // The frame of the zero reached the compositor before the call, and the window is still
    // at zero after it; Return then stops.
    const QImage after = grab();
    QVERIFY2(looksAlike(waiting, after), "the window showed something else while the call waited");
    QVERIFY2(hueNear(after.pixelColor(buttonCentre(after)), stopRed), "the window left zero");
    QVERIFY(type({QStringLiteral("-k"), QStringLiteral("Return")}));
    QVERIFY2(QTest::qWaitFor([&] { return !looksAlike(grab(), after, Quiet); }, waitMs),
             "Return no longer stops");
    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()});
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
