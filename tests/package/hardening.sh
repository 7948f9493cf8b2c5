#!/bin/sh
# Checks the program for the hardening that Debian gives its own programs on this
# architecture, with hardening-check: every property that applies here must hold, and a
# property of another architecture's hardware is not asked for.
# usage: hardening.sh HARDENING_CHECK PROGRAM
set -eu
check=$1 program=$2
arch=$(dpkg --print-architecture)
skip=""
# Control-flow protection is x86's CET; branch protection (hardening-check 2.1.30 and
# later) is arm64's PAC and BTI.
case "$arch" in
amd64 | i386 | x32) ;;
*) skip="$skip --nocfprotection" ;;
esac
if [ "$arch" != arm64 ] && "$check" --help 2>&1 | grep -q -- --nobranchprotection; then
    skip="$skip --nobranchprotection"
fi
# shellcheck disable=SC2086
if ! "$check" $skip "$program"; then
    echo "FAIL: $program lacks hardening that Debian gives its programs on $arch"
    exit 1
fi
echo "PASS: $program carries the hardening that applies on $arch"
