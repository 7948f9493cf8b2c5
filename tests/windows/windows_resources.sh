#!/bin/sh
# Checks the Windows resources: the icon group, the version strings and the fixed part.
# Given the resource script, compiles it with the MinGW resource compiler and checks what
# the executable would carry; given the built executable, reads them back from it.
# usage: windows_resources.sh WINDRES CPP RC_FILE|EXE WORK_DIR
set -eu
windres=$1 cpp=$2 input=$3 work=$4
mkdir -p "$work"

case "$input" in
*.exe)
    res=$input
    "$windres" -i "$res" -O rc >"$work/decompiled.rc"
    ;;
*)
    res=$work/nocturo.res
    cd "$(dirname "$input")"
    "$windres" --preprocessor="$cpp" --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED \
        "$(basename "$input")" -O res -o "$res"
    "$windres" -i "$res" -O rc >"$work/decompiled.rc"
    ;;
esac

failed=0
expect() {
    if ! grep -qF -- "$1" "$work/decompiled.rc"; then
        echo "FAIL: the compiled resources lack: $1"
        failed=1
    fi
}
expect '"IDI_ICON1" 14 /* RT_GROUP_ICON */'
expect 'Has 1 elements'
# Width and height 0 stand for 256 pixels; 32 bits per pixel.
expect '"\000\000\000\000", 1, 32,'
expect 'BLOCK "040904b0"'
expect 'VALUE "Translation", 0x409, 1200'
for value in '"CompanyName", ""' '"FileDescription", ""' '"FileVersion", "0.0.0.0"' \
    '"LegalCopyright", ""' '"OriginalFilename", "nocturo.exe"' '"ProductName", "nocturo"' \
    '"ProductVersion", "0.0.0.0"'; do
    expect "VALUE $value"
done

# The fixed part, as windres decompiles it: file and product version 0.0.0.0, no flags and
# no subtype, which windres leaves unwritten, flags mask 0x3F, 32-bit Windows, an
# application.
fixed=$(sed -n '/^1 VERSIONINFO$/,/^BEGIN$/p' "$work/decompiled.rc")
expected=$(printf '%s\n' "1 VERSIONINFO" " FILEFLAGSMASK 0x3f" " FILEOS 0x4" " FILETYPE 0x1" "BEGIN")
if [ "$fixed" != "$expected" ]; then
    echo "FAIL: the fixed version part is not the expected one:"
    echo "$fixed"
    failed=1
fi

# The icon's one image is stored as PNG: its data starts with the PNG signature, which
# the decompiled resources show as little-endian words.
if ! grep -A2 -F '1 3 /* RT_ICON */' "$work/decompiled.rc" |
    grep -q '^  0x474e5089L, 0xa1a0a0dL'; then
    echo "FAIL: the icon's image is not stored as PNG"
    failed=1
fi

[ "$failed" -eq 0 ] && echo "PASS: $(basename "$input") carries the icon group and version block"
exit "$failed"
