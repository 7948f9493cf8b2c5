#!/bin/sh
# Runs the real program under valgrind's memcheck on a private X server: start, a few
# ticks, stop, then a start from 0 that powers off through logind's stand-in on a private
# system bus, and close. Fails on any memory error, on a definitely lost block that the
# program's own code allocated, and unless the stand-in took exactly one PowerOff call.
# usage: memcheck.sh VALGRIND XVFB XDOTOOL XPROBE PROGRAM FAKE_BIN WORK_DIR
set -eu
valgrind=$1 xvfb=$2 xdotool=$3 xprobe=$4 program=$5 fake_bin=$6 work=$7
rm -rf "$work" && mkdir -p "$work" && mkdir -m 700 "$work/home"

. "$(dirname "$0")/../support/session.sh"
XVFB=$xvfb xvfb_start "$work" -screen 0 1024x768x24
bus_start "$work"
system_bus_pid="" logind_pid=""
trap 'kill $xvfb_pid $bus_pid $logind_pid $system_bus_pid 2>/dev/null' EXIT
logind_start "$(dirname "$0")/../support/systembus.conf" "$work"

# The fake power commands alone on PATH, a home of its own, and the private system bus.
env -i PATH="$fake_bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/home" DISPLAY="$DISPLAY" \
    DBUS_SESSION_BUS_ADDRESS="$bus_address" DBUS_SYSTEM_BUS_ADDRESS="$system_bus_address" \
    FAKE_POWER_LOG="$work/power.log" \
    "$valgrind" --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=none --num-callers=30 --log-file="$work/memcheck.log" \
    --suppressions="$(dirname "$0")/memcheck.supp" \
    "$program" &
run=$!
window=$("$xprobe" wait Vespareen 120000)
"$xdotool" windowfocus --sync "$window" key ctrl+a BackSpace type 1
"$xdotool" key Return
sleep 3 # real ticks of the running countdown are what is checked here
"$xdotool" key Return
"$xdotool" key ctrl+a BackSpace type 0
"$xdotool" key Return
for _ in $(seq 600); do
    grep -q PowerOff "$work/logind.log" 2>/dev/null && break
    sleep 0.1
done
"$xprobe" close "$window"
wait "$run"

failed=0
if ! grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck.log"; then
    grep -A12 -E "^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched)" "$work/memcheck.log" |
        head -60
    echo "FAIL: memcheck found memory errors (see $work/memcheck.log)"
    failed=1
fi
# The first frame past the allocator is where the block was allocated.
own=$(awk '
    /definitely lost in loss record/ { inrecord = 1; first = 1; next }
    inrecord && /^==[0-9]+== *$/ { inrecord = 0; next }
    inrecord && /(at|by) 0x/ {
        if ($0 ~ /malloc|calloc|realloc|operator new|memalign/) next
        if (first && $0 ~ /nocturo::|\(main\.cpp:|\(mainwindow\.cpp:|ui_mainwindow\.h:/) print
        first = 0
    }' "$work/memcheck.log")
if [ -n "$own" ]; then
    echo "$own"
    echo "FAIL: blocks allocated by nocturo itself were definitely lost"
    failed=1
fi
if [ -s "$work/power.log" ]; then
    echo "FAIL: a power command ran"
    failed=1
fi
if [ "$(grep -c ' PowerOff True$' "$work/logind.log" 2>/dev/null)" != 1 ]; then
    echo "FAIL: logind's stand-in did not take exactly one PowerOff(true)"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "PASS: $(grep -o 'ERROR SUMMARY.*' "$work/memcheck.log")"
exit "$failed"
