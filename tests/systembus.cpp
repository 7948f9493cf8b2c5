#include "systembus.h"
#include "helpers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>

namespace {

// The limit of each single wait, not of their sum: start() makes several in a row.
constexpr int waitMs = 15000;

// One message of the monitor's binary stream, as far as the tests read it.
struct BusMessage
{
    int type = 0;
    int flags = 0;
    // Chosen by the sender and unique only within its connection, so a call is identified by
    // serial and sender together.
    quint32 serial = 0;
    // Stays 0 in a message that answers nothing.
    quint32 replySerial = 0;
    QString member;
    QString sender;
    QString destination;
};

// These four values are fixed by the D-Bus protocol; the last is one bit of the flags byte.
constexpr int methodCall = 1;
constexpr int methodReturn = 2;
constexpr int error = 3;
constexpr int allowInteractiveAuthorization = 0x4;

// Reads D-Bus's wire format, aligned from the message's start.
class WireReader
{
public:
    // Keeps a reference to the data, which must outlive the reader. Positions count from the
    // message's start, not the stream's, since D-Bus aligns values relative to the message.
    WireReader(const QByteArray &data, int start, bool littleEndian)
        : data(data), start(start), little(littleEndian)
    {}

    bool ok() const { return !failed; }
    int offset() const { return position; }
    // Rounds up to a multiple: with to = 8, position 13 becomes (13 + 7) / 8 * 8 = 16, and 16
    // stays 16. Running past the end this way shows only at the next read.
    void align(int to) { position = (position + to - 1) / to * to; }
    quint8 byte() { return fits(1) ? quint8(data[start + position++]) : 0; }
    quint32 u32()
    {
        align(4);
        if (!fits(4)) {
            return 0;
        }
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + start + position);
        position += 4;
        return little ? qFromLittleEndian<quint32>(bytes) : qFromBigEndian<quint32>(bytes);
    }
    QByteArray bytes(int length)
    {
        // One more than the text, for the zero that closes it on the wire.
        if (!fits(length + 1)) {
            return {};
        }
        const QByteArray text = data.mid(start + position, length);
        position += length + 1; // and its closing zero
        return text;
    }
    // A string carries a four-byte length, a signature a single byte.
    QString string() { return QString::fromUtf8(bytes(int(u32()))); }
    QByteArray signature() { return bytes(byte()); }

private:
    bool fits(int length)
    {
        // Failure sticks: after the first read past the end, the later ones yield zero or empty
        // values and move nothing but the alignment. Callers can therefore read on and ask ok()
        // once.
        failed = failed || start + position + length > data.size();
        return !failed;
    }

    const QByteArray &data;
    const int start;
    const bool little;
    int position = 0;
    bool failed = false;
};

QList<BusMessage> readMessages(const QByteArray &stream)
{
    QList<BusMessage> messages;
    int start = 0;
    // Sixteen bytes hold the four single bytes and three numbers that open each message, so the
    // reads up to the length of the fields cannot fail.
    while (start + 16 <= stream.size()) {
        // The first byte gives the byte order of the whole message, "l" for little-endian.
        WireReader reader(stream, start, stream[start] == 'l');
        reader.byte();
        BusMessage message;
        message.type = reader.byte();
        message.flags = reader.byte();
        reader.byte();
        const quint32 bodyLength = reader.u32();
        message.serial = reader.u32();
        const quint32 fieldsLength = reader.u32();
        // The offset is 16 here. With 93 bytes of fields they end at 109, and the body starts at
        // the next multiple of 8, which is 112.
        const int fieldsEnd = reader.offset() + int(fieldsLength);
        while (reader.ok() && reader.offset() < fieldsEnd) {
            // Each field is a structure, which D-Bus aligns to 8: a code, the signature of the
            // value, then the value.
            reader.align(8);
            const int code = reader.byte();
            const QByteArray type = reader.signature();
            if (type == "s" || type == "o") {
                const QString value = reader.string();
                if (code == 3) {
                    message.member = value;
                } else if (code == 6) {
                    message.destination = value;
                } else if (code == 7) {
                    message.sender = value;
                }
            } else if (type == "u") {
                const quint32 value = reader.u32();
                if (code == 5) {
                    message.replySerial = value;
                }
            } else if (type == "g") {
                // Read only to step over it, or the next field would be read from the wrong place.
                reader.signature();
            } else {
                return messages; // no header field has any other type
            }
        }
        reader.align(8);
        const int bodyStart = start + reader.offset();
        // Added in 64 bits, so that a large body length cannot overflow the sum. A message cut off
        // anywhere is left out and found whole by a later read of the file.
        if (!reader.ok() || bodyStart + qint64(bodyLength) > stream.size()) {
            break; // the monitor is still writing it
        }
        messages.append(message);
        start = bodyStart + int(bodyLength);
    }
    return messages;
}

struct PowerOffTraffic
{
    QList<BusMessage> calls;
    int answers = 0;
};

PowerOffTraffic powerOffTraffic(const QString &monitorFile)
{
    QFile file(monitorFile);
    PowerOffTraffic traffic;
    // Without a file, as when no monitor was started, there is no traffic rather than an error.
    if (!file.open(QIODevice::ReadOnly)) {
        return traffic;
    }
    const QList<BusMessage> messages = readMessages(file.readAll());
    for (const BusMessage &message : messages) {
        if (message.type == methodCall && message.member == QLatin1String("PowerOff")) {
            traffic.calls.append(message);
        }
    }
    for (const BusMessage &message : messages) {
        if (message.type != methodReturn && message.type != error) {
            continue;
        }
        for (const BusMessage &call : qAsConst(traffic.calls)) {
            // Both parts are needed: two callers may use the same serial, and the answer's
            // destination tells them apart.
            if (call.serial == message.replySerial && call.sender == message.destination) {
                ++traffic.answers;
            }
        }
    }
    return traffic;
}

} // namespace

SystemBus::~SystemBus()
{
    if (!busAddress.isEmpty()) {
        QDBusConnection::disconnectFromBus(busConnectionName());
    }
    // The clients of the bus stop before the daemon that serves them.
    stopHelper(logind);
    stopHelper(monitor);
    stopHelper(daemon);
}

QString SystemBus::busConnectionName() const
{
    // The object's address keeps the names of buses that exist at the same time apart.
    // waitForLogind() opens the connection under this name, setPowerOff() finds it again and the
    // destructor closes it.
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
    daemon.setStandardErrorFile(QProcess::nullDevice());
    startHelper(daemon, QStringLiteral(DBUS_DAEMON),
                {QStringLiteral("--config-file=" NOCTURO_SYSTEM_BUS_CONFIG),
                 QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(waitMs)) {
        return false;
    }
    // The daemon prints its address once it listens. If nothing arrives in time, the line read
    // below is empty and the check on its start fails.
    const QDeadlineTimer deadline(waitMs);
    while (!daemon.canReadLine() && !deadline.hasExpired()) {
        daemon.waitForReadyRead(100);
    }
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());
    // Only the start is compared, since the daemon adds a guid after the path.
    if (!address.startsWith(QStringLiteral("unix:path=") + socket)) {
        return false;
    }

    // Monitoring once its first notice, that it lost its own name, is written.
    const QString monitorFile = dir.filePath(QStringLiteral("monitor.bin"));
    // Written to a file, so that each query can read the traffic again from its beginning.
    monitor.setStandardOutputFile(monitorFile);
    monitor.setStandardErrorFile(QProcess::nullDevice());
    startHelper(monitor, QStringLiteral(DBUS_MONITOR),
                {QStringLiteral("--address"), address, QStringLiteral("--binary")});
    if (!monitor.waitForStarted(waitMs) ||
        !QTest::qWaitFor([&] { return QFile(monitorFile).size() > 0; }, waitMs)) {
        return false;
    }
    // Set only now, so address() stays empty if the daemon or the monitor failed to come up.
    busAddress = address;
    if (contents == Contents::NoLogind) {
        return true;
    }

    // Holds this one variable and nothing inherited; "--system" below makes python-dbusmock
    // connect to the address it names.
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
            // "12.5 PowerOff True" splits into three words, and the last becomes "true", hence
            // "PowerOff(true)" below.
            const QList<QByteArray> words = line.split(' ');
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
        // The log's n-th call is taken to be the monitor's n-th. If the monitor has not caught up
        // by the deadline, the call is still listed, but without the note on authorization.
        if (i < traffic.calls.size() && traffic.calls[i].flags & allowInteractiveAuthorization) {
            call += QStringLiteral(" allowing interactive authorization");
        }
        calls << call;
    }
    return calls;
}

// Counts what the monitor has written so far and, unlike powerOffCalls(), does not wait for it; a
// test that expects a call has to poll.
int SystemBus::powerOffAttempts() const
{
    return powerOffTraffic(dir.filePath(QStringLiteral("monitor.bin"))).calls.size();
}

int SystemBus::powerOffAnswers() const
{
    return powerOffTraffic(dir.filePath(QStringLiteral("monitor.bin"))).answers;
}

bool SystemBus::setPowerOff(const QString &code)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    // The arguments are interface, method, input signature, output signature and code: one boolean
    // in, nothing out.
    call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PowerOff")
         << QStringLiteral("b") << QString() << code;
    const QDBusMessage reply = QDBusConnection(busConnectionName()).call(call);
    return reply.type() == QDBusMessage::ReplyMessage;
}

SystemBus &SystemBus::forThisProcess()
{
    static SystemBus *bus = nullptr;
    if (!bus) {
        bus = new SystemBus;
        if (!bus->start()) {
            std::fprintf(stderr, "the private system bus with logind's stand-in did not start\n");
            std::abort();
        }
        // Programs started from this process later inherit the address as well.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toLocal8Bit());
        // Its helpers go before the application object does.
        qAddPostRoutine([] {
            delete bus;
            // Cleared so that a later call would start a new bus instead of returning the deleted
            // one.
            bus = nullptr;
        });
    }
    return *bus;
}

QString SystemBus::expectedPowerOffCall()
{
    return QStringLiteral("PowerOff(true) allowing interactive authorization");
}
