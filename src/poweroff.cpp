#include "poweroff.h"

#include <QString>

#include <limits>

#ifdef Q_OS_WIN
#include <QProcess>

#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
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
    // last zero is looked for again.
    const QString name = QStringLiteral("nocturo-poweroff");
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
            call << true;
            // Where the policy wants a password, the desktop's polkit agent asks for it.
            call.setInteractiveAuthorizationAllowed(true);
            // Block takes no events while it waits: no click can come in during the call.
            // No time limit, since a person may take minutes over the password, and logind
            // goes ahead once it is given: a call that gave up would leave a window that
            // takes a Stop for a power-off that is still coming.
            bus.call(call, QDBus::Block, std::numeric_limits<int>::max());
        }
    }
    QDBusConnection::disconnectFromBus(name);
#endif
}

} // namespace nocturo
