/*
 * Runs the outside programs that tests need, either to completion with a checked result or in the
 * background until stopped, and reads /proc to see which image format plugins a process has
 * mapped. Background helpers go through setpriv, so the kernel kills them if the test dies first.
 * The first such start also makes this process the adopter of orphaned descendants and registers
 * the exit handler that kills and reaps them.
 */
#include "helpers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 15000;

// At its exit the test ends what its helpers left behind: a compositor's Xwayland, or a
// bus's activated services, whose parent ended first and which this process then adopted.
void endAdopted()
{
    const QByteArray self = QByteArray::number(getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            // pid (comm) state ppid ..., where comm may hold spaces.
            const QByteArray fields = stat.readAll();
            // Counting from the last parenthesis keeps a comm with spaces or parentheses from
            // shifting the fields: "812 (a b) S 77 1" leaves "S 77 1", so index 1 is the parent,
            // 77.
            const QList<QByteArray> rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest.at(1) == self) {
                kill(pid.toInt(), SIGKILL);
            }
        }
    }
    // Reaps until waitpid fails with no child left; an interrupted wait is retried.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

} // namespace

bool runHelper(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that cannot start fails here too, and output is then left untouched.
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return true;
}

void startHelper(QProcess &process, const QString &program, const QStringList &arguments,
                 const QStringList &setprivOptions)
{
    // The static initializer runs on the first call only, before that helper starts, so its
    // orphans already come to this process.
    static const bool adopting = [] {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::atexit(endAdopted);
        return true;
    }();
    Q_UNUSED(adopting)
    // Killed, not asked: a compositor told to quit may wait for its clients, or hang.
    process.start(QStringLiteral(SETPRIV),
                  setprivOptions +
                      QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"),
                                  QStringLiteral("--"), program} +
                      arguments);
}

void stopHelper(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

QStringList installedImageFormatPlugins()
{
    QStringList plugins;
    for (const QString &path : QCoreApplication::libraryPaths()) {
        plugins << QDir(path + QStringLiteral("/imageformats"))
                       .entryList({QStringLiteral("*.so")}, QDir::Files);
    }
    return plugins;
}

QStringList mappedImageFormatPlugins(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        // A non-empty entry, so an unreadable map is not mistaken for a process without plugins.
        return {QStringLiteral("(no %1)").arg(maps.fileName())};
    }
    QStringList plugins;
    const QByteArray folder = "/imageformats/";
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int at = line.indexOf(folder);
        const QString plugin = QString::fromLocal8Bit(line.mid(at + folder.size()));
        // A library is usually mapped in several segments, one line each, so repeats are dropped.
        if (at >= 0 && !plugins.contains(plugin)) {
            plugins << plugin;
        }
    }
    return plugins;
}
