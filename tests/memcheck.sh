#!/bin/sh
# Runs the real program under valgrind's memcheck on a private X server: start, a few
# ticks, stop, close. Fails on any memory error, and on a definitely lost block that the
# program's own code allocated.
# usage: memcheck.sh VALGRIND XVFB XDOTOOL XPROBE PROGRAM FAKE_BIN WORK_DIR
set -eu
valgrind=$1 xvfb=$2 xdotool=$3 xprobe=$4 program=$5 fake_bin=$6 work=$7
rm -rf "$work" && mkdir -p "$work" && mkdir -m 700 "$work/home"

"$xvfb" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
# A private session bus, as a desktop session has.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
trap 'kill $server $(cat "$work/bus.pid") 2>/dev/null' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done
display=":$(cat "$work/display")"

# The fake power commands alone on PATH, and a home of its own.
env -i PATH="$fake_bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/home" DISPLAY="$display" \
    DBUS_SESSION_BUS_ADDRESS="$(cat "$work/bus")" FAKE_POWER_LOG="$work/power.log" \
    "$valgrind" --tool=memcheck --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=none --num-callers=30 --log-file="$work/memcheck.log" \
    --suppressions="$(dirname "$0")/memcheck.supp" \
    "$program" &
run=$!
window=$(DISPLAY=$display "$xprobe" wait Vespareen 120000)
DISPLAY=$display "$xdotool" windowfocus --sync "$window" key ctrl+a BackSpace type 1
DISPLAY=$display "$xdotool" key Return
sleep 3 # real ticks of the running countdown are what is checked here
DISPLAY=$display "$xdotool" key Return
DISPLAY=$display "$xprobe" close "$window"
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
    echo "FAIL: the power command ran"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "PASS: $(grep -o 'ERROR SUMMARY.*' "$work/memcheck.log")"
exit "$failed"
