# shellcheck shell=sh
# Sourced by apt_repository.sh: a fresh Debian root of the release $fresh, as root, in a
# mount namespace of the test's own, with AppStream and its icons' configuration installed
# from Debian's archive, as GNOME Software and Plasma Discover depend on them, and the
# repository added as the README has users add it.
apt_setup() {
    [ "$(id -u)" -eq 0 ] || { echo "FAIL: a fresh root is made as root"; exit 1; }
    . "$source/scripts/debian-root"
    root=$work/root
    debian_root "$fresh" "$root"
    if [ -z "${APT_REPOSITORY_NAMESPACE:-}" ]; then
        echo "FAIL: run in a mount namespace of its own (apt_repository.sh does)"
        exit 1
    fi
    debian_root_mounts "$root"
    apt_run apt-get update -qq
    apt_run env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq appstream apt-config-icons >/dev/null
    mkdir -p "$root/etc/apt/keyrings"
    cp "$served/apt/nocturo-archive-keyring.gpg" "$root/etc/apt/keyrings/"
    apt_sources=$root/etc/apt/sources.list.d/nocturo.sources
    apt_lists=$root/var/lib/apt/lists
    users_sources "" >"$apt_sources"
    echo "== A fresh root of Debian $fresh ($(cat "$root/etc/debian_version")), apt" \
        "$(apt_run dpkg-query -W -f '${Version}' apt), AppStream" \
        "$(apt_run dpkg-query -W -f '${Version}' appstream)"
}

apt_run() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
apt_forget() { rm -f "$root/var/lib/apt/lists/127.0.0.1:"*; }
apt_installed() { apt_run dpkg-query -W -f '${Version}' nocturo 2>/dev/null || true; }
apt_has_file() { [ -x "$root$1" ]; }
apt_appstream() {
    apt_run sh -c 'status=0
        appstreamcli get --details org.quenlark.nocturo || status=$?
        ls /var/lib/swcatalog/icons/*/64x64/nocturo_*
        exit "$status"'
}
