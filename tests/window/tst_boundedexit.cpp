/*
 * Tests the exit limit in a forked child, because reaching it ends the whole process. The child
 * either hangs inside the guard's scope or leaves it and outlasts the 200 ms limit, while the
 * parent polls for its exit status.
 */
#include "boundedexit.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// The process ends with the event loop's code, however its teardown goes.
class TestBoundedExit : public QObject
{
    Q_OBJECT

private slots:
    void teardown_data();
    void teardown();
};

void TestBoundedExit::teardown_data()
{
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<int>("status");

    QTest::newRow("a teardown that hangs ends with the loop's code") << true << 3;
    QTest::newRow("a teardown that finishes ends as main returns") << false << 0;
}

void TestBoundedExit::teardown()
{
    QFETCH(bool, hangs);
    QFETCH(int, status);

    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        {
            nocturo::BoundedExit boundedExit(std::chrono::milliseconds(200));
            boundedExit.exitCode(3);
            while (hangs) {
                pause();
            }
        }
        // Past the limit, the process is left to end as main returns.
        usleep(400 * 1000);
        // Skips the exit handlers and static destructors the child inherited from the test
        // process.
        _exit(0);
    }
    int waited = 0;
    bool ended = false;
    // A failed check returns early; this keeps a hung child from outliving the test.
    const auto reap = qScopeGuard([&] {
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    });
    // Once the child is reaped, ended stops further waitpid calls, which would fail.
    QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = waitpid(child, &waited, WNOHANG) == child), 10000);
    QVERIFY(WIFEXITED(waited));
    QCOMPARE(WEXITSTATUS(waited), status);
    if (hangs) {
        // The clock started before the fork, so it covers the full limit.
        QVERIFY(clock.elapsed() >= 200);
    }
}

QTEST_GUILESS_MAIN(TestBoundedExit)
#include "tst_boundedexit.moc"
