#!/bin/sh
# Runs scripts/release in a git checkout of a copy of the source, against the cached
# toolkit. With a change not committed it must refuse and make nothing; committed, it must
# make the five files of a release, whose checksums sha256sum accepts. With a lock behind
# Debian's signed indices it must refuse and name the package. Run from the release's
# unpacked tarball, given the tarball, in another folder under another umask, time zone and
# locale, it must remake the same three artefacts, as docs/releasing.md tells a verifier.
# usage: release.sh SOURCE_DIR WORK_DIR QT_PREFIX VERSION
set -eu
source=$1 work=$2 qt_prefix=$3 version=$4
export LC_ALL=C
. "$source/tests/package/reproducible.sh"
use_cached_toolkit "$qt_prefix"
rm -rf "$work" && mkdir -p "$work"
tree=$work/nocturo
copy_source "$source" "$tree"
git() { command git -C "$tree" -c user.name=nocturo -c user.email=nocturo@invalid "$@"; }
git init -q
git add -A
git commit -q -m "The release under test"
failed=0

echo "# changed" >>"$tree/README.md"
if (cd "$tree" && scripts/release) >"$work/refused.log" 2>&1; then
    echo "FAIL: scripts/release made a release of a work tree with an uncommitted change"
    failed=1
elif [ -e "$tree/dist" ] || ! grep -q "uncommitted changes" "$work/refused.log"; then
    cat "$work/refused.log"
    echo "FAIL: scripts/release did not refuse the uncommitted change with its message"
    failed=1
fi
git checkout -q README.md

# A lock behind the signed indices: libwebp before its fix for CVE-2023-4863.
sed -i '/^Package: libwebp$/,/^$/s/^Version: .*/Version: 1.2.4-0.1/' "$tree/toolkit/sources.lock"
git commit -q -a -m "An old libwebp"
if (cd "$tree" && scripts/release) >"$work/behind.log" 2>&1; then
    echo "FAIL: scripts/release made a release with a lock behind Debian's signed indices"
    failed=1
elif [ -e "$tree/dist" ] || ! grep -q "^libwebp: locked 1.2.4-0.1, " "$work/behind.log"; then
    cat "$work/behind.log"
    echo "FAIL: scripts/release did not refuse the old libwebp by name"
    failed=1
fi
git reset -q --hard HEAD~1

if ! (cd "$tree" && scripts/release) >"$work/release.log" 2>&1; then
    tail -40 "$work/release.log"
    echo "FAIL: scripts/release failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
expected="SHA256SUMS nocturo-$version-windows-x86_64.zip nocturo-$version.tar.gz"
expected="$expected nocturo_${version}_$arch.buildinfo nocturo_${version}_$arch.deb"
made=$(cd "$tree/dist" && echo *)
if [ "$made" != "$expected" ]; then
    echo "FAIL: dist/ holds \"$made\", not \"$expected\""
    failed=1
fi
(cd "$tree/dist" && sha256sum --quiet -c SHA256SUMS) || { echo "FAIL: sha256sum -c"; failed=1; }
grep -qx "Git-Commit: $(git rev-parse HEAD)" "$tree/dist/nocturo_${version}_$arch.buildinfo" ||
    { echo "FAIL: the build information does not name the commit"; failed=1; }
entries=$(unzip -Z1 "$tree/dist/nocturo-$version-windows-x86_64.zip" | tr '\n' ' ')
[ "$entries" = "nocturo.exe LICENSE.txt THIRD-PARTY-NOTICES.txt LGPL-3.0.txt GPL-3.0.txt " ] ||
    { echo "FAIL: the Windows download holds $entries"; failed=1; }
# Each source package the buildinfo names for the toolkit has its notice in the download.
notices=$(unzip -p "$tree/dist/nocturo-$version-windows-x86_64.zip" THIRD-PARTY-NOTICES.txt)
[ "$(echo "$notices" | head -n 1)" = "nocturo $version for 64-bit Windows" ] ||
    { echo "FAIL: the notices do not begin with nocturo's version"; failed=1; }
sources=$(sed -n '/^Toolkit-Sources:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)).*/\1 \2/p' \
    "$tree/dist/nocturo_${version}_$arch.buildinfo")
[ "$sources" = "$("$source/toolkit/sources" list)" ] ||
    { echo "FAIL: the build information names other sources than toolkit/sources.lock"; failed=1; }
echo "$sources" | while read -r package package_version; do
    echo "$notices" | grep -qxF "== $package $package_version (Debian source package)" ||
        { echo "FAIL: the notices lack $package $package_version"; exit 1; }
done || failed=1
[ "$(tar -tzf "$tree/dist/nocturo-$version.tar.gz" | head -n 1)" = "nocturo-$version/" ] ||
    { echo "FAIL: the source is not under nocturo-$version/"; failed=1; }

tarball=$tree/dist/nocturo-$version.tar.gz
mkdir "$work/verifier"
tar -xzf "$tarball" -C "$work/verifier"
if ! (cd "$work/verifier" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
        "nocturo-$version/scripts/release" "$tarball") >"$work/rebuild.log" 2>&1; then
    tail -40 "$work/rebuild.log"
    echo "FAIL: scripts/release did not remake the release from its tarball"
    exit 1
fi
rebuilt=$work/verifier/nocturo-$version/dist
(cd "$rebuilt" && grep -v '\.buildinfo$' "$tree/dist/SHA256SUMS" | sha256sum --quiet -c) ||
    { echo "FAIL: the release remade from its tarball differs"; failed=1; }
for field in Git-Commit Source-Date-Epoch; do
    [ "$(grep "^$field:" "$rebuilt/nocturo_${version}_$arch.buildinfo")" = \
        "$(grep "^$field:" "$tree/dist/nocturo_${version}_$arch.buildinfo")" ] ||
        { echo "FAIL: the release remade from its tarball names another $field"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "PASS: scripts/release refuses changes, makes a release that checks, and remakes it from its tarball"
exit "$failed"
