#include "systembus.h"
#include "helpers.h"
#include "monitorstream.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int waitMs = 15000;

struct PowerOffTraffic
{
    QList<BusMessage> calls;
    int answers = 0;
};

// Reads the whole recording afresh on each call. A file that cannot be opened counts as no
// traffic.
PowerOffTraffic powerOffTraffic(const QString &monitorFile)
{
    QFile file(monitorFile);
    PowerOffTraffic traffic;
    if (!file.open(QIODevice::ReadOnly)) {
        return traffic;
    }
    const QList<BusMessage> messages = readMonitorStream(file.readAll());
    for (const BusMessage &message : messages) {
        if (message.type == BusMessage::MethodCall && message.member == QLatin1String("PowerOff")) {
            traffic.calls.append(message);
        }
    }
    for (const BusMessage &message : messages) {
        if (message.type != BusMessage::MethodReturn && message.type != BusMessage::Error) {
            continue;
        }
        for (const BusMessage &call : qAsConst(traffic.calls)) {
            // Serials are unique only within one sender, so the answer must also go to the caller:
            // a reply to serial 7 sent to :1.9 does not answer call 7 from :1.5.
            if (call.serial == message.replySerial && call.sender == message.destination) {
                ++traffic.answers;
            }
        }
    }
    return traffic;
}

} // namespace

// The daemon goes last, as the others are its clients.
SystemBus::~SystemBus()
{
    if (!busAddress.isEmpty()) {
        QDBusConnection::disconnectFromBus(busConnectionName());
    }
    stopHelper(logind);
    stopHelper(monitor);
    stopHelper(daemon);
}

// The object's address is part of the name, so that two buses in one process do not share a
// connection.
QString SystemBus::busConnectionName() const
{
    return QStringLiteral("nocturo-test-system-bus-%1").arg(quintptr(this));
}

bool SystemBus::start(Contents contents)
{
    if (contents == Contents::NoBus) {
        busAddress = QStringLiteral(NOCTURO_NO_SYSTEM_BUS);
        return true;
    }
    if (!dir.isValid()) {
        return false;
    }
    const QString socket = dir.filePath(QStringLiteral("system_bus_socket"));
    // The address of a socket that nobody listens on: a program can be given it, but finds no bus
    // there.
    if (contents == Contents::NotYet) {
        busAddress = QStringLiteral("unix:path=") + socket;
        return true;
    }
    daemon.setStandardErrorFile(QProcess::nullDevice());
    startHelper(daemon, QStringLiteral(DBUS_DAEMON),
                {QStringLiteral("--config-file=" NOCTURO_SYSTEM_BUS_CONFIG),
                 QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(waitMs)) {
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    // Output may arrive in pieces, so this waits for a whole line, in short steps up to the
    // deadline.
    while (!daemon.canReadLine() && !deadline.hasExpired()) {
        daemon.waitForReadyRead(100);
    }
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());
    // Only the beginning is compared, because the daemon adds its guid after the path.
    if (!address.startsWith(QStringLiteral("unix:path=") + socket)) {
        return false;
    }

    // Monitoring once its first notice, that it lost its own name, is written.
    const QString monitorFile = dir.filePath(QStringLiteral("monitor.bin"));
    monitor.setStandardOutputFile(monitorFile);
    monitor.setStandardErrorFile(QProcess::nullDevice());
    startHelper(monitor, QStringLiteral(DBUS_MONITOR),
                {QStringLiteral("--address"), address, QStringLiteral("--binary")});
    if (!monitor.waitForStarted(waitMs) ||
        !QTest::qWaitFor([&] { return QFile(monitorFile).size() > 0; }, waitMs)) {
        return false;
    }
    busAddress = address;
    if (contents == Contents::NoLogind) {
        return true;
    }

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    logind.setProcessEnvironment(environment);
    logind.setStandardOutputFile(QProcess::nullDevice());
    logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startHelper(logind, QStringLiteral(DBUSMOCK_PYTHON),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                 QStringLiteral("--template"), QStringLiteral("logind"),
                 QStringLiteral("--logfile"), dir.filePath(QStringLiteral("logind.log"))});
    return logind.waitForStarted(waitMs) && waitForLogind();
}

bool SystemBus::waitForLogind()
{
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, busConnectionName());
    return connection.isConnected() && QTest::qWaitFor(
                                           [&] {
                                               return logind.state() == QProcess::Running &&
                                                      connection.interface()->isServiceRegistered(
                                                          QStringLiteral("org.freedesktop.login1"));
                                           },
                                           waitMs);
}

QStringList SystemBus::powerOffCalls() const
{
    QFile log(dir.filePath(QStringLiteral("logind.log")));
    QStringList received;
    if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // "<time> PowerOff True": python-dbusmock logs each call before it runs its code.
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            // A line "1700.12 PowerOff True" gives "true", and the entry becomes "PowerOff(true)",
            // with the authorization note added if the flag was set.
            if (words.size() == 3 && words[1] == "PowerOff") {
                received << QString::fromLatin1(words[2]).toLower();
            }
        }
    }
    // The monitor may write a moment after the stand-in logs.
    const QString monitorFile = dir.filePath(QStringLiteral("monitor.bin"));
    PowerOffTraffic traffic = powerOffTraffic(monitorFile);
    const QDeadlineTimer deadline(waitMs);
    while (traffic.calls.size() < received.size() && !deadline.hasExpired()) {
        QThread::msleep(10);
        traffic = powerOffTraffic(monitorFile);
    }
    QStringList calls;
    for (int i = 0; i < received.size(); ++i) {
        QString call = QStringLiteral("PowerOff(%1)").arg(received[i]);
        if (i < traffic.calls.size() && traffic.calls[i].allowsInteractiveAuthorization) {
            call += QStringLiteral(" allowing interactive authorization");
        }
        calls << call;
    }
    return calls;
}

int SystemBus::powerOffAttempts() const
{
    return powerOffTraffic(dir.filePath(QStringLiteral("monitor.bin"))).calls.size();
}

// Errors count as answers too, so a refused call is an answered one.
int SystemBus::powerOffAnswers() const
{
    return powerOffTraffic(dir.filePath(QStringLiteral("monitor.bin"))).answers;
}

bool SystemBus::setPowerOff(const QString &code)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PowerOff")
         << QStringLiteral("b") << QString() << code;
    const QDBusMessage reply = QDBusConnection(busConnectionName()).call(call);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Created at the first call and shared by the whole process. Without the bus no power-off could be
// recorded, so a failed start ends the process.
SystemBus &SystemBus::forThisProcess()
{
    static SystemBus *bus = nullptr;
    if (!bus) {
        bus = new SystemBus;
        if (!bus->start()) {
            std::fprintf(stderr, "the private system bus with logind's stand-in did not start\n");
            std::abort();
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toLocal8Bit());
        // Its helpers go before the application object does.
        qAddPostRoutine([] {
            delete bus;
            bus = nullptr;
        });
    }
    return *bus;
}

// Must stay word for word what powerOffCalls() builds for an argument of true with the flag set,
// since the tests compare the two.
QString SystemBus::expectedPowerOffCall()
{
    return QStringLiteral("PowerOff(true) allowing interactive authorization");
}
