#ifndef NOCTURO_BOUNDEDEXIT_H
#define NOCTURO_BOUNDEDEXIT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nocturo {

// Once the event loop has returned, the process ends with its exit code within a bounded
// time, even where the toolkit's teardown hangs: Qt's Wayland client can wait forever at
// exit for one of its own threads. Made before the application object and destroyed after
// it, it ends a teardown that takes longer than the limit.
class BoundedExit
{
public:
    explicit BoundedExit(std::chrono::milliseconds limit = std::chrono::seconds(2)) : limit(limit)
    {}
    ~BoundedExit();
    BoundedExit(const BoundedExit &) = delete;
    BoundedExit &operator=(const BoundedExit &) = delete;

    // Starts the clock on what is left to tear down, and gives the code back for main to
    // return.
    int exitCode(int code);

private:
    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watch;
};

} // namespace nocturo

#endif // NOCTURO_BOUNDEDEXIT_H
