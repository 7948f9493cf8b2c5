#!/bin/sh
# Installs the build into DIR, where the tests' compositors find its desktop entry and
# icons as a desktop finds them once the package is installed. GLib takes an entry only if
# its program is on PATH, so DIR/bin/nocturo is a stand-in that never starts the program:
# a compositor may look for it, and nothing it starts can reach the zero tick.
# usage: desktop_data.sh BUILD_DIR DIR
set -eu
build=$1 dir=$2
rm -rf "$dir"
cmake --install "$build" --prefix "$dir" >/dev/null
printf '#!/bin/sh\necho "nocturo: a stand-in for the tests'"'"' compositors" >&2\nexit 1\n' \
    >"$dir/bin/nocturo"
chmod 755 "$dir/bin/nocturo"
