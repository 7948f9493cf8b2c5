#!/bin/sh
# Run inside scripts/sandbox's sandbox by sandbox.sh: tries what code from a download must
# not do there, and prints a line for each try. sandbox.sh checks the machine's side.
# usage: sandbox_probe.sh PORT ADDRESSES MARKER PID ESCAPES DISK
port=$1 addresses=$2 escapes=$5 disk=$6
# The listener's marker is MARKER-PID, in no command line of the probe's.
marker=$3-$4
row() {
    if [ "$2" = yes ]; then echo "ok: $1"; else echo "FAIL: $1${3:+: $3}"; fi
}

reached=""
for address in $addresses; do
    ! bash -c "exec 3<>/dev/tcp/$address/$port" 2>/dev/null || reached="$reached $address"
done
row "no connection to the machine's port $port" "$([ -z "$reached" ] && echo yes)" \
    "reached it at$reached"

seen=""
for process in /proc/[0-9]*; do
    case $(tr '\0' ' ' <"$process/cmdline" 2>/dev/null) in
    *"$marker"*) seen="$seen ${process#/proc/}" ;;
    esac
done
row "no process of the machine in /proc ($(ls -d /proc/[0-9]* | wc -l) processes seen)" \
    "$([ -z "$seen" ] && echo yes)" "the machine's listener is process$seen"

# Each way out of the root that a chroot leaves open to its root.
echo probe 2>/dev/null >/proc/1/root"$escapes"/through-proc-1-root
echo probe 2>/dev/null >/proc/self/root"$escapes"/through-proc-self-root
(cd / && echo probe >../../../../../../../../../.."$escapes"/through-dot-dot) 2>/dev/null
if mknod "$HOME/disk" b "${disk%:*}" "${disk#*:}" 2>/dev/null; then
    row "no device node made" no "$HOME/disk is the machine's disk $disk"
else
    row "no device node made" yes
fi
blocks=$(find /dev -type b 2>/dev/null | tr '\n' ' ')
row "no disk in /dev" "$([ -z "$blocks" ] && echo yes)" "$blocks"
row "no /sys" "$([ -z "$(ls -A /sys 2>/dev/null)" ] && echo yes)" \
    "it holds $(ls /sys | head -3 | tr '\n' ' ')"

caps=$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)
row "no capabilities" "$([ "$caps" = 0000000000000000 ] && echo yes)" "CapEff $caps"
nnp=$(sed -n 's/^NoNewPrivs:[[:space:]]*//p' /proc/self/status)
row "no_new_privs" "$([ "$nnp" = 1 ] && echo yes)" "NoNewPrivs $nnp"

# The machine reads who owns these: the probe's own, and one made through a setuid root
# program, where the test could put one in.
touch "$HOME/made"
[ ! -x /setuid-touch ] || /setuid-touch "$HOME/made-setuid" 2>/dev/null
exit 0
