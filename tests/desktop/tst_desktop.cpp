#include "cpuload.h"
#include "desktopsession.h"
#include "helpers.h"
#include "picture.h"
#include "program.h"
#include "sandbox.h"
#include "systembus.h"
#include "xserver.h"

#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <map>

namespace {

constexpr int waitMs = 15000;
const QSize windowSize(281, 118);

// What users do to maximize a window.
enum Gesture { DoubleClick, MaximizeKey, ToolkitButton };

QRect upperHalf(const QImage &window)
{
    return {0, 0, window.width(), window.height() / 2};
}

// Replaces the minutes box's text, then presses each key. The box holds five digits at most,
// and no modifier is held: under load, a Wayland client may see a released Ctrl still down
// for the keys after it, and a lost digit makes Return start from 0, which powers off.
bool clear(DesktopSession &session)
{
    QStringList keys = {QStringLiteral("End")};
    for (int i = 0; i < 6; ++i) {
        keys << QStringLiteral("BackSpace");
    }
    return session.keys(keys);
}

bool enter(DesktopSession &session, const QString &minutes, const QStringList &keys = {})
{
    return clear(session) && session.type(minutes) && (keys.isEmpty() || session.keys(keys));
}

// Waits until the window shows the upper half of that picture, or until it does not.
bool showsUpperHalf(DesktopSession &session, const QImage &picture, bool shows = true)
{
    return QTest::qWaitFor(
        [&] { return looksAlike(session.grab(), picture, upperHalf(picture), Quiet) == shows; },
        waitMs);
}

// Types minutes into the box, as enter() does, and waits until the box shows them: the
// window as it is then.
QImage enterShown(DesktopSession &session, const QString &minutes)
{
    const QImage before = session.grab();
    if (!enter(session, minutes) || !showsUpperHalf(session, before, false)) {
        return {};
    }
    return session.grab();
}

} // namespace

Q_DECLARE_METATYPE(DesktopSession::Platform)

// The real program in each desktop session users have, driven as a user drives it: every
// behaviour here runs once per session and platform, as rows of one table.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();

    void appears();
    void looksAsOnX11();
    void keyPowersOff_data();
    void keyPowersOff();
    void spaceStarts();
    void clickStarts();
    void endedBeforeZero_data();
    void endedBeforeZero();
    void frameCannotMaximize_data();
    void frameCannotMaximize();
    void endsEachTimeItCloses();

private:
    bool start(Program &program, const Sandbox &sandbox, const SystemBus &bus,
               const QStringList &arguments = {});
    bool stop(Program &program);
    // Why the session takes no pictures of this row's window, or empty where it does.
    QString noPictures() const;

    // Started once each, on first use, and kept for every row of theirs.
    std::map<QString, std::unique_ptr<DesktopSession>> sessions;
    DesktopSession *session = nullptr;
    WindowState window;
    // The window with 45 typed, as Xvfb shows it: taken once.
    QImage x11Idle;
};

void TestDesktop::initTestCase_data()
{
    QTest::addColumn<QString>("sessionName");
    QTest::addColumn<DesktopSession::Platform>("platform");
    // Whether the window is expected through X11 (Xvfb or Xwayland).
    QTest::addColumn<bool>("x11");

    // CTest runs each session on its own, side by side.
    const QString only = qEnvironmentVariable("NOCTURO_SESSION");
    const auto add = [&](const char *row, const QString &name, DesktopSession::Platform platform,
                         bool x11) {
        if (only.isEmpty() || only == name) {
            QTest::newRow(row) << name << platform << x11;
        }
    };
    using Platform = DesktopSession::Platform;
    add("Xvfb", QStringLiteral("Xvfb"), Platform::Default, true);
    add("sway", QStringLiteral("sway"), Platform::Default, false);
    // GNOME's session gives the program mutter's own frame through Xwayland.
    add("gnome-shell, as its session starts it", QStringLiteral("gnome-shell"), Platform::Default,
        true);
    // Plasma's gives it KWin's frame, to Wayland clients too: Debian's Qt 5 takes Wayland
    // in any Wayland session, as Qt 6 does.
    add("KWin, as its session starts it", QStringLiteral("KWin"), Platform::Default, false);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    add("gnome-shell, told to use Wayland", QStringLiteral("gnome-shell"), Platform::Wayland,
        false);
    add("KWin, told to use X11", QStringLiteral("KWin"), Platform::X11, true);
#endif
}

void TestDesktop::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "the test runs on a private session bus, as programs on a desktop do");
}

void TestDesktop::init()
{
    QFETCH_GLOBAL(QString, sessionName);
    const QString missing = DesktopSession::missing(sessionName);
    if (!missing.isEmpty()) {
        QSKIP(qPrintable(missing + QStringLiteral(": scripts/install-deps test installs it")));
    }
    // Tried once: a session that did not start fails its rows at once.
    if (sessions.count(sessionName) == 0) {
        std::unique_ptr<DesktopSession> created = DesktopSession::create(sessionName);
        if (!created->start()) {
            created.reset();
        }
        sessions[sessionName] = std::move(created);
    }
    session = sessions[sessionName].get();
    QVERIFY2(session, "the session did not start");
    QVERIFY2(session->waitForNoWindow(), "the window of an earlier test is still shown");
}

bool TestDesktop::start(Program &program, const Sandbox &sandbox, const SystemBus &bus,
                        const QStringList &arguments)
{
    QFETCH_GLOBAL(DesktopSession::Platform, platform);
    if (!program.start(sandbox, bus, session->environment(platform), arguments)) {
        return false;
    }
    window = session->waitForWindow();
    if (!window.geometry.isValid()) {
        return false;
    }
    // The toolkit takes keys only once it has made the window active, which on a loaded
    // machine comes well after the compositor gave it the focus: keys before that are lost.
    // Clearing the box until it shows empty tells when.
    if (!session->noPictures(window.x11).isEmpty()) {
        return true;
    }
    const QImage shown = session->grab();
    return QTest::qWaitFor(
        [&] {
            return clear(*session) &&
                   QTest::qWaitFor(
                       [&] { return !looksAlike(session->grab(), shown, upperHalf(shown), Quiet); },
                       1000);
        },
        waitMs);
}

QString TestDesktop::noPictures() const
{
    QFETCH_GLOBAL(bool, x11);
    return session->noPictures(x11);
}

bool TestDesktop::stop(Program &program)
{
    return session->close() && program.exitedCleanly() && session->waitForNoWindow();
}

void TestDesktop::appears()
{
    QFETCH_GLOBAL(bool, x11);

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QCOMPARE(window.geometry.size(), windowSize);
    QVERIFY(window.focused);
    QCOMPARE(window.x11, x11);
    if (noPictures().isEmpty()) {
        const QImage picture = session->grab();
        QCOMPARE(picture.size(), windowSize);
        QVERIFY(hueNear(picture.pixelColor(buttonCentre(picture)), startGreen));
    }

    // Task bars group the window with its launcher entry and show the entry's icon: on
    // Wayland by the app id, the entry's name; on X11 by the entry's StartupWMClass.
    const QString entryFile = QStringLiteral(NOCTURO_DESKTOP_ENTRY);
    const QSettings entry(entryFile, QSettings::IniFormat);
    QCOMPARE(window.appId,
             x11 ? entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString()
                 : QFileInfo(entryFile).completeBaseName());
    // GNOME's shell says which entry it matched, among those installed.
    if (!window.entry.isEmpty()) {
        QCOMPARE(window.entry, QFileInfo(entryFile).fileName());
    }
    if (x11) {
        // And title bars show the icon that the window carries, from the theme or the
        // program's own copy, which it is given once it is on the screen.
        QStringList icons;
        const bool carried = QTest::qWaitFor(
            [&] {
                icons = session->x11IconSizes();
                return icons.contains(QStringLiteral("16x16")) &&
                       icons.contains(QStringLiteral("32x32")) &&
                       icons.contains(QStringLiteral("48x48"));
            },
            waitMs);
        QVERIFY2(carried, qPrintable(icons.join(QLatin1Char(' '))));
    }
    QVERIFY(stop(program));
}

void TestDesktop::looksAsOnX11()
{
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures()));
    }
    if (session->name() == QLatin1String("Xvfb")) {
        QSKIP("Xvfb's is the picture the others are compared with");
    }
    if (x11Idle.isNull()) {
        XServer server;
        Sandbox sandbox;
        SystemBus none;
        Program program;
        QVERIFY(server.start());
        QVERIFY(none.start(SystemBus::Contents::NoBus));
        QVERIFY(program.start(sandbox, none, server.environment()));
        QVERIFY(server.waitForWindow().geometry.isValid());
        x11Idle = enterShown(server, QStringLiteral("45"));
        QVERIFY(server.close() && program.exitedCleanly());
        QVERIFY(!x11Idle.isNull());
    }

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QImage idle = enterShown(*session, QStringLiteral("45"));
    QVERIFY(!idle.isNull());
    // The caret blinks: a slow machine may catch the two in different phases.
    const bool alike = QTest::qWaitFor(
        [&] {
            idle = session->grab();
            return looksAlike(idle, x11Idle, Quiet);
        },
        waitMs);
    QVERIFY2(alike || looksAlike(idle, x11Idle), "the window differs from what Xvfb shows");
    QVERIFY(stop(program));
}

void TestDesktop::keyPowersOff_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("Return") << "Return" << QStringList();
    QTest::newRow("keypad Enter") << "KP_Enter" << QStringList();
    QTest::newRow("Space in the minutes box") << "space" << QStringList();
    QTest::newRow("extra arguments change nothing")
        << "Return" << QStringList({"--minutes", "5", "extra"});
}

void TestDesktop::keyPowersOff()
{
    QFETCH(QString, key);
    QFETCH(QStringList, arguments);
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures() +
                         QStringLiteral(", so nothing tells when the window takes keys")));
    }

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    const QStringList before = sandbox.contents();
    Program program;
    QVERIFY(start(program, sandbox, bus, arguments));
    // A typed 0 powers off at once.
    QVERIFY(enter(*session, QStringLiteral("0")));
    QCOMPARE(bus.powerOffAttempts(), 0);
    QVERIFY(session->keys({key}));

    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()},
                              waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);
    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 1);
    // No command ran, and nothing was written.
    QCOMPARE(sandbox.powerCalls(), QStringList());
    QCOMPARE(sandbox.contents(), before);
}

void TestDesktop::spaceStarts()
{
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures()));
    }
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    const QImage idle = enterShown(*session, QStringLiteral("45"));
    QVERIFY(!idle.isNull());

    QVERIFY(session->keys({QStringLiteral("space")}));
    QVERIFY2(showsUpperHalf(*session, idle, false), "Space did not start the countdown");
    // Stopped, the box holds what it held: the space went nowhere.
    QVERIFY(session->keys({QStringLiteral("Return")}));
    QVERIFY2(showsUpperHalf(*session, idle), "Stop did not bring back the box as it was");

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

void TestDesktop::clickStarts()
{
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures()));
    }
    if (!session->hasPointer()) {
        QSKIP("this session has no pointer");
    }
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    const QImage idle = enterShown(*session, QStringLiteral("45"));
    QVERIFY(!idle.isNull());

    QVERIFY(session->click(buttonCentre(idle)));
    QVERIFY2(showsUpperHalf(*session, idle, false), "a click on Start did not start the countdown");
    const QImage running = session->grab();
    QVERIFY(hueNear(running.pixelColor(buttonCentre(running)), stopRed));
    QVERIFY(session->click(buttonCentre(idle)));
    QVERIFY2(showsUpperHalf(*session, idle), "a click on Stop did not stop it");

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

void TestDesktop::endedBeforeZero_data()
{
    QTest::addColumn<bool>("stopFirst");

    QTest::newRow("Stop") << true;
    QTest::newRow("closing the window") << false;
}

void TestDesktop::endedBeforeZero()
{
    QFETCH(bool, stopFirst);
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures() +
                         QStringLiteral(", so nothing tells when the window takes keys")));
    }

    Sandbox sandbox;
    // Where the compositor places windows, a stored position has nowhere to go; the program
    // writes it nowhere.
    sandbox.writeSettings("[General]\npos=@Point(40 30)\n");
    const QStringList before = sandbox.contents();
    SystemBus bus;
    QVERIFY(bus.start());

    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(*session, QStringLiteral("1"), {QStringLiteral("Return")}));
    if (stopFirst) {
        QVERIFY(session->keys({QStringLiteral("Return")}));
    }
    // Closed once, it ends.
    QVERIFY(stop(program));

    QCOMPARE(bus.powerOffAttempts(), 0);
    QCOMPARE(sandbox.powerCalls(), QStringList());
    QCOMPARE(sandbox.contents(), before);
}

void TestDesktop::frameCannotMaximize_data()
{
    // The gestures that maximize other windows; the title bar's menu offers what the frame
    // does.
    QTest::addColumn<int>("gesture");

    QTest::newRow("a double-click on the title bar") << int(DoubleClick);
    QTest::newRow("the desktop's maximize key") << int(MaximizeKey);
    // Where the toolkit draws the title bar, its maximize button asks the compositor, which
    // maximizes whatever the window's size: the window goes back by itself.
    QTest::newRow("the maximize button of the toolkit's own title bar") << int(ToolkitButton);
}

void TestDesktop::frameCannotMaximize()
{
    QFETCH(int, gesture);
    if (!session->drawsFrames()) {
        QSKIP("this session draws no frames");
    }
    if (gesture != MaximizeKey && !session->hasPointer()) {
        QSKIP("this session has no pointer");
    }
    if (!noPictures().isEmpty()) {
        QSKIP(qPrintable(noPictures()));
    }
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start());
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY2(!window.maximizable, "the frame offers to maximize a window that cannot grow");
    QVERIFY2(!window.resizable, "the frame offers to resize a window of a fixed size");

    // A digit typed after the gesture shows once the gesture has been handled.
    const QImage before = enterShown(*session, QStringLiteral("1"));
    QVERIFY(!before.isNull());
    const WindowState placed = session->window();
    if (gesture == ToolkitButton) {
        if (!window.toolkitFrame) {
            QSKIP("the session draws this frame");
        }
        // The middle of Qt's three buttons, in its title bar 30 pixels high.
        QVERIFY(session->click(QPoint(windowSize.width() - 37, -15)));
    } else if (gesture == DoubleClick) {
        QVERIFY(session->click(QPoint(windowSize.width() / 3, -12), 2));
    } else {
        QVERIFY(session->keys({session->maximizeKey()}));
    }
    QVERIFY(session->type(QStringLiteral("2")));
    QVERIFY(showsUpperHalf(*session, before, false));
    QTRY_VERIFY_WITH_TIMEOUT(!session->window().maximized, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(session->window().geometry, placed.geometry, waitMs);
    QVERIFY(session->window().focused);

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffAttempts(), 0);
}

void TestDesktop::endsEachTimeItCloses()
{
    QFETCH_GLOBAL(DesktopSession::Platform, platform);
    // A teardown that waits on one of the toolkit's threads hangs only now and then, and
    // sooner where those threads wait for a core.
    CpuLoad load;
    QVERIFY(load.start());
    constexpr int runs = 30;
    // Every run is counted, however it failed, so that one round tells how often each way
    // of failing comes.
    QStringList failures;
    int run = 1;
    for (; run <= runs; ++run) {
        QStringList ways;
        {
            Sandbox sandbox;
            SystemBus bus;
            Program program;
            QString failure;
            if (!bus.start(SystemBus::Contents::NoBus) ||
                !program.start(sandbox, bus, session->environment(platform))) {
                ways << QStringLiteral("did not start");
            } else if (!session->waitForWindow().geometry.isValid()) {
                ways << QStringLiteral("showed no window");
            } else if (!session->close()) {
                ways << QStringLiteral("could not be asked to close");
            } else if (!program.exitedCleanly(5000, &failure)) {
                ways << failure;
            }
        }
        // Killed by now, if it had not ended: a window still shown would be taken for the
        // next run's.
        const bool windowGone = session->waitForNoWindow();
        if (!windowGone) {
            ways << QStringLiteral("left its window shown after it was killed");
        }
        if (!ways.isEmpty()) {
            failures << QStringLiteral("run %1 %2").arg(run).arg(ways.join(QStringLiteral(", ")));
        }
        if (!windowGone) {
            break;
        }
    }
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 runs failed after their close: %3")
                            .arg(failures.size())
                            .arg(qMin(run, runs))
                            .arg(failures.join(QStringLiteral("; ")))));
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
