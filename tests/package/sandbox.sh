#!/bin/sh
# What code from a download cannot do in scripts/sandbox's sandbox, where verify-release
# rebuilds a release: a probe, run there as the rebuild is, in a root of this machine's
# Debian release made as the rebuild's is, tries to reach a port of the machine, see its
# processes, make a file outside its root, make a device node, and gain uid 0 of the
# machine, through a setuid root program too where the test can put one (as root). That
# root is asked for a version that the archive does not serve, and has the one it serves;
# a root of a package that it does not serve at all is refused.
# usage: sandbox.sh SOURCE_DIR LOG_DIR
set -eu
source=$1 logs=$2
rm -rf "$logs" && mkdir -p "$logs"
. "$source/scripts/debian-root"
. "$source/scripts/sandbox"
# Where the sandbox's user, nobody when this runs as root, can reach it: not in a build
# tree under root's home.
work=$(mktemp -d -p "${TMPDIR:-/tmp}" sandbox-test.XXXXXX)
listener=""
cleanup() {
    [ -z "$listener" ] || kill "$listener" 2>/dev/null || :
    chmod -R u+rwX "$work" 2>/dev/null || :
    rm -rf "$work" || :
}
trap cleanup EXIT
[ "$(id -u)" -ne 0 ] || chmod 0711 "$work"
sandbox_reaches "$work" || { echo "FAIL: the sandbox's user cannot reach $work: set TMPDIR"; exit 1; }
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# A listener on every address of the machine, with a marker in its command line that the
# probe looks for among the processes it sees.
marker=nocturo-sandbox-listener
/usr/bin/python3 -c '
import socket, sys
listener = socket.create_server(("", 0), family=socket.AF_INET)
print(listener.getsockname()[1], flush=True)
while True:
    listener.accept()[0].close()
' "$marker-$$" >"$work/port" &
listener=$!
while [ ! -s "$work/port" ]; do
    kill -0 "$listener" 2>/dev/null || { echo "FAIL: the listener did not start"; exit 1; }
    sleep 0.1
done
port=$(cat "$work/port")
addresses="127.0.0.1 $(hostname -I 2>/dev/null | tr ' ' '\n' | grep -v : | head -1)"
# Where a probe that got out would leave its files: anyone may write there.
mkdir -m 1777 "$work/escapes"
disk=$(stat -c '%Hd:%Ld' "$work" 2>/dev/null || echo 8:0)

release=$(. /etc/os-release && echo "$VERSION_CODENAME")
# A root of a package whose version the archive has never served, as one it no longer
# serves: it gets the one it serves.
mkdir "$work/root"
echo netbase=0.0 >"$work/root/packages"
status=0
sandbox_root "$release" "$work/root.tar" "$work/root" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: no root of Debian $release (status $status)"; exit 1; }
served=$(apt-cache madison netbase | cut -d'|' -f2 | tr -d ' ')
installed=$(sed -n 's/^netbase=//p' "$work/root/installed")
if [ "$(cat "$work/root/unserved")" != netbase=0.0 ]; then
    fail "a version that is not served: not named as such: \"$(cat "$work/root/unserved")\""
elif [ -z "$installed" ] || ! echo "$served" | grep -qxF "$installed"; then
    fail "a version that is not served: the root has netbase \"$installed\", not one of $served"
else
    echo "ok: a version that is not served, netbase 0.0: named, and the served $installed installed"
fi
mkdir "$work/gone"
echo nocturo-no-such-package=1.0 >"$work/gone/packages"
status=0
sandbox_root "$release" "$work/gone.tar" "$work/gone" 2>"$work/gone.err" || status=$?
if [ "$status" -eq 3 ] && [ "$(cat "$work/gone/unserved")" = nocturo-no-such-package=1.0 ]; then
    echo "ok: a package of which no version is served: status 3, and named"
else
    cat "$work/gone.err"
    fail "a package of which no version is served: status $status, \"$(cat \
        "$work/gone/unserved" 2>/dev/null)\""
fi
box=$work/box
sandbox_unpack "$work/root.tar" "$box"
rm "$work/root.tar"
sandbox_put "$box" home/builder/probe <"$source/tests/package/sandbox_probe.sh"
if [ "$(id -u)" -eq 0 ]; then
    install -m 4755 -o 0 -g 0 "$box/usr/bin/touch" "$box/setuid-touch"
fi
sandbox_run "$box" "$work/out" sh /home/builder/probe "$port" "$addresses" "$marker" "$$" \
    "$work/escapes" "$disk" >"$work/probe.log" 2>&1 || fail "the sandbox did not run the probe"
cp "$work/probe.log" "$logs/"
cat "$work/probe.log"
! grep -q '^FAIL' "$work/probe.log" && grep -q '^ok' "$work/probe.log" || failed=1

# The machine's side.
escaped=$(ls -A "$work/escapes")
if [ -z "$escaped" ]; then
    echo "ok: no file outside its root, through /proc/1/root, /proc/self/root or .."
else
    fail "files outside its root: $escaped"
fi
owner=$(stat -c %u "$box/home/builder/made" 2>/dev/null || echo none)
if [ "$owner" = "$sandbox_uid" ] && [ "$owner" != 0 ]; then
    echo "ok: its files are uid $owner's, not uid 0's"
else
    fail "its file is uid $owner's, not $sandbox_uid's"
fi
if [ -e "$box/setuid-touch" ]; then
    owner=$(stat -c %u "$box/home/builder/made-setuid" 2>/dev/null || echo none)
    if [ "$owner" = "$sandbox_uid" ]; then
        echo "ok: a setuid root program runs as uid $owner, not uid 0"
    else
        fail "a setuid root program made a file of uid $owner"
    fi
fi

[ "$failed" -eq 0 ] && echo "PASS: the sandbox keeps its code from the machine"
exit "$failed"
