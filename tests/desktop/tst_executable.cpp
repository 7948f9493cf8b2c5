#include "helpers.h"
#include "picture.h"
#include "program.h"
#include "sandbox.h"
#include "systembus.h"
#include "xserver.h"

#include <QFile>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

// Long enough for a slow machine, and for a 1-minute countdown to end.
constexpr int waitMs = 15000;
constexpr int countdownMs = 75000;
// A few of the minutes box's caret's blinks; a key's effect changes more than the caret
// alone can.
constexpr int caretBlinksMs = 3000;

} // namespace

Q_DECLARE_METATYPE(SystemBus::Contents)

// The real program on a real X server, in what only X11 has: a stored position, the
// display's dpi, GL integration, the clipboard manager, and the styles that desktops hand
// out.
class TestExecutable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refusedWithoutItsOwnSystemBus();
    void powerOffFails_data();
    void powerOffFails();
    void drawnWhileTheCallWaits_data();
    void drawnWhileTheCallWaits();
    void inputWaitsForTheAnswer_data();
    void inputWaitsForTheAnswer();
    void busThatComesAfterAZero();
    void storedPosition_data();
    void storedPosition();
    void displayScale_data();
    void displayScale();
    void glIntegration_data();
    void glIntegration();
    void noImageFormatPlugin();
    void clipboardKeptAfterClose();
    void desktopStyle_data();
    void desktopStyle();

private:
    // Starts the program on the given server, and waits for its window.
    bool start(Program &program, const Sandbox &sandbox, const SystemBus &bus,
               const QStringList &arguments = {}, const QProcessEnvironment &extra = {},
               XServer *server = nullptr);
    // With logind's stand-in answering PowerOff only after 3 s.
    bool startWithSlowLogind(Program &program, const Sandbox &sandbox, SystemBus &bus);
    bool stop(Program &program);
    // Replaces the minutes box's text, then presses each key.
    bool enter(const QString &minutes, const QStringList &keys = {});
    bool press(const QString &key) { return xserver.keys({key}); }
    bool clickButton(const QImage &picture);
    // Waits until the window shows the minutes box as in that picture of it.
    bool showsMinutesBox(const QImage &idle);
    // The window at zero after a call that logind took, made once.
    QImage atZero();
    // What the window shows right after start-up on the given server.
    QImage idlePicture(XServer &server);
    // The window with 45 typed into the minutes box, and then counting down. Given a
    // picture to look like, the idle one is taken when it does, if it comes to: the caret
    // blinks, and a picture taken at once may catch it in either phase.
    bool idleAndRunning(const QString &style, const QStringList &arguments, QImage *idle,
                        QImage *running, const QImage &like = QImage());

    XServer xserver;
    QImage zeroPicture;
};

void TestExecutable::initTestCase()
{
    // Without one, D-Bus clients in the program may autolaunch a bus into its home.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "the test runs on a private session bus, as programs on a desktop do");
    QVERIFY(xserver.start());
}

void TestExecutable::refusedWithoutItsOwnSystemBus()
{
    Sandbox sandbox;
    const char *refusal =
        "refusing to start the program without a system bus that the test started";
    SystemBus notStarted;
    Program program;
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QVERIFY(!program.start(sandbox, notStarted, xserver.environment()));

    // Nor may anything the test adds point it elsewhere, at the machine's own bus above all.
    SystemBus bus;
    QVERIFY(bus.start());
    QProcessEnvironment elsewhere;
    elsewhere.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/run/dbus/system_bus_socket"));
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QVERIFY(!program.start(sandbox, bus, xserver.environment(), {}, elsewhere));
    QTest::ignoreMessage(QtWarningMsg, refusal);
    QVERIFY(!program.start(sandbox, bus, elsewhere));
    QCOMPARE(program.processId(), 0);
}

bool TestExecutable::start(Program &program, const Sandbox &sandbox, const SystemBus &bus,
                           const QStringList &arguments, const QProcessEnvironment &extra,
                           XServer *server)
{
    XServer &on = server ? *server : xserver;
    return program.start(sandbox, bus, on.environment(), arguments, extra) &&
           on.waitForWindow().geometry.isValid();
}

bool TestExecutable::startWithSlowLogind(Program &program, const Sandbox &sandbox, SystemBus &bus)
{
    // As while a password prompt is up: logind answers late.
    return bus.start() && bus.setPowerOff(QStringLiteral("time.sleep(3)")) &&
           start(program, sandbox, bus);
}

bool TestExecutable::stop(Program &program)
{
    return xserver.close() && program.exitedCleanly();
}

bool TestExecutable::enter(const QString &minutes, const QStringList &keys)
{
    // Each key waits until the window shows it: on a loaded machine a picture taken at once
    // can catch the box half typed.
    QStringList sequence = {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")};
    for (const QChar digit : minutes) {
        sequence << QString(digit);
    }
    for (const QString &key : qAsConst(sequence)) {
        const QImage before = xserver.grab();
        const auto shown = [&] {
            const QImage now = xserver.grab();
            return now.size() == before.size() &&
                   compare(now, before, now.rect()).strayPixels > caretAllowance(now);
        };
        if (!xserver.keys({key}) || !QTest::qWaitFor(shown, waitMs)) {
            qWarning() << "the window did not show the key" << key;
            return false;
        }
    }
    return keys.isEmpty() || xserver.keys(keys);
}

QImage TestExecutable::atZero()
{
    if (zeroPicture.isNull()) {
        Sandbox sandbox;
        SystemBus bus;
        Program program;
        if (bus.start() && start(program, sandbox, bus) &&
            enter(QStringLiteral("0"), {QStringLiteral("Return")}) &&
            QTest::qWaitFor([&] { return bus.powerOffAnswers() == 1; }, waitMs)) {
            zeroPicture = xserver.grab();
        }
        stop(program);
    }
    return zeroPicture;
}

void TestExecutable::powerOffFails_data()
{
    QTest::addColumn<SystemBus::Contents>("contents");
    QTest::addColumn<QString>("error");

    QTest::newRow("no system bus at all") << SystemBus::Contents::NoBus << QString();
    QTest::newRow("a system bus without logind") << SystemBus::Contents::NoLogind << QString();
    QTest::newRow("logind denies access")
        << SystemBus::Contents::Logind << "org.freedesktop.DBus.Error.AccessDenied";
    QTest::newRow("logind wants interactive authorization, which no agent gives")
        << SystemBus::Contents::Logind
        << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
}

void TestExecutable::powerOffFails()
{
    QFETCH(SystemBus::Contents, contents);
    QFETCH(QString, error);

    const QImage zero = atZero();
    QVERIFY(!zero.isNull());
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(contents));
    if (!error.isEmpty()) {
        QVERIFY(bus.setPowerOff(
            QStringLiteral("raise dbus.exceptions.DBusException('refused', name='%1')")
                .arg(error)));
    }
    const bool observed = contents != SystemBus::Contents::NoBus;

    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("0")));
    const QImage idle = xserver.grab();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(press(QStringLiteral("Return")));
        if (observed) {
            // The call went out, and its error came back.
            QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAttempts(), attempt, waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), attempt, waitMs);
        }
        QVERIFY2(QTest::qWaitFor([&] { return looksAlike(xserver.grab(), zero, Quiet); }, waitMs),
                 "the window does not show zero as after a call that logind took");
        // Still answering: Stop brings the minutes box back, and the green Start.
        QVERIFY(press(QStringLiteral("Return")));
        QVERIFY2(showsMinutesBox(idle), "Stop did not bring the minutes box back");
        const QImage stopped = xserver.grab();
        QVERIFY(hueNear(stopped.pixelColor(buttonCentre(stopped)), startGreen));
    }
    QVERIFY(stop(program));
    if (observed) {
        QCOMPARE(bus.powerOffAttempts(), 2);
    }
    QCOMPARE(bus.powerOffCalls().size(), error.isEmpty() ? 0 : 2);
    QCOMPARE(sandbox.powerCalls(), QStringList());
}

void TestExecutable::drawnWhileTheCallWaits_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("a start from 0") << "0" << QStringList{"Return"};
    QTest::newRow("a 1-minute countdown, stopped and started again")
        << "1" << QStringList{"Return", "Return", "Return"};
}

void TestExecutable::drawnWhileTheCallWaits()
{
    QFETCH(QString, minutes);
    QFETCH(QStringList, keys);

    const QImage zero = atZero();
    QVERIFY(!zero.isNull());
    Sandbox sandbox;
    SystemBus bus;
    Program program;
    QVERIFY(startWithSlowLogind(program, sandbox, bus));
    QVERIFY(enter(minutes, keys));

    // The stand-in logs the call as it arrives, before it waits.
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffCalls().size(), 1, countdownMs);
    const QImage waiting = xserver.grab();
    QVERIFY2(bus.powerOffAnswers() == 0, "the picture came too late: the call had returned");
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);
    const QImage after = xserver.grab();
    QVERIFY(looksAlike(waiting, after));
    QVERIFY(looksAlike(after, zero));

    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()});
}

bool TestExecutable::clickButton(const QImage &picture)
{
    return xserver.click(buttonCentre(picture));
}

bool TestExecutable::showsMinutesBox(const QImage &idle)
{
    const QRect box(0, 0, idle.width(), idle.height() / 2);
    return QTest::qWaitFor([&] { return looksAlike(xserver.grab(), idle, box, Quiet); }, waitMs);
}

void TestExecutable::inputWaitsForTheAnswer_data()
{
    QTest::addColumn<QString>("input");

    QTest::newRow("Return, which stops once logind has answered") << "Return";
    QTest::newRow("a click on Stop, which stops once logind has answered") << "click";
    QTest::newRow("closing the window, which closes once logind has answered") << "close";
}

void TestExecutable::inputWaitsForTheAnswer()
{
    QFETCH(QString, input);

    const QImage zero = atZero();
    QVERIFY(!zero.isNull());
    Sandbox sandbox;
    SystemBus bus;
    Program program;
    QVERIFY(startWithSlowLogind(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("0")));
    const QImage idle = xserver.grab();
    QVERIFY(press(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffCalls().size(), 1, waitMs);

    // Taken while logind has not answered, a Stop would tell the user that the power-off
    // was cancelled while it goes ahead: the window shows zero until the answer.
    if (input == QLatin1String("click")) {
        QVERIFY(clickButton(idle));
    } else if (input == QLatin1String("close")) {
        QVERIFY(xserver.close());
    } else {
        QVERIFY(press(input));
    }
    const QImage waiting = xserver.grab();
    QVERIFY2(bus.powerOffAnswers() == 0, "the picture came too late: the call had returned");
    QVERIFY(looksAlike(waiting, zero));
    QCOMPARE(bus.powerOffAttempts(), 1);

    // Then the input is handled as it came.
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);
    if (input == QLatin1String("close")) {
        QVERIFY(program.exitedCleanly());
    } else {
        QVERIFY2(showsMinutesBox(idle), "the Stop given during the call was lost");
        QVERIFY(stop(program));
    }
    QCOMPARE(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()});
}

void TestExecutable::busThatComesAfterAZero()
{
    const QImage zero = atZero();
    QVERIFY(!zero.isNull());
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NotYet));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("0")));
    const QImage idle = xserver.grab();
    QVERIFY(press(QStringLiteral("Return")));
    QVERIFY2(QTest::qWaitFor([&] { return looksAlike(xserver.grab(), zero, Quiet); }, waitMs),
             "the window does not show zero");
    // The Stop is handled only once the call that found no bus has given up.
    QVERIFY(press(QStringLiteral("Return")));
    QVERIFY(showsMinutesBox(idle));

    // A bus that has come since is found at the next zero.
    QVERIFY(bus.start());
    QVERIFY(press(QStringLiteral("Return")));
    QTRY_COMPARE_WITH_TIMEOUT(bus.powerOffAnswers(), 1, waitMs);
    QVERIFY(stop(program));
    QCOMPARE(bus.powerOffCalls(), QStringList{SystemBus::expectedPowerOffCall()});
    QCOMPARE(bus.powerOffAttempts(), 1);
}

QImage TestExecutable::idlePicture(XServer &server)
{
    Sandbox sandbox;
    SystemBus bus;
    Program program;
    QImage picture;
    if (bus.start(SystemBus::Contents::NoBus) && start(program, sandbox, bus, {}, {}, &server)) {
        picture = server.grab();
        server.close();
        program.exitedCleanly();
    }
    return picture;
}

void TestExecutable::storedPosition_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QPoint>("at");

    // With no window manager to frame it, the window is its frame.
    QTest::newRow("96 dpi, the pixels it names") << 96 << QPoint(100, 200);
    QTest::newRow("100 dpi, scaled from 1/96 inch") << 100 << QPoint(104, 208);
}

void TestExecutable::storedPosition()
{
    QFETCH(int, dpi);
    QFETCH(QPoint, at);

    XServer scaled;
    XServer *server = &xserver;
    if (dpi != 96) {
        QVERIFY(scaled.start(dpi));
        server = &scaled;
    }
    Sandbox sandbox;
    // As the README gives it.
    sandbox.writeSettings("[General]\npos=@Point(100 200)\n");
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus, {}, {}, server));
    QCOMPARE(server->window().geometry.topLeft(), at);
    QVERIFY(server->close());
    QVERIFY(program.exitedCleanly());
}

void TestExecutable::displayScale_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("size");

    QTest::newRow("144 dpi, a 150 % desktop") << 144 << QSize(422, 177);
    QTest::newRow("192 dpi, a 200 % desktop") << 192 << QSize(562, 236);
}

void TestExecutable::displayScale()
{
    QFETCH(int, dpi);
    QFETCH(QSize, size);

    // The shared server runs at 96 dpi.
    const QImage reference = idlePicture(xserver);
    QCOMPARE(reference.size(), QSize(281, 118));

    XServer scaled;
    QVERIFY(scaled.start(dpi));
    const QImage picture = idlePicture(scaled);
    QCOMPARE(picture.size(), size);

    // Scaled back down, the picture is the 96-dpi one: nothing cut off, nothing moved.
    const QImage shrunk =
        picture.scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Difference difference = compare(reference, shrunk, reference.rect());
    const int pixels = reference.width() * reference.height();
    qInfo("mean difference %.2f, %d stray pixels of %d", difference.mean, difference.strayPixels,
          pixels);
    QVERIFY2(difference.mean < 6, qPrintable(QString::number(difference.mean)));
    // Each picture is taken as it comes, so the caret may be shown in one and not the other.
    QVERIFY2(difference.strayPixels < pixels / 50 + caretAllowance(reference),
             qPrintable(QString::number(difference.strayPixels)));
}

void TestExecutable::glIntegration_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("left to the program, it stays out") << QString() << false;
    QTest::newRow("chosen in the environment, it is kept") << "xcb_glx" << true;
}

void TestExecutable::glIntegration()
{
    QFETCH(QString, choice);
    QFETCH(bool, loaded);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (loaded) {
        QSKIP("Qt 6 loads a GL integration only for a window that asks for GL");
    }
#endif

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    QProcessEnvironment extra;
    if (!choice.isEmpty()) {
        extra.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), choice);
        // The GL driver this loads leaks and unloads itself before exit, beyond attribution.
        extra.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    Program program;
    QVERIFY(start(program, sandbox, bus, {}, extra));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QCOMPARE(maps.readAll().contains("/xcbglintegrations/"), loaded);
    QVERIFY(stop(program));
}

void TestExecutable::noImageFormatPlugin()
{
    // Its pictures are PNG, which the toolkit decodes itself. A plugin loaded only to be
    // asked whether it reads them costs memory and start-up on a desktop that has many.
    if (installedImageFormatPlugins().isEmpty()) {
        NOCTURO_MISSING("no image-format plugin is installed, so none could be loaded: "
                        "scripts/install-deps test installs a desktop's");
    }
    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    // The style sheet, and with it the arrow's picture, is applied anew at Start and Stop;
    // by then the window icon has been set too.
    QVERIFY(enter(QStringLiteral("99")));
    const QImage idle = xserver.grab();
    QVERIFY(press(QStringLiteral("Return")));
    QVERIFY(QTest::qWaitFor([&] { return !looksAlike(xserver.grab(), idle, Quiet); }, waitMs));
    QVERIFY(press(QStringLiteral("Return")));
    QVERIFY(showsMinutesBox(idle));

    const QStringList plugins = mappedImageFormatPlugins(program.processId());
    QVERIFY2(plugins.isEmpty(), qPrintable(plugins.join(QStringLiteral(", "))));
    QVERIFY(stop(program));
}

void TestExecutable::clipboardKeptAfterClose()
{
    // The desktop's clipboard manager takes what the program copied as it ends.
    QProcess manager;
    manager.setProcessEnvironment(xserver.environment());
    startHelper(manager, QStringLiteral(XPROBE), {QStringLiteral("clipboard-manager")});
    const auto endManager = qScopeGuard([&] { stopHelper(manager); });
    QVERIFY(manager.waitForReadyRead(waitMs));
    QCOMPARE(manager.readLine(), QByteArray("ready\n"));

    Sandbox sandbox;
    SystemBus bus;
    QVERIFY(bus.start(SystemBus::Contents::NoBus));
    Program program;
    QVERIFY(start(program, sandbox, bus));
    QVERIFY(enter(QStringLiteral("45"), {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}));
    QByteArray pasted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return runHelper(QStringLiteral(XPROBE), {QStringLiteral("paste")},
                             xserver.environment(), &pasted) &&
                   pasted == "45\n";
        },
        waitMs));
    QVERIFY(stop(program));

    QVERIFY(runHelper(QStringLiteral(XPROBE), {QStringLiteral("paste")}, xserver.environment(),
                      &pasted));
    QCOMPARE(pasted, QByteArray("45\n"));
}

bool TestExecutable::idleAndRunning(const QString &style, const QStringList &arguments,
                                    QImage *idle, QImage *running, const QImage &like)
{
    Sandbox sandbox;
    SystemBus bus;
    QProcessEnvironment extra;
    // How a desktop hands its style to the programs of its session.
    if (!style.isEmpty()) {
        extra.insert(QStringLiteral("QT_STYLE_OVERRIDE"), style);
    }
    Program program;
    if (!bus.start() || !start(program, sandbox, bus, arguments, extra) ||
        !enter(QStringLiteral("45"))) {
        return false;
    }
    *idle = xserver.grab();
    if (!like.isNull()) {
        // If it never does, the comparison that follows says how the two differ.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                *idle = xserver.grab();
                return looksAlike(*idle, like, Quiet);
            },
            caretBlinksMs));
    }
    // Pictured once the window has changed, not while the start may still be drawing.
    if (!press(QStringLiteral("Return")) ||
        !QTest::qWaitFor([&] { return !looksAlike(xserver.grab(), *idle, Quiet); }, waitMs)) {
        return false;
    }
    *running = xserver.grab();
    return stop(program) && bus.powerOffAttempts() == 0 && !idle->isNull() && !running->isNull();
}

void TestExecutable::desktopStyle_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("onQt6");
    QTest::addColumn<bool>("asUnderFusion");

    QTest::newRow("Fusion") << "fusion" << QStringList() << true << true;
    QTest::newRow("Windows") << "windows" << QStringList() << true << true;
    QTest::newRow("Kvantum") << "kvantum" << QStringList() << false << true;
    QTest::newRow("Breeze, KDE's") << "breeze" << QStringList() << false << true;
    QTest::newRow("Adwaita-qt, GNOME's") << "adwaita" << QStringList() << true << true;
    QTest::newRow("-style on the command line is the user's choice")
        << "fusion" << QStringList({"-style", "windows"}) << true << false;
}

void TestExecutable::desktopStyle()
{
    QFETCH(QString, style);
    QFETCH(QStringList, arguments);
    QFETCH(bool, onQt6);
    QFETCH(bool, asUnderFusion);

    const QString named = arguments.isEmpty() ? style : arguments.last();
    if (!QStyleFactory::keys().contains(named, Qt::CaseInsensitive)) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        if (!onQt6) {
            QSKIP("Debian has this style for Qt 5 only");
        }
#endif
        QFAIL("style not installed: scripts/install-deps test installs it");
    }

    // What the program shows when no desktop hands it a style.
    QImage idleReference, runningReference;
    QVERIFY(idleAndRunning({}, {}, &idleReference, &runningReference));
    QImage idle, running;
    QVERIFY(idleAndRunning(style, arguments, &idle, &running, idleReference));
    QCOMPARE(idle.size(), idleReference.size());
    QCOMPARE(running.size(), runningReference.size());

    if (!asUnderFusion) {
        QVERIFY2(compare(idle, idleReference, idle.rect()).strayPixels > 50,
                 "the style named on the command line changes nothing");
        return;
    }
    // The countdown ticks, so the running pictures are compared below it only.
    const QRect buttonArea(0, running.height() / 2, running.width(), running.height() / 2);
    QVERIFY2(looksAlike(idle, idleReference), "the idle window differs from the one under Fusion");
    QVERIFY2(looksAlike(running, runningReference, buttonArea),
             "the running window differs from the one under Fusion");

    // The typed digits, right-aligned between the drop-down and the caret, stand whole
    // and light on the grey box, with grey above their tops.
    const QColor white(0xed, 0xf2, 0xf4);
    int top = idle.height(), bottom = -1, topColumn = 0;
    for (int y = 0; y < idle.height() / 2 + 10; ++y) {
        for (int x = idle.width() / 6; x < idle.width() / 2; ++x) {
            const QColor pixel = idle.pixelColor(x, y);
            if (qAbs(pixel.lightness() - white.lightness()) < 30) {
                if (y < top) {
                    top = y;
                    topColumn = x;
                }
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY2(bottom - top > 15 && top > 8,
             qPrintable(QStringLiteral("digit rows %1 to %2").arg(top).arg(bottom)));
    QCOMPARE(idle.pixelColor(topColumn, top - 3), QColor(0x40, 0x40, 0x40));
    const QColor idleButton = idle.pixelColor(buttonCentre(idle));
    QVERIFY2(hueNear(idleButton, startGreen), qPrintable(idleButton.name()));
    const QColor runningButton = running.pixelColor(buttonCentre(running));
    QVERIFY2(hueNear(runningButton, stopRed), qPrintable(runningButton.name()));
}

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
