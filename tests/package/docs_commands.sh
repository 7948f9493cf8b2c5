#!/bin/sh
# Runs the shell blocks of README.md and docs/*.md as they are written, each in the root of
# a scratch clone of the source, with the fake power commands first on PATH, no system
# bus, a home of its own, a sudo that only runs its command and DESTDIR in the scratch
# folder, so that an install lands there. A block whose fence follows a line
# "<!-- not run: REASON -->" is listed with its reason instead. Fails when a block fails,
# and names it.
# usage: docs_commands.sh SOURCE_DIR WORK_DIR FAKE_BIN NO_SYSTEM_BUS
set -eu
source=$1 work=$2 fake_bin=$3 no_bus=$4
rm -rf "$work" && mkdir -p "$work/bin" "$work/home" "$work/blocks"
# What a document says to install with sudo is here already, or goes under DESTDIR.
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
git clone -q "$source" "$work/clone"
# The documents as the work tree has them, committed or not.
cp "$source/README.md" "$work/clone/"
cp "$source"/docs/*.md "$work/clone/docs/"

# Each block to a file of its own, its fence's indent taken off, and a list of them: the
# block's file, its document and line, and why it is not run, where it is not.
(cd "$work/clone" && awk -v out="$work/blocks" '
    FNR == 1 { previous = "" }
    !inblock && /^ *```sh *$/ {
        inblock = 1
        indent = index($0, "`") - 1
        block = sprintf("%s/%02d.sh", out, ++count)
        reason = "-"
        if (previous ~ /<!-- not run: .* -->/) {
            reason = previous
            sub(/.*<!-- not run: /, "", reason)
            sub(/ -->.*/, "", reason)
        }
        printf "%s\t%s:%d\t%s\n", block, FILENAME, FNR, reason >> (out "/list")
        printf "" > block
        next
    }
    inblock && /^ *``` *$/ { inblock = 0; next }
    inblock { print substr($0, indent + 1) >> block; next }
    !/^ *$/ { previous = $0 }
' README.md docs/*.md)

failed=0 ran=0
while IFS="$(printf '\t')" read -r block where reason; do
    if [ "$reason" != "-" ]; then
        echo "not run: $where: $reason"
        continue
    fi
    ran=$((ran + 1))
    if ! (cd "$work/clone" && env -i PATH="$work/bin:$fake_bin:/usr/bin:/bin" \
            HOME="$work/home" DBUS_SYSTEM_BUS_ADDRESS="$no_bus" DESTDIR="$work/destdir" \
            LC_ALL=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" sh -e "$block") \
            >"$block.log" 2>&1; then
        tail -20 "$block.log"
        echo "FAIL: the block at $where failed:"
        sed 's/^/    /' "$block"
        failed=1
    else
        echo "ran: $where"
    fi
done <"$work/blocks/list"
[ "$ran" -gt 0 ] || { echo "FAIL: no block was run"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: $ran blocks ran as written"
exit "$failed"
