#!/bin/sh
# The libraries that nocturo.exe links are those the toolkit built from the source packages
# of toolkit/sources.lock: each one's functions are defined in its own archive and in no
# other archive of the toolkit, so no copy bundled in Qt's trees is built into Qt or its
# plugins. And the toolkit was built from the lock as it stands.
# usage: windows_libraries.sh NM QT_PREFIX SOURCE_DIR
set -eu
nm=$1 prefix=$2 source=$3
failed=0

locked=$("$source/toolkit/sources" list)
built=$(cat "$prefix/share/nocturo-toolkit/sources")
[ "$built" = "$locked" ] || {
    echo "FAIL: the toolkit was built from"
    echo "$built"
    echo "and toolkit/sources.lock names"
    echo "$locked"
    failed=1
}

# The bootstrap library is the host's, for moc, rcc and uic, and never linked into a program.
archives=$(find "$prefix/lib" "$prefix/plugins" -name '*.a' ! -name libQt5Bootstrap.a | sort)
# Every function each archive defines, as "ARCHIVE: SYMBOL".
"$nm" -C -A --defined-only $archives 2>/dev/null |
    sed -n 's|^\([^:]*\.a\):[^:]*: *[0-9a-f]* T \(.*\)$|\1: \2|p' >"${TMPDIR:-/tmp}/symbols.$$"
trap 'rm -f "${TMPDIR:-/tmp}/symbols.$$"' EXIT

# PACKAGE ARCHIVES FUNCTION: one function of the package's library, under any prefix a copy
# gives it, which only the package's own archives may define, the first of them among them.
# libpng installs its library under two names; libwebp's decoder alone is one of its own.
while read -r package archives function; do
    echo "$locked" | grep -q "^$package " ||
        { echo "FAIL: toolkit/sources.lock names no $package"; failed=1; }
    definers=$(grep -F "$function" "${TMPDIR:-/tmp}/symbols.$$" | cut -d: -f1 | sort -u)
    own=$(echo "$archives" | tr , '\n' | sed "s|^|$prefix/lib/|")
    strangers=$(echo "$definers" | grep -vxF "$own" || true)
    if [ -n "$strangers" ] || ! echo "$definers" | grep -qxF "$prefix/lib/${archives%%,*}"; then
        echo "FAIL: $function of $package is defined in"
        echo "${definers:-no archive}"
        echo "      not in $archives alone"
        failed=1
    fi
done <<EOF
zlib libz.a inflateInit2_
libpng1.6 libpng16.a,libpng.a png_create_read_struct
libjpeg-turbo libjpeg.a jpeg_CreateDecompress
pcre2 libpcre2-16.a pcre2_compile_16
double-conversion libdouble-conversion.a double_conversion::StringToDoubleConverter::StringToDouble(
tiff libtiff.a TIFFClientOpen
libwebp libwebp.a,libwebpdecoder.a WebPDecode
openjpeg2 libopenjp2.a opj_decode
EOF

# Qt's own copies, which its configure builds as archives of their own.
for copy in libqtlibpng.a libqtlibjpeg.a libqtpcre2.a; do
    [ ! -e "$prefix/lib/$copy" ] || { echo "FAIL: the toolkit holds Qt's copy $copy"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "PASS: the toolkit's libraries are the locked Debian sources' alone"
exit "$failed"
