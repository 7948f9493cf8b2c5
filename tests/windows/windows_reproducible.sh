#!/bin/sh
# Builds the Windows program twice with scripts/build-windows against the cached toolkit,
# from two copies of the source in different folders (tests/package/reproducible.sh says how they
# differ). The two programs must be the same bytes and name neither folder.
# usage: windows_reproducible.sh SOURCE_DIR WORK_DIR QT_PREFIX [DIFFOSCOPE]
set -eu
source=$1 work=$2 qt_prefix=$3 diffoscope=${4:-}
. "$source/tests/package/reproducible.sh"
use_cached_toolkit "$qt_prefix"
build_twice "$source" "$work" scripts/build-windows -DBUILD_TESTING=OFF
if grep -q "^== Building Qt" "$first.log" "$second.log"; then
    echo "FAIL: the toolkit in $qt_prefix is not the one that scripts/build-windows builds now"
    exit 1
fi

exe=build-windows/nocturo.exe
failed=0
same "$first/$exe" "$second/$exe" "$diffoscope" || failed=1
names_no_path "$first/$exe" "$first" "$second" || failed=1
[ "$failed" -eq 0 ] && echo "PASS: two builds of nocturo.exe in two folders are the same bytes"
exit "$failed"
