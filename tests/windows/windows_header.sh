#!/bin/sh
# Reads what Windows reads of the program before it runs. The PE header keeps the hardening
# that Windows expects (a relocatable image loaded at a random, high address, its data not
# executable) and carries no link time. The manifest, resource 24, runs the program with
# its caller's rights, names Windows 7 to 11, and leaves DPI awareness to the toolkit. The
# file names none of the build machine's folders given.
# usage: windows_header.sh OBJDUMP WRESTOOL XMLLINT EXE WORK_DIR FOLDER...
set -eu
objdump=$1 wrestool=$2 xmllint=$3 exe=$4 work=$5
shift 5
. "$(dirname "$0")/../package/reproducible.sh"
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

TZ=UTC LC_ALL=C "$objdump" -p "$exe" >"$work/header.txt"
dll_flags=$(sed -n '/^DllCharacteristics/,/^[^\t]/p' "$work/header.txt")
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    echo "$dll_flags" | grep -q "^[[:space:]]*$flag\$" || fail "the header lacks $flag"
done
sed -n '/^Characteristics/,/^[^\t]/p' "$work/header.txt" | grep -q "relocations stripped" &&
    fail "the header says the relocations are stripped"
"$objdump" -h "$exe" | grep -q " \.reloc " || fail "there is no .reloc section"
grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970\$" "$work/header.txt" ||
    fail "the header carries a link time: $(grep "^Time/Date" "$work/header.txt")"

"$wrestool" -l "$exe" | grep -q -- "--type=24 --name=1 " ||
    fail "there is no manifest, resource 24 named 1"
"$wrestool" -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
xpath() { "$xmllint" --xpath "$1" "$work/manifest.xml" 2>/dev/null || true; }
if "$xmllint" --noout "$work/manifest.xml"; then
    el() { echo "*[local-name()='$1' and namespace-uri()='urn:schemas-microsoft-com:$2']"; }
    assembly=/$(el assembly asm.v1)
    level=$(xpath "string($assembly/$(el trustInfo asm.v3)/$(el security asm.v3)/$(el \
        requestedPrivileges asm.v3)/$(el requestedExecutionLevel asm.v3)/@level)")
    [ "$level" = asInvoker ] || fail "the manifest's execution level is \"$level\", not asInvoker"
    os=$assembly/$(el compatibility compatibility.v1)/$(el application compatibility.v1)
    os=$os/$(el supportedOS compatibility.v1)
    # Windows 7, 8, 8.1, and 10 and 11.
    for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
        1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
        [ "$(xpath "count(${os}[@Id='{$id}'])")" = 1 ] || fail "the manifest lacks supportedOS {$id}"
    done
    # Declared there, the awareness would be fixed before the toolkit could set its own.
    [ "$(xpath "count(//*[local-name()='dpiAware' or local-name()='dpiAwareness'])")" = 0 ] ||
        fail "the manifest declares a DPI awareness"
else
    fail "the manifest is not well-formed XML"
fi

names_no_path "$exe" "$@" || failed=1
[ "$failed" -eq 0 ] &&
    echo "PASS: $(basename "$exe") is hardened, carries its manifest and names no build folder"
exit "$failed"
