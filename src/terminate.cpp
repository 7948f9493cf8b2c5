// A Windows GUI program has no standard error for libstdc++'s verbose terminate message,
// and the handler links the C++ demangler, 44 KiB, into the static program. This one ends
// the program as that handler does after its message.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx
