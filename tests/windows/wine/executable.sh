#!/bin/sh
# The real nocturo.exe under Wine on a private X server, driven with xdotool as a user
# drives it, in the tests' private prefix whose shutdown.exe is the recording stand-in.
# usage: executable.sh NOCTURO_EXE WORK_DIR   (WINEPREFIX names the prefix)
set -eu
exe=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
run=$here/run
. "$here/environment.sh"
. "$here/../../support/session.sh"
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)

xvfb_start "$work" -screen 0 1024x768x24
# One Wine session for all the programs started here, as on a desktop that is up already:
# each start then costs the program alone. In the foreground, it ends with the test.
wineserver -f -p &
wine_session=$!
program=""
trap 'timeout -k 5 30 wineserver -k 2>/dev/null || true; kill $program $wine_session $xvfb_pid 2>/dev/null || true' EXIT
export WINE_TEST_DISPLAY="$DISPLAY"

log=$work/power.log
# The stand-in writes to a Windows path.
FAKE_POWER_LOG=$(windows_path "$log")
export FAKE_POWER_LOG
system_utility='C:\windows\system32\shutdown.exe'
expected="$system_utility -s -f -t 0"
store_dir=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Quenlark
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# within SECONDS COMMAND...: whether COMMAND succeeds within that many seconds, tried
# again every tenth of one.
within() {
    tries=$(($1 * 10))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# start [DIR [EXE]]: starts the program, from DIR if given; sets window once the window
# has the focus at its fixed size, which a mapped one may not have yet.
start() {
    (cd "${1:-$work}" && exec "$run" "${2:-$exe}") &
    program=$!
    window=$(window_wait Vespareen) || true
    [ -n "$window" ] || { fail "no window titled Vespareen"; return 1; }
    within 60 ready || { fail "the window never took the focus at 281 118: $(geometry Geometry)"; return 1; }
}
ready() { xdotool windowfocus --sync "$window" 2>/dev/null && [ "$(geometry Geometry)" = "281 118" ]; }
# close: closes the window as its close button does, and waits for a clean exit.
close() {
    xdotool key alt+F4
    if ! within 60 ended; then
        fail "the program did not end within a minute of its window's close"
        kill "$program"
    elif ! wait "$program"; then
        fail "the program did not exit with 0 after its window was closed"
    fi
    program=""
}
ended() { ! kill -0 "$program" 2>/dev/null; }
# evidence NAME: where a wait for the stand-in ran out, what the screen showed (the form
# idle, or the countdown at 0:00:00 with the call gone astray) and which window had the
# keyboard, kept as WORK_DIR/NAME.png.
evidence() {
    echo "the keyboard's window: $(xdotool getwindowfocus getwindowname 2>&1)"
    if command -v import >/dev/null; then
        import -window root "$work/$1.png" 2>/dev/null && echo "the screen: $work/$1.png"
    fi
}
geometry() { xdotool getwindowgeometry "$window" | sed -n "s/^ *$1: *\([0-9]*\)[x,]\([0-9]*\).*/\1 \2/p"; }
calls() { [ -f "$log" ] && tr -d '\r' <"$log" || true; }
called() { [ -n "$(calls)" ]; }
# enter MINUTES KEY: replaces the minutes box's text, then presses KEY.
enter() {
    xdotool key ctrl+a BackSpace type "$1"
    xdotool key "$2"
}

# 0 with Return: the stand-in runs once, exactly so; a second call would follow a tick
# later, and none does.
rm -f "$log"
start
xdotool key ctrl+a BackSpace type 0
[ -z "$(calls)" ] || fail "the power command ran before Return"
xdotool key Return
within 60 called || { fail "0 and Return ran nothing"; evidence return; }
sleep 1.5
close
[ "$(calls)" = "$expected" ] || fail "0 and Return ran: [$(calls)], not once [$expected]"

# Space in the minutes box starts the countdown.
rm -f "$log"
start
enter 0 space
within 60 called || evidence space
close
[ "$(calls)" = "$expected" ] || fail "0 and Space ran: [$(calls)], not once [$expected]"

# Stop, and closing during a countdown, never power off.
rm -f "$log"
start
enter 1 Return
xdotool key Return
close
start
enter 1 Return
close
[ -z "$(calls)" ] || fail "Stop or closing the window ran: [$(calls)]"

# Planted commands beside the program, in its working directory, never run.
rm -f "$log"
downloads=$work/Downloads
mkdir -p "$downloads"
cp "$exe" "$downloads/nocturo.exe"
cp "$WINEPREFIX/drive_c/windows/system32/shutdown.exe" "$downloads/shutdown.exe"
for name in shutdown.bat shutdown.cmd; do
    printf '@echo planted %%0 >>"%%FAKE_POWER_LOG%%"\r\n' >"$downloads/$name"
done
start "$downloads" "$downloads/nocturo.exe"
enter 0 Return
within 60 called || evidence planted
close
[ "$(calls)" = "$expected" ] || fail "with commands planted beside the program, ran: [$(calls)]"

# "pos" from the store moves the window; the store is left byte for byte.
mkdir -p "$store_dir"
placed() {
    printf '[General]\r\npos=@Point(%s %s)\r\n' "$1" "$2" >"$store_dir/nocturo.ini"
    cp "$store_dir/nocturo.ini" "$work/store.before"
    start
    position=$(geometry Position)
    close
    cmp -s "$store_dir/nocturo.ini" "$work/store.before" || fail "the store was changed"
}
placed 40 30
first=$position
placed 200 150
set -- $first $position
[ "$(($3 - $1)) $(($4 - $2))" = "160 120" ] ||
    fail "moving the stored pos by 160 120 moved the window from $first to $position"
[ "$1" -ge 40 ] && [ "$1" -lt 50 ] || fail "stored at x 40, the client area is at $1"
rm -f "$store_dir/nocturo.ini"

[ "$failed" -eq 0 ] && echo "PASS: nocturo.exe under Wine: fixed window, keys, power-off only at zero by the system's utility"
exit "$failed"
