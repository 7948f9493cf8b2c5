# Sourced by everything that runs Wine for nocturo's tests, scripts and benchmarks, with
# WINEPREFIX naming a private prefix: a home of its own beside the prefix, the file in
# system32 for shutdown.exe (the recording stand-in) rather than Wine's built-in
# program, and no menu entries or runtime installers.
: "${WINEPREFIX:?Wine runs here only in a private prefix of its own}"
mkdir -p "$WINEPREFIX/../home"
wine_home=$(cd "$WINEPREFIX/../home" && pwd)
export HOME="$wine_home" XDG_CONFIG_HOME="$wine_home/.config" \
    XDG_DATA_HOME="$wine_home/.local/share" XDG_CACHE_HOME="$wine_home/.cache" \
    WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="shutdown.exe=n;mscoree,mshtml,winemenubuilder.exe=d"
# Wine talks to the system bus for devices; never to the machine's own.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/dev/null/no-system-bus

# The Windows name of a Unix path: Wine's drive Z: is the root.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}
