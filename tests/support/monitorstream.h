#ifndef NOCTURO_TESTS_MONITORSTREAM_H
#define NOCTURO_TESTS_MONITORSTREAM_H

#include <QByteArray>
#include <QList>
#include <QString>

// One message that crossed a bus, as far as the tests read it.
struct BusMessage
{
    enum Type { Other, MethodCall, MethodReturn, Error };

    Type type = Other;
    bool allowsInteractiveAuthorization = false;
    quint32 serial = 0;
    quint32 replySerial = 0;
    QString member;
    QString sender;
    QString destination;
};

// The messages of what `dbus-monitor --binary` wrote, read by libdbus, in order. A last
// message that the monitor is still writing is left out.
QList<BusMessage> readMonitorStream(const QByteArray &stream);

#endif // NOCTURO_TESTS_MONITORSTREAM_H
