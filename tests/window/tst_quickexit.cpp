#include "quickexit.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Blocks that nothing points to once it returns.
Q_NEVER_INLINE void leak()
{
    for (int i = 0; i < 64; ++i) {
        volatile char *block = new char[256];
        block[0] = 1;
    }
}

} // namespace

// The program ends with the event loop's code, with nothing torn down, and a sanitizer
// build still checks for leaks as it ends.
class TestQuickExit : public QObject
{
    Q_OBJECT

private slots:
    void ending_data();
    void ending();
};

void TestQuickExit::ending_data()
{
    QTest::addColumn<bool>("leaks");

    QTest::newRow("ends with the loop's code, its output written, no teardown run") << false;
    QTest::newRow("a leak is still reported") << true;
}

void TestQuickExit::ending()
{
    QFETCH(bool, leaks);
    const nocturo::LeakChecker checker = nocturo::leakChecker();
#ifdef NOCTURO_SANITIZE
    // The build with the sanitizers must find its checker, or the row below goes unrun.
    QCOMPARE(checker, nocturo::LeakChecker::InAddressSanitizer);
#endif
    if (leaks && checker == nocturo::LeakChecker::None) {
        QSKIP("only a sanitizer build checks for leaks");
    }

    int output[2];
    QVERIFY(pipe(output) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        if (leaks) {
            dup2(output[1], STDERR_FILENO);
        }
        // A teardown that ran would change the status.
        std::atexit([] { _exit(9); });
        std::printf("written");
        if (leaks) {
            leak();
        }
        nocturo::quickExit(3);
    }
    close(output[1]);
    bool reaped = false;
    const auto reap = qScopeGuard([&] {
        close(output[0]);
        if (!reaped) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    });
    QByteArray written;
    char buffer[64];
    ssize_t count;
    while ((count = read(output[0], buffer, sizeof buffer)) > 0) {
        written.append(buffer, int(count));
    }
    int status = 0;
    reaped = waitpid(child, &status, 0) == child;
    QVERIFY(reaped);
    QVERIFY(WIFEXITED(status));
    if (leaks) {
        // A crash ends with the same status under AddressSanitizer: the report tells them
        // apart.
        // Each sanitizer's own status for leaks found at exit.
        QCOMPARE(WEXITSTATUS(status), checker == nocturo::LeakChecker::InAddressSanitizer ? 1 : 23);
        QVERIFY2(written.contains("ERROR: LeakSanitizer: detected memory leaks"),
                 written.constData());
    } else {
        QCOMPARE(WEXITSTATUS(status), 3);
        QCOMPARE(written, QByteArray("written"));
    }
}

QTEST_GUILESS_MAIN(TestQuickExit)
#include "tst_quickexit.moc"
