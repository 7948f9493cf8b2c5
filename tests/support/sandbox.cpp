#include "sandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "systembus.h"
#endif

namespace {

// Refuse to run at all unless the fake power commands are the only ones to be found:
// any of these tests can reach the zero tick.
const bool onlyFakeCommandsOnPath = [] {
#ifdef Q_OS_WIN
    // Under Wine: the system's shutdown.exe is the recording stand-in, and Wine runs that
    // file rather than its built-in program.
    QFile utility(Sandbox::systemPowerProgram());
    if (!utility.open(QIODevice::ReadOnly) ||
        !utility.readAll().contains(NOCTURO_STAND_IN_MARKER) ||
        !qgetenv("WINEDLLOVERRIDES").contains("shutdown.exe=n")) {
        std::fprintf(stderr, "the system's shutdown.exe must be the recording stand-in\n");
        std::abort();
    }
#else
    // That one folder, under whichever name reaches it: a view of the tree links it.
    char *named = realpath(qgetenv("PATH").constData(), nullptr);
    char *fake = realpath(NOCTURO_FAKE_BIN, nullptr);
    const bool same = named && fake && std::strcmp(named, fake) == 0;
    std::free(named);
    std::free(fake);
    if (!same) {
        std::fprintf(stderr, "PATH must be exactly %s, the fake power commands\n",
                     NOCTURO_FAKE_BIN);
        std::abort();
    }
    // logind on the machine's own system bus would power it off.
    if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != QByteArray(NOCTURO_NO_SYSTEM_BUS)) {
        std::fprintf(stderr, "DBUS_SYSTEM_BUS_ADDRESS must be %s, which connects nowhere\n",
                     NOCTURO_NO_SYSTEM_BUS);
        std::abort();
    }
#endif
    return true;
}();

} // namespace

Sandbox::Sandbox()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configPath());
    qputenv("FAKE_POWER_LOG", QFile::encodeName(dir.filePath(QStringLiteral("power.log"))));
#ifndef Q_OS_WIN
    busCallsBefore = SystemBus::forThisProcess().powerOffCalls().size();
#endif
}

Sandbox::~Sandbox()
{
    qunsetenv("FAKE_POWER_LOG");
}

QString Sandbox::configPath() const
{
    return dir.filePath(QStringLiteral("config"));
}

QString Sandbox::settingsFile() const
{
    return configPath() + QStringLiteral("/Quenlark/nocturo.ini");
}

void Sandbox::writeSettings(const QByteArray &content) const
{
    QDir().mkpath(configPath() + QStringLiteral("/Quenlark"));
    QFile file(settingsFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

QStringList Sandbox::powerCalls() const
{
    // The call at zero waits for the event loop, once the zero has been drawn.
    QCoreApplication::processEvents();
    QStringList calls;
    QFile log(dir.filePath(QStringLiteral("power.log")));
    if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        calls = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
#ifndef Q_OS_WIN
    calls += SystemBus::forThisProcess().powerOffCalls().mid(busCallsBefore);
#endif
    return calls;
}

QStringList Sandbox::contents() const
{
    QStringList entries;
    QDirIterator it(path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() == QLatin1String("power.log")) {
            continue;
        }
        entries << QStringLiteral("%1 %2 %3")
                       .arg(it.filePath())
                       .arg(it.fileInfo().size())
                       .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

#ifdef Q_OS_WIN
QString Sandbox::systemPowerProgram()
{
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    return QString::fromWCharArray(directory, int(length)) + QStringLiteral("\\shutdown.exe");
}
#endif

QString Sandbox::expectedPowerCall()
{
#ifdef Q_OS_WIN
    // The stand-in records the path it was run from.
    return Sandbox::systemPowerProgram() + QStringLiteral(" -s -f -t 0");
#else
    return SystemBus::expectedPowerOffCall();
#endif
}
