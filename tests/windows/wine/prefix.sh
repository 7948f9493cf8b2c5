#!/bin/sh
# Makes the tests' private Wine prefix anew, with the recording stand-in in place of the
# system's shutdown.exe, so that no test can reach Wine's own.
# usage: prefix.sh PREFIX STAND_IN
set -eu
prefix=$1 standin=$2
case "$prefix" in
/*) ;;
*) echo "FAIL: the prefix must be an absolute path" >&2; exit 1 ;;
esac
if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
fi
export WINEPREFIX="$prefix" DISPLAY=
. "$(dirname "$0")/environment.sh"
wineboot --init >"$prefix.log" 2>&1 || { cat "$prefix.log"; exit 1; }
# Wine draws every frame whole, as Windows 7 did. Told Windows 10 (Wine 9's default, not
# 8's), the toolkit takes 7 px of each side for the invisible borders that Windows 10
# draws and Wine does not, and the window lands that much left of where it is placed.
wine reg add 'HKCU\Software\Wine' /v Version /d win7 /f >>"$prefix.log" 2>&1 ||
    { cat "$prefix.log"; exit 1; }
wineserver -w
system32=$prefix/drive_c/windows/system32
[ -f "$system32/shutdown.exe" ] || { echo "FAIL: no system32/shutdown.exe in $prefix"; exit 1; }
cp "$standin" "$system32/shutdown.exe"
# Windows draws its dialogs in Tahoma; Wine's own copy, where Debian's fonts-wine has it.
for font in /usr/share/wine/fonts/tahoma*.ttf; do
    [ -f "$font" ] && cp "$font" "$prefix/drive_c/windows/Fonts/"
done
grep -q "nocturo test stand-in" "$system32/shutdown.exe" || { echo "FAIL: stand-in not in place"; exit 1; }
echo "PASS: a private prefix in $prefix, its shutdown.exe the recording stand-in"
