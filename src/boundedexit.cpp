#include "boundedexit.h"

#include <cstdlib>

namespace nocturo {

BoundedExit::~BoundedExit()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    if (watch.joinable()) {
        watch.join();
    }
}

int BoundedExit::exitCode(int code)
{
    watch = std::thread([this, code] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, limit, [this] { return done; })) {
            // Nothing is left to save: the window writes nothing, and its power-off call has
            // been answered or given up on.
            std::_Exit(code);
        }
    });
    return code;
}

} // namespace nocturo
