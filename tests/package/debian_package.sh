#!/bin/sh
# Builds the Debian package with CPack, checks its contents and control fields, and has
# lintian check it as Debian checks its own: any error, warning or informational tag
# fails, unless the package overrides the tag with its reason.
# usage: debian_package.sh BUILD_DIR WORK_DIR VERSION LINTIAN
set -eu
build=$1 work=$2 version=$3 lintian=$4
rm -rf "$work" && mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/nocturo_"$version"_*.deb)
failed=0
field() { dpkg-deb --field "$deb" "$1"; }
expect() {
    case "$2" in
    *"$3"*) ;;
    *) echo "FAIL: $1 is \"$2\", lacking \"$3\""; failed=1 ;;
    esac
}

expect Package "$(field Package)" nocturo
expect Version "$(field Version)" "$version"
expect Section "$(field Section)" utils
expect Depends "$(field Depends)" libqt5widgets5
expect Depends "$(field Depends)" libc6
expect Depends "$(field Depends)" libdbus-1-3
expect Recommends "$(field Recommends)" "default-logind | logind, qtwayland5"
expect Description "$(field Description)" "power the computer off after a countdown"
expect Description "$(field Description)" "Stop cancels it"
expect Description "$(field Description)" "system bus"
expect Description "$(field Description)" "elogind"
expect Maintainer "$(field Maintainer)" "<nocturo@quenlark.org>"
long=$(dpkg-deb --info "$deb" control |
    awk '/^Description:/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && length($0) > 80')
[ -z "$long" ] || { echo "FAIL: description lines longer than 80 columns: $long"; failed=1; }

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/nocturo ./usr/share/applications/org.quenlark.nocturo.desktop \
    ./usr/share/metainfo/org.quenlark.nocturo.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.quenlark.nocturo.svg \
    ./usr/share/icons/hicolor/256x256/apps/org.quenlark.nocturo.png \
    ./usr/share/icons/hicolor/16x16/apps/org.quenlark.nocturo.png \
    ./usr/share/doc/nocturo/changelog.gz ./usr/share/man/man1/nocturo.1.gz; do
    expect contents "$contents" "$path"
done

# Unpacked into a scratch root, the metadata names the packaged version.
dpkg-deb --extract "$deb" "$work/root"
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/org.quenlark.nocturo.metainfo.xml" ||
    { echo "FAIL: the metadata's release is not $version"; failed=1; }
[ -x "$work/root/usr/bin/nocturo" ] || { echo "FAIL: usr/bin/nocturo is not executable"; failed=1; }

# lintian refuses nothing to root, but says so; that line is not a finding.
if ! output=$("$lintian" --fail-on error,warning,info --info --display-info --pedantic "$deb" 2>&1); then
    echo "$output"
    echo "FAIL: lintian"
    failed=1
fi
findings=$(echo "$output" | grep -v "running with root privileges is not recommended" || true)
[ -z "$findings" ] || { echo "$findings"; echo "FAIL: lintian has findings"; failed=1; }

[ "$failed" -eq 0 ] && echo "PASS: $(basename "$deb") holds the program, entry, icons and metadata"
exit "$failed"
