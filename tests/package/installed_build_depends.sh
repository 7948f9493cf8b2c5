#!/bin/sh
# scripts/installed-build-depends on a made-up machine, a dpkg status file read by apt: it
# names what a root with only the named packages would have, as apt resolves their
# dependencies there, and leaves out what else the machine has installed.
# usage: installed_build_depends.sh SOURCE_DIR WORK_DIR
set -eu
source=$1 work=$2
rm -rf "$work" && mkdir -p "$work/lists/partial" "$work/parts" "$work/cache"
: >"$work/sources.list"
# Essential and required packages, which every root has; two packages that are both
# installed and either of which satisfies a dependency; a virtual package with two
# installed providers, one of them required; and packages that nothing here needs.
package() {
    printf 'Package: %s\nStatus: install ok installed\nPriority: %s\nSection: misc\n' "$1" "$2"
    printf 'Installed-Size: 1\nMaintainer: nobody <nobody@invalid>\nArchitecture: amd64\n'
    printf 'Version: 1.0\nDescription: %s\n' "$1"
    [ -z "${3:-}" ] || printf '%s\n' "$3"
    echo
}
{
    package base required 'Essential: yes'
    package awk-required required 'Provides: awk'
    package awk-other optional 'Provides: awk'
    package first optional
    package second optional
    package two optional 'Depends: first | second'
    package missing-first optional 'Depends: not-installed | second'
    package needs-second optional 'Depends: second'
    package needs-awk optional 'Depends: awk'
    package unneeded optional 'Depends: first'
} >"$work/status"
cat >"$work/apt.conf" <<EOF
APT::Architecture "amd64";
APT::Architectures { "amd64"; };
Dir::State::status "$work/status";
Dir::State::lists "$work/lists";
Dir::Etc::sourcelist "$work/sources.list";
Dir::Etc::sourceparts "$work/parts";
Dir::Cache "$work/cache";
Dir::Etc::preferences "/dev/null";
Dir::Etc::preferencesparts "$work/parts";
EOF
failed=0

# row NAME WANT PACKAGE...: prints WANT, the names beside the essential and required ones.
row() {
    name=$1 want=$2
    shift 2
    status=0
    APT_CONFIG=$work/apt.conf /usr/bin/python3 "$source/scripts/installed-build-depends" "$@" \
        >"$work/out" 2>"$work/err" || status=$?
    got=$(sed 's/ (= .*//' "$work/out" | grep -vx -e base -e awk-required | tr '\n' ' ' |
        sed 's/ $//')
    if [ "$status" -ne 0 ]; then
        cat "$work/err"
        echo "FAIL: $name: status $status"
        failed=1
    elif [ "$got" != "$want" ]; then
        echo "FAIL: $name: \"$got\", not \"$want\""
        failed=1
    elif ! grep -qx 'base (= 1.0)' "$work/out" || ! grep -qx 'awk-required (= 1.0)' "$work/out"; then
        echo "FAIL: $name: not the essential and required packages: $(cat "$work/out")"
        failed=1
    else
        echo "ok: $name: $got"
    fi
}
row "of two installed alternatives, the first" "first two" two
row "the alternative that is installed" "missing-first second" missing-first
row "of alternatives, the one taken already" "needs-second second two" two needs-second
row "a virtual package's provider that is taken already" "needs-awk" needs-awk

status=0
APT_CONFIG=$work/apt.conf /usr/bin/python3 "$source/scripts/installed-build-depends" two \
    not-installed >"$work/out" 2>"$work/err" || status=$?
if [ "$status" -ne 0 ] && grep -q "not-installed is not installed" "$work/err" &&
    [ ! -s "$work/out" ]; then
    echo "ok: a package that is not installed: status $status: $(cat "$work/err")"
else
    echo "FAIL: a package that is not installed: status $status, \"$(cat "$work/err")\""
    failed=1
fi

[ "$failed" -eq 0 ] && echo "PASS: what a root with only the named packages would have"
exit "$failed"
