#ifndef NOCTURO_TESTS_PROGRAM_H
#define NOCTURO_TESTS_PROGRAM_H

#include <QProcess>
#include <QStringList>

class Sandbox;
class SystemBus;

// The real program, started as a desktop session starts it but with nothing of the
// machine's own: a home of its own, only the fake commands on PATH, the test's session
// bus, and a system bus that the test started itself.
class Program
{
public:
    Program() = default;
    ~Program();

    // session: how to reach the display (DISPLAY or WAYLAND_DISPLAY) and the platform;
    // extra: what the test adds, which may not change PATH or the system bus.
    bool start(const Sandbox &sandbox, const SystemBus &systemBus,
               const QProcessEnvironment &session, const QStringList &arguments = {},
               const QProcessEnvironment &extra = {});
    // Once its window is closed: whether it ended by itself, with status 0, within timeoutMs.
    // Where it did not, failure says how it ended instead: not at all, by a signal (with its
    // core's backtrace where it left one), or with another status.
    bool exitedCleanly(int timeoutMs = 15000, QString *failure = nullptr);
    // The id it started with, kept once it has ended; 0 where it never started.
    qint64 processId() const { return pid; }

private:
    QString crashReport() const;

    QProcess process;
    QString workingDirectory;
    qint64 pid = 0;
};

#endif // NOCTURO_TESTS_PROGRAM_H
