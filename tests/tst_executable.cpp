#include "sandbox.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = 15000;

QStringList tree(const QString &dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

} // namespace

// The real program on a real X server, driven as a user drives it.
class TestExecutable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keyStartsCountdown_data();
    void keyStartsCountdown();
    void closingDuringCountdown();

private:
    bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
    bool xdotool(const QStringList &arguments) { return run(QStringLiteral(XDOTOOL), arguments); }
    bool startProgram(QProcess &process, const Sandbox &sandbox, const QStringList &arguments);
    bool stopProgram(QProcess &process);

    QProcess xvfb;
    QString display;
    QString window;
};

void TestExecutable::initTestCase()
{
    xvfb.start(QStringLiteral(XVFB),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    QVERIFY2(xvfb.waitForStarted(waitMs), qPrintable(xvfb.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), waitMs);
    display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
}

void TestExecutable::cleanupTestCase()
{
    xvfb.terminate();
    xvfb.waitForFinished(waitMs);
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
                                  const QStringList &arguments)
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
    // A sanitizer build's settings go along.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) {
        if (name.startsWith(QLatin1String("ASAN_")) || name.startsWith(QLatin1String("LSAN_")) ||
            name.startsWith(QLatin1String("UBSAN_"))) {
            environment.insert(name, system.value(name));
        }
    }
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
}

void TestExecutable::closingDuringCountdown()
{
    Sandbox sandbox;
    sandbox.writeSettings("[General]\npos=@Point(40 30)\n");
    const QStringList before = tree(sandbox.path());

    QProcess program;
    QVERIFY(startProgram(program, sandbox, {}));
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("1")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY(stopProgram(program));

    QVERIFY(sandbox.powerCalls().isEmpty());
    QCOMPARE(tree(sandbox.path()), before);
}

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
