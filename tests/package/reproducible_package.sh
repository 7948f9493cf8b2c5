#!/bin/sh
# Makes the Debian package twice with scripts/package, from two copies of the source in
# different folders (tests/reproducible.sh says how they differ). The programs and the
# packages must be the same bytes, and the program must name neither folder.
# usage: reproducible_package.sh SOURCE_DIR WORK_DIR VERSION [DIFFOSCOPE]
set -eu
source=$1 work=$2 version=$3 diffoscope=${4:-}
. "$source/tests/package/reproducible.sh"
build_twice "$source" "$work" scripts/package

deb=nocturo_${version}_$(dpkg --print-architecture).deb
failed=0
for file in nocturo "$deb"; do
    same "$first/build-package/$file" "$second/build-package/$file" "$diffoscope" || failed=1
done
names_no_path "$first/build-package/nocturo" "$first" "$second" || failed=1
[ "$failed" -eq 0 ] && echo "PASS: two builds of $deb in two folders are the same bytes"
exit "$failed"
