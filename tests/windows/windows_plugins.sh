#!/bin/sh
# Reads the static plugins' class names out of the executable itself, where the linker
# would have dropped a plugin that nothing imports, and holds the program with all of them
# within 9 MiB.
# usage: windows_plugins.sh STRINGS EXE
set -eu
strings=$1 exe=$2
found=$("$strings" -n 6 "$exe" | grep -ax 'Q[A-Za-z0-9]*Plugin')
failed=0
for plugin in QWindowsVistaStylePlugin QWindowsIntegrationPlugin QGifPlugin QICNSPlugin \
    QICOPlugin QJp2Plugin QJpegPlugin QMngPlugin QTgaPlugin QTiffPlugin QWbmpPlugin QWebpPlugin \
    QGenericEnginePlugin; do
    echo "$found" | grep -qx "$plugin" || { echo "FAIL: $exe holds no $plugin"; failed=1; }
done
size=$(stat -c %s "$exe")
limit=$((9 * 1024 * 1024))
[ "$size" -le "$limit" ] || { echo "FAIL: $exe is $size bytes, over $limit"; failed=1; }
[ "$failed" -eq 0 ] && echo "PASS: $(basename "$exe") holds the thirteen static plugins in $size bytes"
exit "$failed"
