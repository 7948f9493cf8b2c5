#ifndef NOCTURO_TESTS_SYSTEMBUS_H
#define NOCTURO_TESTS_SYSTEMBUS_H

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A private system bus for one test, never the machine's own: with python-dbusmock's
// logind stand-in on it, without it, or no bus at all. A monitor on the bus sees every
// call that crosses it, with its flags, which logind's stand-in does not record.
class SystemBus
{
public:
    // NotYet: an address where no bus listens until start() is called again.
    enum class Contents { Logind, NoLogind, NoBus, NotYet };

    SystemBus() = default;
    ~SystemBus();
    SystemBus(const SystemBus &) = delete;
    SystemBus &operator=(const SystemBus &) = delete;

    bool start(Contents contents = Contents::Logind);
    // What the program is given as DBUS_SYSTEM_BUS_ADDRESS; empty until started.
    QString address() const { return busAddress; }

    // Each PowerOff call that logind's stand-in logged, as "PowerOff(true)", followed by
    // " allowing interactive authorization" where the caller's message allowed it.
    QStringList powerOffCalls() const;
    // The PowerOff calls that crossed the bus, whether anyone took them or not.
    int powerOffAttempts() const;
    // The answers that went back to those calls: replies and errors alike.
    int powerOffAnswers() const;
    // Replaces the body of the stand-in's PowerOff by Python code, run by python-dbusmock
    // for each call (with "time" and "dbus" at hand, to wait or to answer with an error).
    bool setPowerOff(const QString &code);

    // The bus of a whole test process that runs the window itself. The program's side of
    // D-Bus reads DBUS_SYSTEM_BUS_ADDRESS once, so it is started on first use, which must
    // come before anything in the process has used D-Bus.
    static SystemBus &forThisProcess();
    // The one call that powers off.
    static QString expectedPowerOffCall();

private:
    QString busConnectionName() const;
    bool waitForLogind();

    QTemporaryDir dir;
    QProcess daemon;
    QProcess monitor;
    QProcess logind;
    QString busAddress;
};

#endif // NOCTURO_TESTS_SYSTEMBUS_H
