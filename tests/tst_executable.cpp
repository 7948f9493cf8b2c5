/*
 * Starts the built program in a sandbox on an X server of the test's own, sends it keys, and
 * judges it by its pictures, its power commands, its files and its exit. startProgram() comes
 * first in each test, as it finds and focuses the window that the keys, grab() and stopProgram()
 * then work on. The members display and window carry that choice from one helper to the next, so
 * only one program is driven at a time. Pictures are compared with tolerances, because scaling and
 * styles may shift single pixels.
 */
#include "sandbox.h"
#include "xserver.h"

#include <QImage>
#include <QProcess>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Limits each wait for a process, and is handed to the probe as its own limit too.
constexpr int waitMs = 15000;

// Mean difference per channel, and the pixels that differ plainly.
struct Difference
{
    double mean = 0;
    int strayPixels = 0;
};

// The area has to lie within both pictures, so callers bring them to the same size first.
Difference compare(const QImage &a, const QImage &b, const QRect &area)
{
    qint64 sum = 0;
    Difference result;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int d =
                qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
            sum += d;
            // The three channels are summed, up to 765. A pixel off by 51 in each makes 153 and is
            // a stray one; off by 50 in each it makes 150 and is not.
            result.strayPixels += d > 150 ? 1 : 0;
        }
    }
    // Divided by pixels and channels, so a picture off by 6 in each channel everywhere has a mean
    // of 6.
    result.mean = double(sum) / (area.width() * area.height()) / 3;
    return result;
}

bool hueNear(const QColor &actual, const QColor &expected)
{
    // A grey has no meaningful hue, so the pixel must first be clearly coloured. Hue is then
    // compared in degrees, leaving brightness free to vary.
    return actual.saturation() > 80 && qAbs(actual.hsvHue() - expected.hsvHue()) < 12;
}

} // namespace

// The real program on a real X server, driven as a user drives it.
class TestExecutable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void keyStartsCountdown_data();
    void keyStartsCountdown();
    void closingDuringCountdown();
    void displayScale_data();
    void displayScale();
    void glIntegration_data();
    void glIntegration();
    void desktopStyle_data();
    void desktopStyle();

private:
    // The window once it is painted and two grabs in a row agree.
    QImage grab(const Sandbox &sandbox);
    // The window with 45 typed into the minutes box, and then counting down.
    bool idleAndRunning(const QString &style, const QStringList &arguments, QImage *idle,
                        QImage *running);
    // What the window shows right after start-up on the given server.
    QImage idlePicture(const XServer &server);
    bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
    bool xdotool(const QStringList &arguments) { return run(QStringLiteral(XDOTOOL), arguments); }
    bool startProgram(QProcess &process, const Sandbox &sandbox, const QStringList &arguments,
                      const QProcessEnvironment &extra = {});
    bool stopProgram(QProcess &process);

    // Shared by the tests and started once in initTestCase(); displayScale() starts a second one
    // beside it.
    XServer xserver;
    // The server that run() and startProgram() use; idlePicture() switches it for a while.
    QString display;
    // The window's id as the probe printed it, from the latest startProgram().
    QString window;
};

void TestExecutable::initTestCase()
{
    // Without one, D-Bus clients in the program may autolaunch a bus into its home.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "the test runs on a private session bus, as programs on a desktop do");
    QVERIFY(xserver.start());
    display = xserver.display();
}

// Runs a helper to its end and succeeds only on a normal exit with code 0. It inherits the test's
// environment with DISPLAY replaced, whereas the program itself gets one built from nothing.
bool TestExecutable::run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // On a timeout the helper is still running; the process object ends it as it goes out of
    // scope.
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    // Trimmed, so that a window id printed with a line break can be passed on as an argument.
    if (output) {
        *output = process.readAllStandardOutput().trimmed();
    }
    return true;
}

bool TestExecutable::startProgram(QProcess &process, const Sandbox &sandbox,
                                  const QStringList &arguments, const QProcessEnvironment &extra)
{
    // Nothing but the fake power commands on PATH, and a home of its own.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral(NOCTURO_FAKE_BIN));
    environment.insert(QStringLiteral("HOME"), sandbox.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.configPath());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox.path());
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("FAKE_POWER_LOG"),
                       QString::fromLocal8Bit(qgetenv("FAKE_POWER_LOG")));
    // The test's private session bus, and a sanitizer build's settings, go along.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) {
        if (name == QLatin1String("DBUS_SESSION_BUS_ADDRESS") ||
            name.startsWith(QLatin1String("ASAN_")) || name.startsWith(QLatin1String("LSAN_")) ||
            name.startsWith(QLatin1String("UBSAN_"))) {
            environment.insert(name, system.value(name));
        }
    }
    // Comes last, so that a test's own value wins over an inherited one, as ASAN_OPTIONS does in
    // glIntegration().
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(NOCTURO_EXECUTABLE), arguments);
    QByteArray id;
    // If the program did not start, the probe is not run and its wait is saved.
    if (!process.waitForStarted(waitMs) ||
        !run(QStringLiteral(XPROBE),
             {QStringLiteral("wait"), QStringLiteral("Vespareen"), QString::number(waitMs)}, &id)) {
        return false;
    }
    window = QString::fromLatin1(id);
    // Keys go to the window that has the focus, so this waits until the program's window has it;
    // keys sent sooner could be lost.
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

bool TestExecutable::stopProgram(QProcess &process)
{
    // Asks the window to close rather than killing the process, so the program goes through its
    // own shutdown. A crash or an exit code other than 0 fails the test here.
    return run(QStringLiteral(XPROBE), {QStringLiteral("close"), window}) &&
           process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void TestExecutable::keyStartsCountdown_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("Return") << "Return" << QStringList();
    QTest::newRow("keypad Enter") << "KP_Enter" << QStringList();
    QTest::newRow("Space in the minutes box") << "space" << QStringList();
    QTest::newRow("extra arguments change nothing")
        << "Return" << QStringList({"--minutes", "5", "extra"});
}

void TestExecutable::keyStartsCountdown()
{
    QFETCH(QString, key);
    QFETCH(QStringList, arguments);

    // Declared before the process, so that on an early return the process is destroyed, and with
    // it ended, before its home goes.
    Sandbox sandbox;
    const QStringList before = sandbox.contents();
    QProcess program;
    QVERIFY(startProgram(program, sandbox, arguments));
    // Replace the shown number by a typed 0, which powers off at once.
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("0")}));
    // Typing alone must not power off; the key under test has to do it.
    QVERIFY(sandbox.powerCalls().isEmpty());
    QVERIFY(xdotool({QStringLiteral("key"), key}));

    QTRY_COMPARE_WITH_TIMEOUT(sandbox.powerCalls(), QStringList{Sandbox::expectedPowerCommand()},
                              waitMs);
    // Closed before the last checks, so that a second power command or a file written at shutdown
    // would be noticed.
    QVERIFY(stopProgram(program));
    QCOMPARE(sandbox.powerCalls().size(), 1);
    QCOMPARE(sandbox.contents(), before);
}

void TestExecutable::closingDuringCountdown()
{
    Sandbox sandbox;
    // Written before the listing is taken, so that the settings file is part of what must be
    // unchanged afterwards.
    sandbox.writeSettings("[General]\npos=@Point(40 30)\n");
    const QStringList before = sandbox.contents();

    QProcess program;
    QVERIFY(startProgram(program, sandbox, {}));
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    // A minute is long enough for the window to be closed before the countdown ends. A power
    // command would then come from the closing itself.
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("1")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY(stopProgram(program));

    QVERIFY(sandbox.powerCalls().isEmpty());
    QCOMPARE(sandbox.contents(), before);
}

QImage TestExecutable::grab(const Sandbox &sandbox)
{
    // Mapped is not yet painted, and focus arrives later still: wait until the window
    // shows its grey and two grabs in a row agree.
    const QString file = sandbox.path() + QStringLiteral("/window.ppm");
    QImage picture;
    QImage previousGrab;
    const bool painted = QTest::qWaitFor([&] {
        previousGrab = picture;
        // The first round cannot succeed, as the previous grab is still a null picture. While the
        // countdown runs, two grabs agree only if no tick falls between them.
        return run(QStringLiteral(XPROBE), {QStringLiteral("grab"), window, file}) &&
               picture.load(file) && picture.pixelColor(2, 2) == QColor(0x40, 0x40, 0x40) &&
               picture == previousGrab;
    });
    // Removed again, so that the test leaves no file of its own in the program's home.
    QFile::remove(file);
    return painted ? picture.convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage TestExecutable::idlePicture(const XServer &server)
{
    const QString previous = display;
    // run() and startProgram() read the member, so it is switched for this one start and put back
    // afterwards, also when the start failed.
    display = server.display();
    Sandbox sandbox;
    QProcess program;
    QImage picture;
    if (startProgram(program, sandbox, {})) {
        picture = grab(sandbox);
        stopProgram(program);
    }
    display = previous;
    // Null if the program did not start or was never painted; the callers' comparison of sizes
    // then fails.
    return picture;
}

void TestExecutable::displayScale_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("size");

    // The 281 x 118 window of 96 dpi grows by 144 / 96 = 1.5 to 421.5 x 177, where the half is
    // rounded up. At 192 dpi it doubles to 562 x 236.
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
    // Smooth scaling blurs edges, so some difference is expected. Of 281 x 118 = 33158 pixels,
    // fewer than 663 may differ plainly.
    QVERIFY2(difference.mean < 6, qPrintable(QString::number(difference.mean)));
    QVERIFY2(difference.strayPixels < pixels / 50,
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
    // Only the row that expects the plugin is skipped; that it stays out by default is checked on
    // Qt 6 too.
    if (loaded) {
        QSKIP("Qt 6 loads a GL integration only for a window that asks for GL");
    }
#endif

    Sandbox sandbox;
    QProcessEnvironment extra;
    // Left empty, the variable is missing from the program's environment altogether, even if the
    // test's own has it.
    if (!choice.isEmpty()) {
        extra.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), choice);
        // The GL driver this loads leaks and unloads itself before exit, beyond attribution.
        extra.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    QProcess program;
    QVERIFY(startProgram(program, sandbox, {}, extra));
    // Linux lists here the files mapped into the process, so a loaded plugin shows by its path. It
    // has to be read while the program runs.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QCOMPARE(maps.readAll().contains("/xcbglintegrations/"), loaded);
    QVERIFY(stopProgram(program));
}

// Fills both pictures from one run of the program. An empty style leaves QT_STYLE_OVERRIDE unset,
// which gives the reference pictures in desktopStyle().
bool TestExecutable::idleAndRunning(const QString &style, const QStringList &arguments,
                                    QImage *idle, QImage *running)
{
    Sandbox sandbox;
    QProcessEnvironment extra;
    // How a desktop hands its style to the programs of its session.
    if (!style.isEmpty()) {
        extra.insert(QStringLiteral("QT_STYLE_OVERRIDE"), style);
    }
    QProcess program;
    if (!startProgram(program, sandbox, arguments, extra) ||
        !xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}) ||
        !xdotool({QStringLiteral("type"), QStringLiteral("45")})) {
        return false;
    }
    *idle = grab(sandbox);
    if (!xdotool({QStringLiteral("key"), QStringLiteral("Return")})) {
        return false;
    }
    *running = grab(sandbox);
    // Also fails if a grab timed out and left a null picture, or if anything powered off although
    // 45 minutes were set.
    return stopProgram(program) && sandbox.powerCalls().isEmpty() && !idle->isNull() &&
           !running->isNull();
}

void TestExecutable::desktopStyle_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("arguments");
    // Whether the style has to be installed for Qt 6 as well; where it need not be, its absence
    // skips the row instead of failing it.
    QTest::addColumn<bool>("onQt6");
    // True where the window must look as it does without a desktop style, false where the style
    // has to show.
    QTest::addColumn<bool>("asUnderFusion");

    QTest::newRow("Fusion") << "fusion" << QStringList() << true << true;
    QTest::newRow("Windows") << "windows" << QStringList() << true << true;
    QTest::newRow("Kvantum") << "kvantum" << QStringList() << false << true;
    QTest::newRow("Breeze, KDE's") << "breeze" << QStringList() << false << true;
    QTest::newRow("Adwaita-qt, GNOME's") << "adwaita" << QStringList() << true << true;
    // The two sources name different styles here, so the picture tells which one won.
    QTest::newRow("-style on the command line is the user's choice")
        << "fusion" << QStringList({"-style", "windows"}) << true << false;
}

void TestExecutable::desktopStyle()
{
    QFETCH(QString, style);
    QFETCH(QStringList, arguments);
    QFETCH(bool, onQt6);
    QFETCH(bool, asUnderFusion);

    // The style that should take effect: "windows" in the row with arguments, the desktop's style
    // otherwise.
    const QString named = arguments.isEmpty() ? style : arguments.last();
    // Qt falls back to another style when it cannot find the one named, so without this check a
    // row could pass with nothing tested.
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
    QVERIFY(idleAndRunning(style, arguments, &idle, &running));
    // compare() reads both pictures over one area, so unequal sizes have to stop the test first.
    QCOMPARE(idle.size(), idleReference.size());
    QCOMPARE(running.size(), runningReference.size());

    const Difference idleDifference = compare(idle, idleReference, idle.rect());
    if (!asUnderFusion) {
        // The opposite demand: the windows must differ plainly, or the user's choice was ignored.
        QVERIFY2(idleDifference.strayPixels > 50,
                 "the style named on the command line changes nothing");
        return;
    }
    // The countdown ticks, so the running pictures are compared below it only.
    const QRect buttonArea(0, running.height() / 2, running.width(), running.height() / 2);
    const Difference runningDifference = compare(running, runningReference, buttonArea);
    qInfo("idle %.2f, %d stray; running %.2f, %d stray", idleDifference.mean,
          idleDifference.strayPixels, runningDifference.mean, runningDifference.strayPixels);
    QVERIFY2(idleDifference.mean < 1 && idleDifference.strayPixels < 20,
             "the idle window differs from the one under Fusion");
    QVERIFY2(runningDifference.mean < 1 && runningDifference.strayPixels < 20,
             "the running window differs from the one under Fusion");

    // The typed digits, right-aligned between the drop-down and the caret, stand whole
    // and light on the grey box, with grey above their tops.
    const QColor white(0xed, 0xf2, 0xf4);
    // Start values that any hit replaces. If no light pixel is found, bottom - top is negative and
    // the check below fails.
    int top = idle.height(), bottom = -1, topColumn = 0;
    for (int y = 0; y < idle.height() / 2 + 10; ++y) {
        // In a picture of 281 x 118 the search covers columns 46 to 139 and rows 0 to 68.
        for (int x = idle.width() / 6; x < idle.width() / 2; ++x) {
            const QColor pixel = idle.pixelColor(x, y);
            // The digits' colour has a lightness of about 240, so pixels above roughly 210 count;
            // the box's grey, at 64, is far off.
            if (qAbs(pixel.lightness() - white.lightness()) < 30) {
                if (y < top) {
                    top = y;
                    topColumn = x;
                }
                bottom = qMax(bottom, y);
            }
        }
    }
    // Digits cut off at the top or bottom would span too few rows. Requiring top to be above 8
    // also keeps the pixel read below inside the picture.
    QVERIFY2(bottom - top > 15 && top > 8,
             qPrintable(QStringLiteral("digit rows %1 to %2").arg(top).arg(bottom)));
    // Three pixels above the topmost light one, past the softened edge, the box must show its
    // plain grey again.
    QCOMPARE(idle.pixelColor(topColumn, top - 3), QColor(0x40, 0x40, 0x40));
    // For 281 x 118 this is the point (70, 104), which must be green while idle and red while
    // running.
    const QPoint buttonCentre(idle.width() / 4, idle.height() - 14);
    QVERIFY2(hueNear(idle.pixelColor(buttonCentre), QColor(0x24, 0xe8, 0x95)),
             qPrintable(idle.pixelColor(buttonCentre).name()));
    QVERIFY2(hueNear(running.pixelColor(buttonCentre), QColor(0xd6, 0x34, 0x29)),
             qPrintable(running.pixelColor(buttonCentre).name()));
}

// The test process opens no window of its own, so it needs no display; only the programs it starts
// do.
QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
