#!/bin/sh
# The rules of CHANGELOG.md that the package's changelog and the AppStream releases are
# made by (cmake/Changelog.cmake): a file that breaks one stops the configure, naming it,
# instead of losing what it says.
# usage: changelog.sh SOURCE_DIR WORK_DIR CMAKE
set -eu
source=$1 work=$2 cmake=$3
rm -rf "$work" && mkdir -p "$work"
failed=0

# row NAME STATUS PATTERN: configuring a project of version 2.0.0 with the CHANGELOG.md on
# standard input exits STATUS (0, or 1 for a stop), and its output or the Debian changelog
# it wrote holds PATTERN.
row() {
    name=$1 want=$2 pattern=$3
    project=$work/$(echo "$name" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9-')
    mkdir -p "$project"
    cat >"$project/CHANGELOG.md"
    cat >"$project/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.16)
project(nocturo VERSION 2.0.0 LANGUAGES NONE)
include($source/cmake/Changelog.cmake)
nocturo_changelog(\${CMAKE_SOURCE_DIR}/CHANGELOG.md \${CMAKE_BINARY_DIR}/changelog releases
                  "Maintainer <maintainer@invalid>")
END
    status=0
    "$cmake" -S "$project" -B "$project/build" >"$project.log" 2>&1 || status=1
    [ ! -f "$project/build/changelog" ] || cat "$project/build/changelog" >>"$project.log"
    # CMake wraps its messages: the whole log on one line too, for the pattern.
    tr -s '\n ' '  ' <"$project.log" >"$project.flat"
    if [ "$status" -ne "$want" ] ||
        ! grep -q -- "$pattern" "$project.log" "$project.flat"; then
        sed 's/^/    /' "$project.log"
        echo "FAIL: $name: status $status, not $want with \"$pattern\""
        failed=1
    else
        echo "ok: $name: status $status, with \"$pattern\""
    fi
}

row "items and their continuations" 0 '^  \* A change, said on two lines\.$' <<'END'
# Changelog

## 2.0.0 (2027-01-02)

- A change, said
  on two lines.
- Another.

## 1.0.0 (2026-12-01)

- The first.
END
row "an item indented by one space" 1 '" on two lines." is neither a release, an item' <<'END'
## 2.0.0 (2027-01-02)

- A change, said
 on two lines.
END
row "an item without its space" 1 '"-A change." is neither a release, an item' <<'END'
## 2.0.0 (2027-01-02)

-A change.
END
row "a semicolon" 1 'holds a semicolon' <<'END'
## 2.0.0 (2027-01-02)

- One change; and another.
END
row "the newest release not the project's" 1 'the newest release is 1.9.0, the project 2.0.0' <<'END'
## 1.9.0 (2027-01-02)

- A change.
END
row "a release that lists no change" 1 'release 1.0.0 lists no change' <<'END'
## 2.0.0 (2027-01-02)

- A change.

## 1.0.0 (2026-12-01)
END
[ "$failed" -eq 0 ] && echo "PASS: the changelog's rules hold"
exit "$failed"
