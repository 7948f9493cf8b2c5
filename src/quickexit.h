#ifndef NOCTURO_QUICKEXIT_H
#define NOCTURO_QUICKEXIT_H

namespace nocturo {

// Ends the process with code at once, with nothing torn down. Where a sanitizer checks
// for leaks at exit, that check runs first, as it would at a normal exit.
[[noreturn]] void quickExit(int code);

// The leak checker that this process runs at exit, whichever compiler flags brought it in.
enum class LeakChecker { None, InAddressSanitizer, LeakSanitizer };
LeakChecker leakChecker();

} // namespace nocturo

#endif // NOCTURO_QUICKEXIT_H
