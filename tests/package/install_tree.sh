#!/bin/sh
# Installs the build into a scratch root and validates the desktop entry and the
# AppStream metadata there, as a desktop would find them.
# The manual page must render without a warning, and the changelog agree with the
# metadata's newest release.
# usage: install_tree.sh BUILD_DIR WORK_DIR MAN
set -eu
build=$1 work=$2 man=$3
rm -rf "$work" && mkdir -p "$work"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
share=$work/root/usr/share
failed=0
check() {
    if [ ! -e "$share/$1" ]; then
        echo "FAIL: not installed: usr/share/$1"
        failed=1
    fi
}

[ -x "$work/root/usr/bin/nocturo" ] || { echo "FAIL: usr/bin/nocturo not installed"; failed=1; }
check applications/org.quenlark.nocturo.desktop
check metainfo/org.quenlark.nocturo.metainfo.xml
check icons/hicolor/scalable/apps/org.quenlark.nocturo.svg
check doc/nocturo/copyright
check doc/nocturo/changelog.gz
check man/man1/nocturo.1.gz
for size in 16 22 24 32 48 64 128 256; do
    check "icons/hicolor/${size}x$size/apps/org.quenlark.nocturo.png"
done

output=$(desktop-file-validate "$share/applications/org.quenlark.nocturo.desktop" 2>&1) || failed=1
if [ -n "$output" ]; then
    echo "FAIL: desktop-file-validate: $output"
    failed=1
fi
# AppStream 1.0 asks for a <developer>, a tag that validators before 1.0 do not know yet.
findings() {
    case "$(appstreamcli --version | sed -n 's/^AppStream version: //p')" in
    0.*) echo "$1" | grep -E '^ *[EWIP]:' | grep -vE '^ *I: [^ ]+: unknown-tag developer$' ;;
    *) echo "$1" | grep -E '^ *[EWIP]:' ;;
    esac
}
if ! output=$(appstreamcli validate --no-net --pedantic --no-color \
        "$share/metainfo/org.quenlark.nocturo.metainfo.xml" 2>&1) ||
   ! echo "$output" | grep -q "Validation was successful" || [ -n "$(findings "$output")" ]; then
    echo "FAIL: appstreamcli validate: $output"
    failed=1
fi
if ! output=$(appstreamcli validate-tree --no-net --pedantic --no-color "$work/root" 2>&1) ||
   [ -n "$(findings "$output")" ]; then
    echo "FAIL: appstreamcli validate-tree: $output"
    failed=1
fi

if [ -f "$share/man/man1/nocturo.1.gz" ]; then
    warnings=$(MANWIDTH=80 "$man" --warnings -l "$share/man/man1/nocturo.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: the manual page renders with warnings: $warnings"; failed=1; }
    MANWIDTH=80 "$man" -l "$share/man/man1/nocturo.1.gz" 2>/dev/null | grep -q "org.freedesktop.login1" ||
        { echo "FAIL: the manual page does not name the login manager it calls"; failed=1; }
fi
if [ -f "$share/doc/nocturo/changelog.gz" ]; then
    # "nocturo (1.1.0) unstable; ..." and " -- Name <address>  Sun, 20 Dec 2026 ..."
    newest=$(gzip -dc "$share/doc/nocturo/changelog.gz" | sed -n '1s/^nocturo (\(.*\)) .*/\1/p')
    stamp=$(gzip -dc "$share/doc/nocturo/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -1)
    date=$(date -u -d "$stamp" +%Y-%m-%d 2>/dev/null || echo "unreadable: $stamp")
    grep -q "<release version=\"$newest\" date=\"$date\">" \
        "$share/metainfo/org.quenlark.nocturo.metainfo.xml" ||
        { echo "FAIL: the changelog's newest release, $newest of $date, is not the metadata's"; failed=1; }
fi

[ "$failed" -eq 0 ] && echo "PASS: the installed tree carries a valid desktop entry and metadata"
exit "$failed"
