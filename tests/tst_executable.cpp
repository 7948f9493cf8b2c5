#include "sandbox.h"
#include "xserver.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = 15000;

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

private:
    // What the window shows right after start-up on the given server.
    QImage idlePicture(const XServer &server);
    bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
    bool xdotool(const QStringList &arguments) { return run(QStringLiteral(XDOTOOL), arguments); }
    bool startProgram(QProcess &process, const Sandbox &sandbox, const QStringList &arguments,
                      const QProcessEnvironment &extra = {});
    bool stopProgram(QProcess &process);

    XServer xserver;
    QString display;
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

bool TestExecutable::run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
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
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(NOCTURO_EXECUTABLE), arguments);
    QByteArray id;
    if (!process.waitForStarted(waitMs) ||
        !run(QStringLiteral(XPROBE),
             {QStringLiteral("wait"), QStringLiteral("Vespareen"), QString::number(waitMs)}, &id)) {
        return false;
    }
    window = QString::fromLatin1(id);
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

bool TestExecutable::stopProgram(QProcess &process)
{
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

    Sandbox sandbox;
    const QStringList before = sandbox.contents();
    QProcess program;
    QVERIFY(startProgram(program, sandbox, arguments));
    // Replace the shown number by a typed 0, which powers off at once.
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("0")}));
    QVERIFY(sandbox.powerCalls().isEmpty());
    QVERIFY(xdotool({QStringLiteral("key"), key}));

    QTRY_COMPARE_WITH_TIMEOUT(sandbox.powerCalls(), QStringList{Sandbox::expectedPowerCommand()},
                              waitMs);
    QVERIFY(stopProgram(program));
    QCOMPARE(sandbox.powerCalls().size(), 1);
    QCOMPARE(sandbox.contents(), before);
}

void TestExecutable::closingDuringCountdown()
{
    Sandbox sandbox;
    sandbox.writeSettings("[General]\npos=@Point(40 30)\n");
    const QStringList before = sandbox.contents();

    QProcess program;
    QVERIFY(startProgram(program, sandbox, {}));
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("1")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY(stopProgram(program));

    QVERIFY(sandbox.powerCalls().isEmpty());
    QCOMPARE(sandbox.contents(), before);
}

QImage TestExecutable::idlePicture(const XServer &server)
{
    const QString previous = display;
    display = server.display();
    Sandbox sandbox;
    QProcess program;
    QImage picture;
    if (startProgram(program, sandbox, {})) {
        // Mapped is not yet painted, and focus arrives later still: wait until the window
        // shows its grey and two grabs in a row agree.
        const QString file = sandbox.path() + QStringLiteral("/window.ppm");
        QImage previousGrab;
        const bool painted = QTest::qWaitFor([&] {
            previousGrab = picture;
            return run(QStringLiteral(XPROBE), {QStringLiteral("grab"), window, file}) &&
                   picture.load(file) && picture.pixelColor(2, 2) == QColor(0x40, 0x40, 0x40) &&
                   picture == previousGrab;
        });
        if (!painted) {
            picture = QImage();
        }
        stopProgram(program);
    }
    display = previous;
    return picture.convertToFormat(QImage::Format_RGB32);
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
    qint64 difference = 0;
    int strayPixels = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const QColor a = reference.pixelColor(x, y);
            const QColor b = shrunk.pixelColor(x, y);
            const int d =
                qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            difference += d;
            strayPixels += d > 150 ? 1 : 0;
        }
    }
    const int pixels = reference.width() * reference.height();
    const double meanDifference = double(difference) / pixels / 3;
    qInfo("mean difference %.2f, %d stray pixels of %d", meanDifference, strayPixels, pixels);
    QVERIFY2(meanDifference < 6, qPrintable(QString::number(meanDifference)));
    QVERIFY2(strayPixels < pixels / 50, qPrintable(QString::number(strayPixels)));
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
    QProcessEnvironment extra;
    if (!choice.isEmpty()) {
        extra.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), choice);
        // The GL driver this loads leaks and unloads itself before exit, beyond attribution.
        extra.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }
    QProcess program;
    QVERIFY(startProgram(program, sandbox, {}, extra));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QCOMPARE(maps.readAll().contains("/xcbglintegrations/"), loaded);
    QVERIFY(stopProgram(program));
}

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
