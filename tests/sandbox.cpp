/*
 * Gives a test its own settings location and power log, and reads back what was written there. A
 * check during static initialization aborts the process unless the power command to be found is
 * the recording one. The constructor redirects QSettings and FAKE_POWER_LOG for the whole process,
 * so a Sandbox has to exist before the code it isolates runs, and two must not overlap: the first
 * one destroyed unsets the variable for both.
 */
#include "sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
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
    // An exact match, since one more directory on PATH could supply a real systemctl.
    if (qgetenv("PATH") != QByteArray(NOCTURO_FAKE_BIN)) {
        std::fprintf(stderr, "PATH must be exactly %s, the fake power commands\n",
                     NOCTURO_FAKE_BIN);
        std::abort();
    }
#endif
    return true;
}();

} // namespace

Sandbox::Sandbox()
{
    // Only QSettings objects created after this call use the new path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configPath());
    qputenv("FAKE_POWER_LOG", QFile::encodeName(dir.filePath(QStringLiteral("power.log"))));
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
    QFile log(dir.filePath(QStringLiteral("power.log")));
    // A log that cannot be opened, as when no command has written one, counts as no calls.
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One "path size mtime" line per entry, hidden ones and subdirectories included, so comparing two
// results shows what was created, removed or modified in between.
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
    // QDirIterator promises no order; sorting makes two results comparable.
    entries.sort();
    return entries;
}

#ifdef Q_OS_WIN
QString Sandbox::systemPowerProgram()
{
    wchar_t directory[MAX_PATH];
    // On success the length excludes the terminating null, as fromWCharArray expects.
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    return QString::fromWCharArray(directory, int(length)) + QStringLiteral("\\shutdown.exe");
}
#endif

QString Sandbox::expectedPowerCommand()
{
#ifdef Q_OS_WIN
    // The stand-in records the path it was run from.
    return Sandbox::systemPowerProgram() + QStringLiteral(" -s -f -t 0");
#else
    return QStringLiteral("systemctl poweroff -i");
#endif
}
