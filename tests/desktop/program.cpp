/*
 * Runs the tested program as a child process in an environment built from nothing, and later
 * judges how it ended. A start first refuses any setup that could reach another system bus, then
 * layers the variables, allows core dumps for the child alone and keeps its id. The exit check
 * depends on that id and on the working directory: it reads the threads of a hung program from
 * /proc, and after a crash it looks for a core in that directory and has gdb turn it into a
 * backtrace.
 */
#include "program.h"
#include "helpers.h"
#include "sandbox.h"
#include "systembus.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cstring>
#include <sys/resource.h>

namespace {

// Bounds only the wait for the program to come up; how long it may take to end is the caller's
// timeoutMs.
constexpr int waitMs = 15000;

} // namespace

Program::~Program()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool Program::start(const Sandbox &sandbox, const SystemBus &systemBus,
                    const QProcessEnvironment &session, const QStringList &arguments,
                    const QProcessEnvironment &extra)
{
    // logind on any other bus, the machine's own above all, would power it off.
    if (systemBus.address().isEmpty() || extra.contains(QStringLiteral("PATH")) ||
        extra.contains(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")) ||
        session.contains(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"))) {
        qWarning("refusing to start the program without a system bus that the test started");
        return false;
    }
    // Begins empty, so a variable of the test's own environment reaches the program only if it is
    // inserted below.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral(NOCTURO_FAKE_BIN));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    environment.insert(QStringLiteral("HOME"), sandbox.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.configPath());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox.path());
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
    // Later inserts replace earlier ones of the same name: session overrides the values above, and
    // extra overrides both.
    environment.insert(session);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Where the kernel writes cores by a plain name, a crash leaves one in the sandbox.
    workingDirectory = sandbox.path();
    process.setWorkingDirectory(workingDirectory);
    // A child inherits its limits when it is forked, so the soft limit is raised to the hard one
    // before the start and put back right after, leaving the test itself as it was. A hard limit
    // of 0 still allows no core.
    rlimit saved{};
    getrlimit(RLIMIT_CORE, &saved);
    rlimit core = saved;
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    // Ends with the test, however the test ends.
    startHelper(process, QStringLiteral(NOCTURO_EXECUTABLE), arguments);
    setrlimit(RLIMIT_CORE, &saved);
    if (!process.waitForStarted(waitMs)) {
        return false;
    }
    // Copied because QProcess gives 0 once the process has ended, while the crash report still
    // needs the id.
    pid = process.processId();
    return true;
}

// Means something only after start() returned true. A program that outlasts the timeout is left
// running, for the destructor to kill.
bool Program::exitedCleanly(int timeoutMs, QString *failure)
{
    const auto fail = [&](const QString &text) {
        if (failure) {
            *failure = text;
        }
        return false;
    };
    // It may have ended already, while the test waited on something else.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        // Where each of its threads waits, to tell a hang from a missed close.
        QStringList threads;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            QFile wchan(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
            comm.open(QIODevice::ReadOnly);
            wchan.open(QIODevice::ReadOnly);
            threads << QString::fromLocal8Bit(comm.readAll().trimmed() + " in " + wchan.readAll());
        }
        qWarning() << "the program is still running:" << threads;
        return fail(QStringLiteral("did not end within %1 s").arg(timeoutMs / 1000.0));
    }
    // Comes before the check of the status, since a crash puts the signal in the exit code: a
    // segmentation fault would otherwise read as "ended with status 11".
    if (process.exitStatus() == QProcess::CrashExit) {
        // QProcess gives a signal's number as the exit code.
        const int signal = process.exitCode();
        qWarning().noquote() << "the program was ended by signal" << signal << crashReport();
        return fail(QStringLiteral("ended at once, by signal %1 (%2)")
                        .arg(signal)
                        .arg(QString::fromLocal8Bit(strsignal(signal))));
    }
    if (process.exitCode() != 0) {
        qWarning() << "the program ended with status" << process.exitCode();
        return fail(QStringLiteral("ended with status %1").arg(process.exitCode()));
    }
    return true;
}

QString Program::crashReport() const
{
    QFile patternFile(QStringLiteral("/proc/sys/kernel/core_pattern"));
    patternFile.open(QIODevice::ReadOnly);
    const QString pattern = QString::fromLocal8Bit(patternFile.readAll().trimmed());
    // A leading bar means the kernel pipes cores to a program, so none is in the sandbox. From
    // "|/usr/bin/handler %P %s" the report names /usr/bin/handler.
    if (pattern.startsWith(QLatin1Char('|'))) {
        return QStringLiteral("\nits core went to %1 (for systemd's: coredumpctl gdb %2)")
            .arg(pattern.mid(1).section(QLatin1Char(' '), 0, 0))
            .arg(pid);
    }
    const QStringList cores =
        QDir(workingDirectory).entryList({QStringLiteral("core*")}, QDir::Files);
    if (cores.isEmpty()) {
        return QStringLiteral("\nit left no core in %1 (core_pattern: %2)")
            .arg(workingDirectory, pattern);
    }
    const QString core = QDir(workingDirectory).filePath(cores.first());
    QString report = QStringLiteral("\nits core: %1").arg(core);
    if (QString::fromLatin1(GDB).isEmpty()) {
        return report;
    }
    QProcess gdb;
    gdb.start(QStringLiteral(GDB),
              {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
               QStringLiteral("thread apply all bt"), QStringLiteral(NOCTURO_EXECUTABLE), core});
    // Whatever gdb has printed after two minutes at most is used, even if it has not finished.
    gdb.waitForFinished(120000);
    const QStringList lines =
        QString::fromLocal8Bit(gdb.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Keeps the thread headings and the numbered stack frames, such as "#0 ...", and drops
        // gdb's other output.
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("Thread "))) {
            report += QLatin1Char('\n') + line;
        }
    }
    return report;
}
