#include "program.h"
#include "helpers.h"
#include "sandbox.h"
#include "systembus.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {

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
    environment.insert(session);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with the test, however the test ends.
    startHelper(process, QStringLiteral(NOCTURO_EXECUTABLE), arguments);
    return process.waitForStarted(waitMs);
}

bool Program::exitedCleanly(int timeoutMs)
{
    // It may have ended already, while the test waited on something else.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        // Where each of its threads waits, to tell a hang from a missed close.
        QStringList threads;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            QFile wchan(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
            comm.open(QIODevice::ReadOnly);
            wchan.open(QIODevice::ReadOnly);
            threads << QString::fromLocal8Bit(comm.readAll().trimmed() + " in " + wchan.readAll());
        }
        qWarning() << "the program is still running:" << threads;
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "the program did not end with status 0:" << process.exitStatus()
                   << process.exitCode();
        return false;
    }
    return true;
}
