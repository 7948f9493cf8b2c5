# shellcheck shell=sh
# What the tests of reproducible builds share; sourced.

# copy_source SOURCE_DIR DEST: the source as a release takes it, without build folders: in
# a git checkout the files git knows of (uncommitted changes included), otherwise all.
copy_source() {
    mkdir -p "$2"
    if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]; then
        git -C "$1" ls-files -z --cached --others --exclude-standard |
            (cd "$1" && tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$2"
    else
        tar -C "$1" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$2"
    fi
}

# same FIRST SECOND [DIFFOSCOPE]: whether the two files are the same bytes; if not, says
# how they differ.
same() {
    cmp -s "$1" "$2" && return 0
    echo "FAIL: $1 and $2 differ"
    if [ -n "${3:-}" ]; then
        "$3" --text - "$1" "$2" | head -200
    else
        cmp "$1" "$2" || true
    fi
    return 1
}

# names_no_path FILE PATH...: whether FILE names none of the PATHs, in 8-bit or UTF-16
# strings.
names_no_path() {
    file=$1
    shift
    found=$(mktemp)
    { strings -a "$file"; strings -a -e l "$file"; } >"$found"
    named=0
    for path in "$@"; do
        if grep -qF -- "$path" "$found"; then
            echo "FAIL: $file names the build machine's $path:"
            grep -F -- "$path" "$found" | head -5
            named=1
        fi
    done
    rm -f "$found"
    return "$named"
}

# build_twice SOURCE_DIR WORK_DIR COMMAND...: copies the source to two folders, $first and
# $second, whose files carry other times, and runs COMMAND in each, one after the other,
# under other umasks, time zones and locales, without SOURCE_DATE_EPOCH.
build_twice() {
    first=$2/first/nocturo second=$2/second/nocturo-copy
    rm -rf "$2" && mkdir -p "$2"
    copy_source "$1" "$first"
    copy_source "$1" "$second"
    find "$second" -exec touch -h -d "2001-02-03 04:05:06" {} +
    shift 2
    build_in "$first" 022 Pacific/Auckland C.UTF-8 "$@"
    build_in "$second" 002 America/New_York de_DE.UTF-8 "$@"
}
build_in() {
    tree=$1 mask=$2 zone=$3 language=$4
    shift 4
    if ! (cd "$tree" && umask "$mask" && env -u SOURCE_DATE_EPOCH -u LC_ALL TZ="$zone" \
            LANG="$language" "$@" >"$tree.log" 2>&1); then
        tail -40 "$tree.log"
        echo "FAIL: $* failed in $tree"
        exit 1
    fi
}

# use_cached_toolkit QT_PREFIX: has scripts/build-windows find the toolkit in QT_PREFIX,
# which it cached in XDG_CACHE_HOME/nocturo/qt-.../prefix; skips the test otherwise.
use_cached_toolkit() {
    toolkit_cache=$(dirname "$1")
    if [ "$(basename "$(dirname "$toolkit_cache")")" != nocturo ]; then
        echo "SKIP: the toolkit in $1 is not one that scripts/build-windows cached"
        exit 0
    fi
    XDG_CACHE_HOME=$(dirname "$(dirname "$toolkit_cache")")
    export XDG_CACHE_HOME
}
