# Sourced by the scripts that drive a real window, for the pieces of a private desktop
# session. Each takes a directory for its notes and fails if the piece does not start.
#
# xvfb_start DIR [OPTION...]: an X server with those options; sets xvfb_pid and exports
# DISPLAY. XVFB names the server's program, if not Xvfb. It never resets: once its last
# client has gone, a reset would close its sockets under the next client to connect, which
# then waits for an answer forever. It ends with the shell that started it, however that
# ends.
xvfb_start() {
    xvfb_dir=$1
    shift
    setpriv --pdeathsig KILL -- "${XVFB:-Xvfb}" -displayfd 3 "$@" -noreset -nolisten tcp \
        3>"$xvfb_dir/display" 2>/dev/null &
    xvfb_pid=$!
    while [ ! -s "$xvfb_dir/display" ]; do
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    DISPLAY=":$(cat "$xvfb_dir/display")"
    export DISPLAY
}

# bus_start DIR: a session bus, as every desktop session has; sets bus_pid and
# bus_address, for the programs to be given as DBUS_SESSION_BUS_ADDRESS.
bus_start() {
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$1/bus" 4>"$1/bus.pid" ||
        return 1
    bus_pid=$(cat "$1/bus.pid")
    bus_address=$(cat "$1/bus")
}

# window_wait TITLE: prints the id of the visible window of that title once there is one,
# within a minute. Asked again and again, since xdotool gives up on a window that goes
# away while it looks (as Wine's short-lived ones do).
window_wait() {
    for _ in $(seq 300); do
        window_id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
        if [ -n "$window_id" ]; then
            echo "$window_id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# logind_start CONFIG DIR: a private system bus (dbus-daemon with the configuration
# CONFIG) holding python-dbusmock's logind stand-in, which logs each call it takes to
# DIR/logind.log with the time. Sets system_bus_address, for the programs to be given as
# DBUS_SYSTEM_BUS_ADDRESS, and system_bus_pid and logind_pid.
logind_start() {
    dbus-daemon --config-file="$1" --address="unix:path=$2/system_bus_socket" --nofork \
        --nopidfile --print-address=3 3>"$2/system_bus" 2>/dev/null &
    system_bus_pid=$!
    while [ ! -s "$2/system_bus" ]; do
        kill -0 "$system_bus_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    system_bus_address=$(head -n1 "$2/system_bus")
    # Debian's own Python, which has Debian's python-dbusmock.
    DBUS_SYSTEM_BUS_ADDRESS="$system_bus_address" /usr/bin/python3 -m dbusmock --system \
        --template logind --logfile "$2/logind.log" >/dev/null &
    logind_pid=$!
    for _ in $(seq 300); do
        if dbus-send --bus="$system_bus_address" --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 2>/dev/null |
            grep -q "boolean true"; then
            return 0
        fi
        kill -0 "$logind_pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
