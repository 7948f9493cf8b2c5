/*
 * Runs one stress worker per usable CPU in a child process.
 */
#include "cpuload.h"
#include "helpers.h"

#include <sched.h>

CpuLoad::~CpuLoad()
{
    stopHelper(stress);
}

bool CpuLoad::start()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Pinned to two of eight CPUs, the test gets two workers; a failed query gives one.
    const int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    startHelper(stress, QStringLiteral(STRESS_NG),
                {QStringLiteral("--cpu"), QString::number(count), QStringLiteral("--quiet"),
                 QStringLiteral("--timeout"), QStringLiteral("10m")});
    return stress.waitForStarted();
}
