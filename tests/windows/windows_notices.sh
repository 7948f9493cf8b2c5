#!/bin/sh
# The zip's notices come from what the link map shows is linked: each source package of an
# archive that nocturo.exe takes code from has its section, with its copyright. An archive
# whose source nothing names, from the toolkit or from the system, stops them, named.
# usage: windows_notices.sh MAP QT_PREFIX SOURCE_DIR WORK_DIR
set -eu
map=$1 prefix=$2 source=$3 work=$4
linked=$source/toolkit/linked
toolkit=$prefix/share/nocturo-toolkit
rm -rf "$work" && mkdir -p "$work"
failed=0

if ! "$linked" notices "$map" "$toolkit" 0.0 >"$work/notices" 2>"$work/notices.err"; then
    cat "$work/notices.err"
    echo "FAIL: no notices for the program as linked"
    exit 1
fi
# Every locked package is linked in, and so are the compiler's runtime and MinGW-w64's.
for package in $("$source/toolkit/sources" list | cut -d' ' -f1) gcc-mingw-w64 mingw-w64; do
    grep -q "^== $package " "$work/notices" ||
        { echo "FAIL: the notices have no section for $package"; failed=1; }
done
grep -q "Copyright" "$work/notices" || { echo "FAIL: the notices carry no copyright"; failed=1; }
# Their opening names the runtimes, whose source the sources archive does not hold, each
# with the version of its section.
opening=$(sed '/^== /q' "$work/notices" | tr '\n' ' ')
for package in gcc-mingw-w64 mingw-w64; do
    version=$(sed -n "s/^== $package \([^ ]*\) .*/\1/p" "$work/notices")
    case $opening in
    *"($package $version)"*) ;;
    *)
        echo "FAIL: the notices' opening does not name $package $version"
        failed=1
        ;;
    esac
done

# expect_refusal NAME MAP TOOLKIT TEXT: the notices of MAP refused, naming TEXT.
expect_refusal() {
    if "$linked" notices "$2" "$3" 0.0 >/dev/null 2>"$work/$1.err"; then
        echo "FAIL: notices made for $1"
        failed=1
    elif ! grep -qF "$4" "$work/$1.err"; then
        cat "$work/$1.err"
        echo "FAIL: the refusal for $1 does not name $4"
        failed=1
    fi
}
# A library no package installed, linked in.
stranger='/opt/unknown/libstranger.a(stranger.o)\n                              x.o (stranger)'
sed "s|^Archive member included.*|&\n\n$stranger|" "$map" >"$work/stranger.map"
expect_refusal "a stranger archive" "$work/stranger.map" "$toolkit" /opt/unknown/libstranger.a
# A toolkit archive that the toolkit does not say the source of.
mkdir -p "$work/prefix/share"
ln -s "$prefix/lib" "$prefix/plugins" "$work/prefix/"
cp -R "$toolkit" "$work/prefix/share/"
grep -v '^lib/libwebp\.a ' "$toolkit/archives" >"$work/prefix/share/nocturo-toolkit/archives"
sed "s|$prefix/|$work/prefix/|g" "$map" >"$work/unowned.map"
expect_refusal "an archive of the toolkit's own" "$work/unowned.map" \
    "$work/prefix/share/nocturo-toolkit" "$work/prefix/lib/libwebp.a"

[ "$failed" -eq 0 ] &&
    echo "PASS: the notices name each linked package, and refuse an archive of no known source"
exit "$failed"
