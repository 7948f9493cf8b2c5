#ifndef NOCTURO_TESTS_HELPERS_H
#define NOCTURO_TESTS_HELPERS_H

#include <QProcess>
#include <QStringList>

// Runs one of the tests' helper tools to its end, with that environment: whether it
// ended with status 0. What it printed goes to output, if given.
bool runHelper(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, QByteArray *output = nullptr);

// Starts a helper that runs beside the test (a bus, a compositor) so that it dies with the
// test, even when the test crashes or is killed at its time limit. setprivOptions go to
// setpriv first, to run it as another user.
void startHelper(QProcess &process, const QString &program, const QStringList &arguments,
                 const QStringList &setprivOptions = {});
// Ends such a helper: asked first, then killed.
void stopHelper(QProcess &process);

// The image-format plugins in the toolkit's plugin folders, and those mapped into the
// process pid: a reader that asks them all loads each one.
QStringList installedImageFormatPlugins();
QStringList mappedImageFormatPlugins(qint64 pid);

// Where what a test needs is not installed: skipped with the reason, or failed where
// scripts/test installed every tool.
#ifdef NOCTURO_REQUIRE_TEST_TOOLS
#define NOCTURO_MISSING(reason) QFAIL(reason)
#else
#define NOCTURO_MISSING(reason) QSKIP(reason)
#endif

#endif // NOCTURO_TESTS_HELPERS_H
