#ifndef NOCTURO_TESTS_SANDBOX_H
#define NOCTURO_TESTS_SANDBOX_H

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A private settings directory for one test, and what the power-off stand-ins recorded
// meanwhile: the fake commands on PATH and, on Linux, logind's stand-in on the private
// system bus of this test process.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();

    QString path() const { return dir.path(); }
    QString configPath() const;
    QString settingsFile() const;
    void writeSettings(const QByteArray &content) const;
    // Every command line the fake power commands were run with and every PowerOff call to
    // logind, in order, once the events already posted have run.
    QStringList powerCalls() const;
    // Every path below the sandbox with its size and modification time, but for the
    // power-command log: what a run wrote shows as a difference.
    QStringList contents() const;

    // What the program must ask of the system at zero.
    static QString expectedPowerCall();
#ifdef Q_OS_WIN
    // The system's shutdown.exe: under the tests, the recording stand-in.
    static QString systemPowerProgram();
#endif

private:
    QTemporaryDir dir;
    int busCallsBefore = 0;
};

#endif // NOCTURO_TESTS_SANDBOX_H
