/*
 * Turns the raw bytes of a recorded bus conversation into a list of plain messages. libdbus finds
 * each message's length and decodes it, and the loop moves on by that length until the bytes run
 * out or no longer form a whole message.
 */
#include "monitorstream.h"

#include <dbus/dbus.h>

#include <memory>

namespace {

struct MessageUnref
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};

// Signals have no value of their own and come out as Other.
BusMessage::Type typeOf(DBusMessage *message)
{
    switch (dbus_message_get_type(message)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
        return BusMessage::MethodCall;
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
        return BusMessage::MethodReturn;
    case DBUS_MESSAGE_TYPE_ERROR:
        return BusMessage::Error;
    default:
        return BusMessage::Other;
    }
}

} // namespace

QList<BusMessage> readMonitorStream(const QByteArray &stream)
{
    QList<BusMessage> messages;
    int start = 0;
    while (start < stream.size()) {
        const char *bytes = stream.constData() + start;
        const int available = stream.size() - start;
        // 0 while too little of the header is there to tell the length.
        const int length = dbus_message_demarshal_bytes_needed(bytes, available);
        // With 72 bytes left of a message of 144, the loop ends and keeps the messages before it.
        if (length <= 0 || length > available) {
            break;
        }
        DBusError error;
        dbus_error_init(&error);
        const std::unique_ptr<DBusMessage, MessageUnref> decoded(
            dbus_message_demarshal(bytes, length, &error));
        if (!decoded) {
            dbus_error_free(&error);
            break;
        }
        BusMessage message;
        message.type = typeOf(decoded.get());
        message.allowsInteractiveAuthorization =
            dbus_message_get_allow_interactive_authorization(decoded.get());
        message.serial = dbus_message_get_serial(decoded.get());
        message.replySerial = dbus_message_get_reply_serial(decoded.get());
        // Replies name no member, for which libdbus returns null; QString::fromUtf8() turns that
        // into a null string.
        message.member = QString::fromUtf8(dbus_message_get_member(decoded.get()));
        message.sender = QString::fromUtf8(dbus_message_get_sender(decoded.get()));
        message.destination = QString::fromUtf8(dbus_message_get_destination(decoded.get()));
        messages.append(message);
        start += length;
    }
    return messages;
}
