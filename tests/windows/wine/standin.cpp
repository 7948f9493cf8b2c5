// Stands in for the system's shutdown.exe in the tests' private Wine prefix: records its
// own path and arguments, and shuts nothing down.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

// Lets the tests tell this program from the system's own.
const char nocturoStandInMarker[] = NOCTURO_STAND_IN_MARKER;

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *logPath = _wgetenv(L"FAKE_POWER_LOG");
    if (!logPath || !*logPath) {
        std::fprintf(stderr, "%s: FAKE_POWER_LOG not set, nothing recorded\n",
                     nocturoStandInMarker);
        return 0;
    }
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
        self[0] = L'\0';
    }
    FILE *log = _wfopen(logPath, L"a");
    if (!log) {
        return 1;
    }
    std::fwprintf(log, L"%ls", self);
    for (int i = 1; i < argc; ++i) {
        std::fwprintf(log, L" %ls", argv[i]);
    }
    std::fwprintf(log, L"\n");
    std::fclose(log);
    return 0;
}
