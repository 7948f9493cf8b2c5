#ifndef NOCTURO_TESTS_CPULOAD_H
#define NOCTURO_TESTS_CPULOAD_H

#include <QProcess>

// Every core the test may run on kept busy, as on a loaded build machine, while the object
// lives: races between the program's threads show there.
class CpuLoad
{
public:
    CpuLoad() = default;
    ~CpuLoad();
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

    bool start();

private:
    QProcess stress;
};

#endif // NOCTURO_TESTS_CPULOAD_H
