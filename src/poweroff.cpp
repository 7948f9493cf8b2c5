#include "poweroff.h"

#include <QString>

#ifdef Q_OS_WIN
#include <QProcess>

#include <windows.h>
#else
#include <dbus/dbus.h>
#endif

namespace nocturo {

void powerOff()
{
#ifdef Q_OS_WIN
    // By its bare name the command processor would look in the current directory first,
    // where a planted shutdown.exe or shutdown.bat would run instead of the system's.
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    QProcess::execute(
        QString::fromWCharArray(directory, int(length)) + QStringLiteral("\\shutdown.exe"),
        {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-t"), QStringLiteral("0")});
#else
    // logind powers off for systemd and elogind alike, as the desktops' session managers
    // ask it to. A connection of its own each time, so that a bus that was missing at the
    // last zero is looked for again. libdbus on this thread alone: on a connection just
    // made, Qt's D-Bus thread records the bus's NameAcquired without the lock under which
    // a blocking call reads that list, and one call in a thousand or so crashed there.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    // A bus that goes away is no reason to end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage *call =
        dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "PowerOff");
    dbus_bool_t interactive = TRUE;
    if (call &&
        dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID)) {
        // Where the policy wants a password, the desktop's polkit agent asks for it.
        dbus_message_set_allow_interactive_authorization(call, TRUE);
        // The call takes no events while it waits: no click can come in during it. No
        // time limit, since a person may take minutes over the password, and logind goes
        // ahead once it is given: a call that gave up would leave a window that takes a
        // Stop for a power-off that is still coming.
        DBusMessage *reply =
            dbus_connection_send_with_reply_and_block(bus, call, DBUS_TIMEOUT_INFINITE, &error);
        if (reply) {
            dbus_message_unref(reply);
        }
    }
    if (call) {
        dbus_message_unref(call);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
#endif
}

} // namespace nocturo
