/*
 * Checks readMonitorStream() against messages that libdbus builds and marshals, so the expected
 * bytes come from D-Bus's own library. callAndAnswer() yields a PowerOff call and its answer back
 * to back in one stream. One test reads the whole stream and compares the fields that tie an
 * answer to its call; the other cuts the stream at chosen bytes and counts the messages that come
 * out.
 */
#include "monitorstream.h"

#include <QTest>

#include <dbus/dbus.h>

#include <memory>

namespace {

// libdbus counts references: a new message starts with one, and this drops it when its Message
// goes out of scope.
struct MessageUnref
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

QByteArray marshalled(DBusMessage *message)
{
    char *bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &bytes, &length)) {
        return {};
    }
    // A deep copy, because the buffer is libdbus's and has to go back through dbus_free().
    const QByteArray copy(bytes, length);
    dbus_free(bytes);
    return copy;
}

// A PowerOff call from :1.7 and logind's answer to it, as a monitor writes them.
QByteArray callAndAnswer(bool interactive, bool refused)
{
    const Message call(dbus_message_new_method_call("org.freedesktop.login1",
                                                    "/org/freedesktop/login1",
                                                    "org.freedesktop.login1.Manager", "PowerOff"));
    // libdbus reads a boolean through a pointer to its own 32-bit type; the address of a C++ bool
    // would make it read past the end.
    dbus_bool_t argument = true;
    dbus_message_append_args(call.get(), DBUS_TYPE_BOOLEAN, &argument, DBUS_TYPE_INVALID);
    dbus_message_set_allow_interactive_authorization(call.get(), interactive);
    dbus_message_set_sender(call.get(), ":1.7");
    // Has to be set before the answer is made: libdbus copies it into the answer as the reply
    // serial, and 0 is no valid serial.
    dbus_message_set_serial(call.get(), 41);
    const Message answer(refused ? dbus_message_new_error(call.get(),
                                                          "org.freedesktop.DBus.Error.AccessDenied",
                                                          "refused")
                                 : dbus_message_new_method_return(call.get()));
    dbus_message_set_sender(answer.get(), ":1.2");
    dbus_message_set_destination(answer.get(), ":1.7");
    dbus_message_set_serial(answer.get(), 5);
    return marshalled(call.get()) + marshalled(answer.get());
}

} // namespace

Q_DECLARE_METATYPE(BusMessage::Type)

// What the logind tests know of each call comes from reading a bus monitor's stream.
class TestMonitorStream : public QObject
{
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
    void stillWriting_data();
    void stillWriting();
};

void TestMonitorStream::messages_data()
{
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<BusMessage::Type>("answerType");

    QTest::newRow("a call allowing interactive authorization, and its reply")
        << true << false << BusMessage::MethodReturn;
    QTest::newRow("a call that does not allow it, and an error")
        << false << true << BusMessage::Error;
}

void TestMonitorStream::messages()
{
    QFETCH(bool, interactive);
    QFETCH(bool, refused);
    QFETCH(BusMessage::Type, answerType);

    const QList<BusMessage> messages = readMonitorStream(callAndAnswer(interactive, refused));
    QCOMPARE(messages.size(), 2);
    const BusMessage &call = messages[0];
    QCOMPARE(call.type, BusMessage::MethodCall);
    QCOMPARE(call.member, QStringLiteral("PowerOff"));
    QCOMPARE(call.sender, QStringLiteral(":1.7"));
    QCOMPARE(call.destination, QStringLiteral("org.freedesktop.login1"));
    QCOMPARE(call.serial, 41u);
    QCOMPARE(call.allowsInteractiveAuthorization, interactive);
    const BusMessage &answer = messages[1];
    QCOMPARE(answer.type, answerType);
    QCOMPARE(answer.replySerial, call.serial);
    QCOMPARE(answer.destination, call.sender);
}

void TestMonitorStream::stillWriting_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("whole");

    const QByteArray stream = callAndAnswer(true, false);
    // The length of the first message alone, told from its header, so the cuts below stay right if
    // the call's size changes.
    const int call = dbus_message_demarshal_bytes_needed(stream.constData(), stream.size());
    QTest::newRow("nothing written yet") << 0 << 0;
    QTest::newRow("the call's first bytes, too few to tell its length") << 10 << 0;
    QTest::newRow("the call but its last byte") << call - 1 << 0;
    // Twelve bytes are short of the 16 that D-Bus puts before the header fields, so only the call
    // counts.
    QTest::newRow("the call whole, the answer's header begun") << call + 12 << 1;
    QTest::newRow("the answer but its last byte") << stream.size() - 1 << 1;
    QTest::newRow("both whole") << stream.size() << 2;
}

void TestMonitorStream::stillWriting()
{
    QFETCH(int, cut);
    QFETCH(int, whole);

    QCOMPARE(readMonitorStream(callAndAnswer(true, false).left(cut)).size(), whole);
}

QTEST_GUILESS_MAIN(TestMonitorStream)
#include "tst_monitorstream.moc"
