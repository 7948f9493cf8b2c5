#include "quickexit.h"

#include <cstdio>
#include <cstdlib>

// Asked of the runtime rather than of the compiler's macros: GCC defines none for
// -fsanitize=leak alone. Weak, so that they are null where no sanitizer runtime is linked.
#if defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define NOCTURO_SANITIZER_RUNTIME
extern "C" {
__attribute__((weak)) void __lsan_do_leak_check();
__attribute__((weak)) void __asan_init();
}
#endif

namespace nocturo {

void quickExit(int code)
{
#ifdef NOCTURO_SANITIZER_RUNTIME
    // The sanitizer's own check runs from exit(), which _Exit skips.
    if (__lsan_do_leak_check) {
        __lsan_do_leak_check();
    }
#endif
    std::fflush(nullptr);
    std::_Exit(code);
}

LeakChecker leakChecker()
{
#ifdef NOCTURO_SANITIZER_RUNTIME
    if (__lsan_do_leak_check) {
        return __asan_init ? LeakChecker::InAddressSanitizer : LeakChecker::LeakSanitizer;
    }
#endif
    return LeakChecker::None;
}

} // namespace nocturo
