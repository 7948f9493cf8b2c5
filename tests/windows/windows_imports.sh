#!/bin/sh
# Reads the executable's import table: it may name only DLLs that every Windows has, so
# that the one file runs by itself (no C++ runtime, threads library or toolkit DLL). It
# must be a GUI-subsystem program, and stripped.
# usage: windows_imports.sh OBJDUMP EXE
set -eu
objdump=$1 exe=$2
system="advapi32.dll comdlg32.dll dwmapi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll
 msvcrt.dll netapi32.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll
 userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll
 crypt32.dll mpr.dll dnsapi.dll secur32.dll"
imports=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "FAIL: no import table read from $exe"; exit 1; }
failed=0
for dll in $imports; do
    case " $(echo $system) " in
    *" $dll "*) ;;
    *) echo "FAIL: $exe imports $dll, which Windows does not have"; failed=1 ;;
    esac
done
"$objdump" -p "$exe" | grep -q "^Subsystem.*(Windows GUI)" ||
    { echo "FAIL: $exe is not a GUI-subsystem program"; failed=1; }
"$objdump" -t "$exe" | grep -q "^no symbols" || { echo "FAIL: $exe is not stripped"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: $(basename "$exe") imports only system DLLs:" $imports
exit "$failed"
