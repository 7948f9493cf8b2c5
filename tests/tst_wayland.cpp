#include "picture.h"
#include "program.h"
#include "sandbox.h"
#include "systembus.h"
#include "waylandsession.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonObject>
#include <QTest>

namespace {

constexpr int waitMs = 15000;
const QString appId = QStringLiteral("org.quenlark.nocturo");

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

// The real program as a native Wayland client of a real compositor, driven as a user
// drives it: the same window, keys and countdown as on X11.
class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nativeWindow_data();
    void nativeWindow();
    void keyPowersOff_data();
    void keyPowersOff();
    void spaceStarts();
    void countsDown();
    void endedBeforeZero_data();
    void endedBeforeZero();
    void storedPositionIgnored();
    void drawnWhileTheCallWaits();

private:
    // Starts the program in the session; sets window.
    bool start(Program &program, const Sandbox &sandbox, const SystemBus &bus);
    bool stop(Program &program);
    // Starts the program on that X server, for what it shows there; gives its window.
    QString startOnX11(XServer &server, Program &program, const Sandbox &sandbox);
    bool type(const QStringList &arguments) { return session->type(arguments); }
    // Replaces the minutes box's text, then presses the key, if any.
    bool enter(const QString &minutes, const QString &key = {});
    QImage grab(int scale = 1) { return session->grab(window, scale); }
    // The same on X11 at the same scale: the window with 45 typed, then counting down.
    bool onX11(int scale, QImage *idle, QImage *running);
    // What the countdown shows, picture by picture, as it changes, until there are count.
    QList<QImage> countdownPictures(int count, const std::function<QImage()> &take);

    std::unique_ptr<WaylandSession> session;
    QJsonObject window;
};

void TestWayland::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "the test runs on a private session bus, as programs on a desktop do");
}

void TestWayland::init()
{
    session = std::make_unique<WaylandSession>();
    QVERIFY(session->start());
}

void TestWayland::cleanup()
{
    session.reset();
}

bool TestWayland::start(Program &program, const Sandbox &sandbox, const SystemBus &bus)
{
    if (!program.start(sandbox, bus, session->session())) {
        return false;
    }
    window = session->waitForWindow(appId);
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
    if (!session->close(appId)) {
        return false;
    }
    if (program.exitedCleanly()) {
        return true;
    }
    // Seen once in many runs, and never again: told, and asked once more, since the tests
    // that end this way are not about closing.
    if (!session->hasWindow(appId)) {
        qWarning("its window is gone");
        return false;
    }
    qWarning("its window is still there: closing it again");
    return session->close(appId) && program.exitedCleanly();
}

QString TestWayland::startOnX11(XServer &server, Program &program, const Sandbox &sandbox)
{
    // The countdown never reaches zero there.
    SystemBus none;
    if (!none.start(SystemBus::Contents::NoBus) ||
        !program.start(sandbox, none, server.session())) {
        return {};
    }
    return server.waitForWindow(QStringLiteral("Vespareen"));
}

bool TestWayland::onX11(int scale, QImage *idle, QImage *running)
{
    XServer server;
    Sandbox sandbox;
    Program program;
    if (!server.start(96 * scale)) {
        return false;
    }
    const QString x11Window = startOnX11(server, program, sandbox);
    if (x11Window.isEmpty() ||
        !server.xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")}) ||
        !server.xdotool({QStringLiteral("type"), QStringLiteral("45")})) {
        return false;
    }
    *idle = server.grab(x11Window);
    if (!server.xdotool({QStringLiteral("key"), QStringLiteral("Return")})) {
        return false;
    }
    *running = server.grab(x11Window);
    return server.close(x11Window) && program.exitedCleanly();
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
    const QImage idle = grab(scale);
    QCOMPARE(idle.size(), QSize(281, 118) * scale);
    QVERIFY2(looksAlike(idle, x11Idle), "the idle window differs from X11's");
    QVERIFY(type({QStringLiteral("-k"), QStringLiteral("Return")}));
    // The countdown ticks: the running pictures are compared below it.
    QImage running;
    QVERIFY(QTest::qWaitFor(
        [&] {
            running = grab(scale);
            return !looksAlike(running, idle, Quiet);
        },
        waitMs));
    QVERIFY2(looksAlike(running, x11Running, lowerHalf(running)),
             "the running window differs from X11's");

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

void TestWayland::keyPowersOff_data()
{
    QTest::addColumn<QString>("key");

    QTest::newRow("Return") << "Return";
    QTest::newRow("keypad Enter") << "KP_Enter";
}

void TestWayland::keyPowersOff()
{
    QFETCH(QString, key);

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("0")));
    QCOMPARE(bus.powerOffAttempts(), 0);
    QVERIFY(type({QStringLiteral("-k"), key}));

    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()},
                              waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);
    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 1);
    QCOMPARE(sandbox.powerCalls(), QStringList());
}

void TestWayland::spaceStarts()
{
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("45")));
    const QImage idle = grab();

    QVERIFY(type({QStringLiteral("-k"), QStringLiteral("space")}));
    QVERIFY2(
        QTest::qWaitFor([&] { return !looksAlike(grab(), idle, upperHalf(idle), Quiet); }, waitMs),
        "Space did not start the countdown");
    // Stopped, the box holds what it held: the space went nowhere.
    QVERIFY(type({QStringLiteral("-k"), QStringLiteral("Return")}));
    QVERIFY2(
        QTest::qWaitFor([&] { return looksAlike(grab(), idle, upperHalf(idle), Quiet); }, waitMs),
        "Stop did not bring back the box as it was");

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
        const QString x11Window = startOnX11(server, program, sandbox);
        QVERIFY(!x11Window.isEmpty());
        QVERIFY(server.xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")}));
        QVERIFY(server.xdotool({QStringLiteral("type"), QStringLiteral("5")}));
        QVERIFY(server.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        x11Values = countdownPictures(6, [&] { return server.grab(x11Window); });
        QVERIFY(server.close(x11Window));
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

void TestWayland::endedBeforeZero_data()
{
    QTest::addColumn<bool>("stopFirst");

    QTest::newRow("Stop") << true;
    QTest::newRow("closing the window") << false;
}

void TestWayland::endedBeforeZero()
{
    QFETCH(bool, stopFirst);

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("1"), QStringLiteral("Return")));
    if (stopFirst) {
        QVERIFY(type({QStringLiteral("-k"), QStringLiteral("Return")}));
    }
    // Closed once, it ends.
    QVERIFY(session->close(appId));
    QVERIFY(program.exitedCleanly());
    QCOMPARE(bus.powerOffAttempts(), 0);
    QCOMPARE(sandbox.powerCalls(), QStringList());
}

void TestWayland::storedPositionIgnored()
{
    // The compositor places windows: a stored position has nowhere to go.
    Sandbox sandbox;
    sandbox.writeSettings("[General]\npos=@Point(40 30)\n");
    const QStringList before = sandbox.contents();
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QCOMPARE(sizeOf(window.value(QStringLiteral("rect")).toObject()), QSize(281, 118));
    QVERIFY(!grab().isNull());
    QVERIFY(stop(program));
    QCOMPARE(sandbox.contents(), before);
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
