#ifndef NOCTURO_TESTS_SANDBOX_H
#define NOCTURO_TESTS_SANDBOX_H

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A private settings directory and power-command log for one test.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();

    QString path() const { return dir.path(); }
    QString configPath() const;
    QString settingsFile() const;
    void writeSettings(const QByteArray &content) const;
    // Every command line the fake power commands were called with, in order.
    QStringList powerCalls() const;
    // Every path below the sandbox with its size and modification time, but for the
    // power-command log: what a run wrote shows as a difference.
    QStringList contents() const;

    // The command line the program must hand to the system at zero.
    static QString expectedPowerCommand();
#ifdef Q_OS_WIN
    // The system's shutdown.exe: under the tests, the recording stand-in.
    static QString systemPowerProgram();
#endif

private:
    QTemporaryDir dir;
};

#endif // NOCTURO_TESTS_SANDBOX_H
