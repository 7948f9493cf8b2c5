#!/bin/sh
# Runs the command blocks of README.md and docs/*.md as they are written (a block marked
# bash with bash, the others with sh, both -eu) in the root of a copy of the source tree
# the documents come from, with the fake power commands first on PATH, no system bus and a
# home of its own. apt, apt-get, dpkg, sudo and unshare are stand-ins that never reach the
# system: sudo runs only `cmake --install`, with DESTDIR in the scratch folder, and the
# package tools; an install of what is installed already passes, and anything else fails.
#
# A command block is a fence marked sh, bash, shell or console (its "$ " lines), or none.
# The line before its fence may say why it is not run, "<!-- not run: REASON -->", or what
# it needs, "<!-- needs: WHAT -->"; a mark counts only for the next fence. WHAT is
# build-test or build-windows (a built tree of that name at the top of the source tree,
# which the block then sees in a copy of its own, so that a ctest in it keeps its logs
# apart from the suite's), toolkit (the Windows toolkit, in the cache) or release (the
# release test's release, whose files the block starts among, with the key that signed
# it, release-key, as the home page's nocturo-signing-key.asc, and DOWNLOADS, VERSION and
# FINGERPRINT set as the documents ask a user to). Any other need fails. A pass runs the
# blocks whose needs it has and, in the linux pass, those that need nothing; it lists the
# rest with their reasons. Fails when a block fails, naming it, and when it runs none.
# usage: docs_commands.sh PASS SOURCE_DIR WORK_DIR FAKE_BIN NO_SYSTEM_BUS [WHAT=PATH...]
set -eu
pass=$1 source=$2 work=$3 fake_bin=$4 no_bus=$5
shift 5
. "$source/tests/package/reproducible.sh"
rm -rf "$work" && mkdir -p "$work/bin" "$work/home" "$work/blocks"
needs=$(printf '%s\n' "$@")
path_of() { echo "$needs" | sed -n "s/^$1=//p"; }
if [ -n "$(path_of toolkit)" ]; then
    use_cached_toolkit "$(path_of toolkit)"
fi

# The system's package and namespace tools, as stand-ins.
log=$work/system.log
cat >"$work/bin/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$log"
case \${1:-} in
apt | apt-get | dpkg) exec "\$@" ;;
cmake) [ "\${2:-}" = --install ] && DESTDIR="$work/destdir" exec "\$@" ;;
esac
echo "stand-in: sudo would run \$*" >&2
exit 1
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$(basename "\$0") \$*" >>"$log"
[ "\${1:-}" = install ] || { echo "stand-in: would run \$(basename "\$0") \$*" >&2; exit 1; }
shift
for package in "\$@"; do
    case \$package in
    -*) continue ;;
    */*) echo "stand-in: would install \$package" >&2; exit 1 ;;
    esac
    name=\${package%%=*}
    [ "\$(dpkg-query -W -f '\${Status}' "\$name" 2>/dev/null)" = "install ok installed" ] ||
        { echo "stand-in: would install \$name" >&2; exit 1; }
done
EOF
cp "$work/bin/apt-get" "$work/bin/apt"
cat >"$work/bin/dpkg" <<EOF
#!/bin/sh
echo "dpkg \$*" >>"$log"
case \${1:-} in
--print-architecture | --compare-versions | -l | --list | -L | --listfiles | -S | --search | -s | --status)
    exec /usr/bin/dpkg "\$@" ;;
esac
echo "stand-in: would run dpkg \$*" >&2
exit 1
EOF
cat >"$work/bin/unshare" <<EOF
#!/bin/sh
echo "unshare \$*" >>"$log"
echo "stand-in: would run unshare \$*" >&2
exit 1
EOF
chmod +x "$work/bin/"*

tree=$work/tree
copy_source "$source" "$tree"

# Each command block to a file of its own, its fence's indent taken off, and a list of
# them: the block's file, its document and line, and its mark ("-" where it has none).
(cd "$tree" && awk -v out="$work/blocks" '
    FNR == 1 { previous = "" }
    !inblock && /^ *```/ {
        word = $0
        sub(/^ *```/, "", word)
        sub(/ *$/, "", word)
        inblock = 1
        commands = word ~ /^(|sh|bash|shell|console)$/
        console = word == "console"
        indent = index($0, "`") - 1
        # A mark is for the fence right after it, and for no later one.
        mark = previous
        previous = ""
        if (!commands) {
            next
        }
        block = sprintf("%s/%02d.sh", out, ++count)
        shell = word == "bash" ? "bash" : "sh"
        if (mark ~ /<!-- (not run|needs): .* -->/) {
            sub(/.*<!-- /, "", mark)
            sub(/ -->.*/, "", mark)
        } else {
            mark = "-"
        }
        printf "%s\t%s:%d\t%s\t%s\n", block, FILENAME, FNR, shell, mark >> (out "/list")
        printf "" > block
        next
    }
    inblock && /^ *``` *$/ { inblock = 0; previous = ""; next }
    inblock && commands && console {
        line = substr($0, indent + 1)
        if (line ~ /^\$ /) {
            print substr(line, 3) >> block
        }
        next
    }
    inblock && commands { print substr($0, indent + 1) >> block; next }
    inblock { next }
    !/^ *$/ { previous = $0 }
' README.md docs/*.md)

# The release's version and the fingerprint of its key, which a user takes from the home
# page.
if [ -n "$(path_of release)" ]; then
    . "$source/tests/support/gnupg.sh"
    throwaway_gnupg "$work/gnupg"
    set -- "$(path_of release)"/nocturo_*.buildinfo
    release_version=$(basename "$1" | sed 's/^nocturo_\([^_]*\)_.*/\1/')
    release_fingerprint=$(key_file_fingerprint "$(path_of release-key)")
fi

# mirror TREE VIEW: links to each file of a build tree, but for its test logs and the
# folder of this test, which lies in it.
mirror() {
    mkdir -p "$2"
    for entry in "$1"/*; do
        case $entry in
        "$1/Testing" | "$work_real") continue ;;
        esac
        case $work_real/ in
        "$entry"/*) mirror "$entry" "$2/${entry##*/}" ;;
        *) cp -rs "$entry" "$2/" ;;
        esac
    done
}
work_real=$(cd "$work" && pwd -P)

failed=0 ran=0 marked=0 elsewhere=0
while IFS="$(printf '\t')" read -r block where shell mark; do
    directory=$tree downloads= version= fingerprint=
    case $mark in
    "not run: "*)
        echo "not run: $where: ${mark#not run: }"
        marked=$((marked + 1))
        continue
        ;;
    "needs: "*)
        what=${mark#needs: }
        case $what in
        build-test | build-windows | toolkit | release) ;;
        *)
            echo "FAIL: $where needs \"$what\", which no pass has"
            failed=1
            continue
            ;;
        esac
        if [ -z "$(path_of "$what")" ]; then
            echo "for another pass: $where: it needs $what"
            elsewhere=$((elsewhere + 1))
            continue
        fi
        case $what in
        release)
            directory=$work/release
            rm -rf "$directory" && cp -r "$(path_of release)" "$directory"
            cp "$(path_of release-key)" "$directory/nocturo-signing-key.asc"
            downloads=$directory version=$release_version fingerprint=$release_fingerprint
            ;;
        # As written, beside the source tree's own build tree, which holds the test
        # stand-ins it was configured with; in a view of it whose ctest logs are the
        # block's own, not those of the suite that runs this test.
        build-*)
            if [ "$(cd "$source/$what" 2>/dev/null && pwd -P)" != \
                "$(cd "$(path_of "$what")" && pwd -P)" ]; then
                echo "for another pass: $where: it needs $what at the top of the source tree"
                elsewhere=$((elsewhere + 1))
                continue
            fi
            directory=$work/view
            if [ ! -d "$directory/$what" ]; then
                rm -rf "$directory" && copy_source "$source" "$directory"
                mirror "$(cd "$source/$what" && pwd -P)" "$directory/$what"
                # The tests take this folder, by any name, as their whole PATH.
                rm -r "$directory/tests/support/fakebin"
                ln -s "$(cd "$source/tests/support/fakebin" && pwd -P)" \
                    "$directory/tests/support/fakebin"
            fi
            ;;
        esac
        ;;
    -)
        if [ "$pass" != linux ]; then
            echo "for another pass: $where: the linux pass runs it"
            elsewhere=$((elsewhere + 1))
            continue
        fi
        ;;
    *)
        echo "FAIL: $where is marked \"$mark\", which names no reason and no need"
        failed=1
        continue
        ;;
    esac
    ran=$((ran + 1))
    if ! (cd "$directory" && env -i PATH="$work/bin:$fake_bin:/usr/bin:/bin" \
            HOME="$work/home" ${XDG_CACHE_HOME:+XDG_CACHE_HOME="$XDG_CACHE_HOME"} \
            ${downloads:+DOWNLOADS="$downloads" VERSION="$version" FINGERPRINT="$fingerprint"} \
            DBUS_SYSTEM_BUS_ADDRESS="$no_bus" LC_ALL=C.UTF-8 \
            CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" "$shell" -eu "$block") </dev/null >"$block.log" 2>&1; then
        tail -20 "$block.log"
        echo "FAIL: the block at $where failed:"
        sed 's/^/    /' "$block"
        failed=1
    else
        echo "ran: $where"
    fi
done <"$work/blocks/list"
echo "$pass pass: $ran blocks ran, $marked not run for the reasons above, $elsewhere for another pass"
[ "$ran" -gt 0 ] || { echo "FAIL: no block was run"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: $ran blocks ran as written"
exit "$failed"
