/*
 * Leaves the process without running destructors or atexit handlers, doing by hand the leak check
 * and flush that exit() would bring.
 */
#include "quickexit.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define NOCTURO_LEAK_CHECK
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define NOCTURO_LEAK_CHECK
#endif
#endif
#ifdef NOCTURO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace nocturo {

void quickExit(int code)
{
#ifdef NOCTURO_LEAK_CHECK
    // The sanitizer's own check runs from exit(), which _Exit skips.
    __lsan_do_leak_check();
#endif
    // _Exit need not flush stdio buffers, so output still held there could be lost.
    std::fflush(nullptr);
    std::_Exit(code);
}

bool quickExitChecksLeaks()
{
#ifdef NOCTURO_LEAK_CHECK
    return true;
#else
    return false;
#endif
}

} // namespace nocturo
