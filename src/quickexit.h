#ifndef NOCTURO_QUICKEXIT_H
#define NOCTURO_QUICKEXIT_H

namespace nocturo {

// Ends the process with code at once, with nothing torn down. Where a sanitizer checks
// for leaks at exit, that check runs first, as it would at a normal exit.
[[noreturn]] void quickExit(int code);
// Whether this build has such a check.
bool quickExitChecksLeaks();

} // namespace nocturo

#endif // NOCTURO_QUICKEXIT_H
