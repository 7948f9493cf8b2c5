# shellcheck shell=sh
# Sourced by apt_repository.sh: apt of this machine with a configuration of the test's
# own (APT_CONFIG), which reads only the repository, and installs into a scratch dpkg
# root that has what this machine has, each package without its files.
apt_setup() {
    scratch=$work/scratch
    for dir in etc/apt/sources.list.d etc/apt/apt.conf.d etc/apt/preferences.d \
        etc/apt/keyrings var/lib/apt/lists/partial var/cache/apt/archives/partial \
        var/lib/dpkg/info var/lib/dpkg/updates var/lib/dpkg/triggers var/log/apt \
        var/lib/swcatalog var/cache/swcatalog; do
        mkdir -p "$scratch/$dir"
    done
    cp "$served/apt/nocturo-archive-keyring.gpg" "$scratch/etc/apt/keyrings/"
    apt_sources=$scratch/etc/apt/sources.list.d/nocturo.sources
    apt_lists=$scratch/var/lib/apt/lists
    users_sources "$scratch" >"$apt_sources"
    cp /var/lib/dpkg/status "$scratch/var/lib/dpkg/status"
    dpkg-query -W -f '${binary:Package}\n' | while read -r package; do
        : >"$scratch/var/lib/dpkg/info/$package.list"
    done
    # AppStream's own configuration of apt, as its package installs it, but for the cache
    # that it refreshes after an update, which is this machine's; and the icons, as
    # apt-config-icons, which GNOME Software and Plasma Discover depend on, enables them.
    [ -f /etc/apt/apt.conf.d/50appstream ] ||
        { echo "FAIL: no /etc/apt/apt.conf.d/50appstream, from the appstream package"; exit 1; }
    cp /etc/apt/apt.conf.d/50appstream "$scratch/etc/apt/apt.conf.d/"
    cat >"$scratch/etc/apt/apt.conf.d/90test" <<END
#clear APT::Update::Post-Invoke-Success;
Acquire::IndexTargets::deb::DEP-11-icons::DefaultEnabled "true";
END
    # Its downloads as the user who runs it: apt's own user may not reach a build tree under
    # a home folder.
    cat >"$scratch/apt.conf" <<END
Dir "$scratch/";
APT::Sandbox::User "$(id -un)";
Dir::State::status "$scratch/var/lib/dpkg/status";
Dir::Etc::parts "$scratch/etc/apt/apt.conf.d";
DPkg::Options { "--root=$scratch"; "--admindir=$scratch/var/lib/dpkg";
    "--force-script-chrootless"; "--force-not-root"; "--log=$scratch/var/log/dpkg.log"; };
END
    # AppStream reads what apt fetched where apt keeps it, /var/lib/apt/lists, which a
    # mount namespace of the test's own takes from the scratch root.
    namespace="unshare --mount"
    $namespace true 2>/dev/null || namespace="unshare --map-root-user --mount"
}

apt_run() { APT_CONFIG=$scratch/apt.conf "$@"; }
apt_forget() { find "$scratch/var/lib/apt/lists" -maxdepth 1 -type f ! -name lock -delete; }
apt_installed() {
    dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f '${Version}' nocturo 2>/dev/null || true
}
apt_has_file() { [ -x "$scratch$1" ]; }
apt_appstream() {
    $namespace sh -c 'mount --bind "$1/var/lib" /var/lib &&
        mount --bind "$1/var/cache" /var/cache || exit 1
        appstreamcli refresh --force >/dev/null 2>&1
        status=0
        appstreamcli get --details org.quenlark.nocturo || status=$?
        ls /var/lib/swcatalog/icons/*/64x64/nocturo_*
        exit "$status"' sh "$scratch"
}
