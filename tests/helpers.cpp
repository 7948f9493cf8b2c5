/*
 * Runs outside programs for the tests: one to its end, reported as a bool with its output on
 * request, or one in the background, held in the caller's QProcess until it is stopped.
 */
#include "helpers.h"

#include <QDebug>

namespace {

constexpr int waitMs = 15000;

} // namespace

bool runHelper(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started; the wait ends after 15 seconds.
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
    // setpriv has the kernel send SIGTERM to the helper when its parent dies, so a crashed test
    // does not leave it running.
    process.start(QStringLiteral(SETPRIV),
                  setprivOptions +
                      QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"),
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
