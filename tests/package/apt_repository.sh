#!/bin/sh
# The apt repository of the release that the release test made and signed, as users get
# it: with its nocturo.sources and keyring, served from 127.0.0.1, apt updates without a
# warning and installs nocturo into a scratch dpkg root, and AppStream finds nocturo with
# its summary, icon and screenshots in what apt fetched. The next release, made by
# scripts/release in that checkout with the published repository, keeps the first
# version and adds its own, which apt upgrades to. apt refuses a Packages changed after
# signing, and a Release signed by another key. scripts/release refuses to sign without
# the published repository, and scripts/apt-repository a published repository that is not
# what its signed index says, or a version published before with other bytes.
# With root as ROOT, the same checks run in a fresh Debian root of the release ROOT
# (scripts/debian-root) instead, on Debian's own apt and AppStream, the dependencies
# installed from Debian's archive.
# usage: apt_repository.sh SOURCE_DIR WORK_DIR RELEASE_WORK_DIR QT_PREFIX [ROOT]
set -eu
source=$1 work=$2 made=$3 qt_prefix=$4 fresh=${5:-}
# The root's mounts go with a mount namespace of the test's own.
if [ -n "$fresh" ] && [ -z "${APT_REPOSITORY_NAMESPACE:-}" ]; then
    exec unshare --mount --propagation private env APT_REPOSITORY_NAMESPACE=yes sh "$0" "$@"
fi
dist=$made/nocturo/dist
[ -f "$dist/apt/dists/stable/InRelease" ] ||
    { echo "FAIL: the release test made no signed repository"; exit 1; }
export LC_ALL=C
. "$source/tests/package/reproducible.sh"
rm -rf "$work" && mkdir -p "$work"
failed=0

# The keys: the release test's, to sign the next release with, and another.
. "$source/tests/support/gnupg.sh"
throwaway_gnupg "$work/gnupg"
cp -R "$made/gnupg/private-keys-v1.d" "$made/gnupg/pubring.kbx" "$GNUPGHOME/"
throwaway_key other

echo "== The repository of $(cd "$dist" && echo nocturo_*.deb)"
(cd "$dist/apt" && find . -type f | sort | sed 's|^\./|  |')
expected="dists/stable/InRelease dists/stable/Release dists/stable/Release.gpg
dists/stable/main/binary-amd64/Packages dists/stable/main/binary-amd64/Packages.gz
dists/stable/main/binary-amd64/Packages.xz dists/stable/main/dep11/Components-amd64.yml
dists/stable/main/dep11/Components-amd64.yml.gz dists/stable/main/dep11/icons-128x128.tar
dists/stable/main/dep11/icons-128x128.tar.gz dists/stable/main/dep11/icons-48x48.tar
dists/stable/main/dep11/icons-48x48.tar.gz dists/stable/main/dep11/icons-64x64.tar
dists/stable/main/dep11/icons-64x64.tar.gz nocturo-archive-keyring.gpg nocturo.sources
pool/main/n/nocturo/$(cd "$dist" && echo nocturo_*.deb)"
[ "$(cd "$dist/apt" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')" = \
    "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ] ||
    { echo "FAIL: the repository does not hold $expected"; failed=1; }
# The README has users fetch the keyring and the entry from where the entry says the
# repository is, and put the keyring where the entry looks for it.
published_uri=$(sed -n 's/^URIs: //p' "$dist/apt/nocturo.sources")
signed_by=$(sed -n 's/^Signed-By: //p' "$dist/apt/nocturo.sources")
for text in "$published_uri/nocturo-archive-keyring.gpg" "$published_uri/nocturo.sources" \
    "nocturo-archive-keyring.gpg $signed_by"; do
    grep -qF "$text" "$source/README.md" ||
        { echo "FAIL: the README's install does not say \"$text\""; failed=1; }
done
! grep -q '^Valid-Until:' "$dist/apt/dists/stable/Release" ||
    { echo "FAIL: the Release has a Valid-Until, which releasing.md says it has not"; failed=1; }

# The next release, of the release test's checkout with the version one higher, added to
# the repository published.
old_version=$(cd "$dist" && echo nocturo_*.deb | sed 's/^nocturo_\(.*\)_.*/\1/')
new_version=$(echo "$old_version" | awk -F. '{ print $1 "." $2 "." $3 + 1 }')
command git clone -q "$made/nocturo" "$work/next"
git() { command git -C "$work/next" -c user.name=nocturo -c user.email=nocturo@invalid "$@"; }
day=$(sed -n 's/^## [0-9.]* (\([0-9-]*\))$/\1/p' "$work/next/CHANGELOG.md" | head -1)
day=$(date -u -d "$day + 1 day" +%F)
sed -i "s/^project(nocturo VERSION $old_version /project(nocturo VERSION $new_version /" \
    "$work/next/CMakeLists.txt"
sed -i "0,/^## /s/^## /## $new_version ($day)\n\n- The release test's next release.\n\n## /" \
    "$work/next/CHANGELOG.md"
git commit -q -a -m "The next release"
use_cached_toolkit "$qt_prefix"
# release_refused LOG PATTERN WHAT PUBLISHED: a signed release of the next version, given
# the published repository PUBLISHED (none if empty), stops before it makes anything, and
# says PATTERN.
release_refused() {
    if (cd "$work/next" && NOCTURO_SIGNING_KEY=release@invalid NOCTURO_APT_REPOSITORY=$4 \
        scripts/release) >"$work/$1" 2>&1 || ! grep -q "$2" "$work/$1" ||
        [ -e "$work/next/dist" ]; then
        cat "$work/$1"
        echo "FAIL: scripts/release did not refuse $3"
        failed=1
    fi
}
release_refused unpublished.log '^release: NOCTURO_APT_REPOSITORY names no folder' \
    "to sign a release without the published repository" ""
# A published repository that another key signed, before anything is built.
cp -R "$dist/apt" "$work/published-other-key"
gpg --batch --yes --local-user other@invalid --armor --detach-sign \
    -o "$work/published-other-key/dists/stable/Release.gpg" \
    "$work/published-other-key/dists/stable/Release"
release_refused other-key.log 'carries no good signature of the key' \
    "a published repository of another key" "$work/published-other-key"
cp -R "$dist/apt" "$work/published"
if ! (cd "$work/next" && NOCTURO_SIGNING_KEY=release@invalid \
        NOCTURO_APT_REPOSITORY=$work/published scripts/release) >"$work/next.log" 2>&1; then
    tail -40 "$work/next.log"
    echo "FAIL: scripts/release made no next release with the published repository"
    exit 1
fi
next=$work/next/dist/apt
grep '^== The' "$work/next.log" | grep -e 'apt repository' -e "repository's Release"
packages=$(grep-dctrl -n -s Version,Filename '' "$next/dists/stable/main/binary-amd64/Packages" |
    awk 'NF' | paste -d' ' - - | sort)
[ "$packages" = "$old_version pool/main/n/nocturo/nocturo_${old_version}_amd64.deb
$new_version pool/main/n/nocturo/nocturo_${new_version}_amd64.deb" ] ||
    { echo "FAIL: the next repository's index lists \"$packages\""; failed=1; }
cmp -s "$dist/apt/pool/main/n/nocturo/nocturo_${old_version}_amd64.deb" \
    "$next/pool/main/n/nocturo/nocturo_${old_version}_amd64.deb" ||
    { echo "FAIL: the next repository does not keep $old_version as it was published"; failed=1; }
if ! diff -r "$dist/apt" "$work/published" >/dev/null; then
    echo "FAIL: scripts/release changed the published repository it was given"
    failed=1
fi

# refusal NAME PATTERN CHANGE [PUBLISHED [DEB]]: scripts/apt-repository, with the release's
# key, refuses to add DEB (the next package) to a copy of PUBLISHED (the first release's
# repository) changed by CHANGE, run in it.
refusal() {
    copy=$work/$(echo "$1" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9-')
    cp -R "${4:-$dist/apt}" "$copy"
    (cd "$copy" && eval "$3")
    status=0
    SOURCE_DATE_EPOCH=1 "$source/scripts/apt-repository" \
        --keyring "$dist/apt/nocturo-archive-keyring.gpg" \
        "${5:-$work/next/dist/nocturo_${new_version}_amd64.deb}" "$copy.out" https://invalid \
        "$copy" >"$copy.log" 2>&1 || status=$?
    if [ "$status" -ne 1 ] || ! grep -q "$2" "$copy.log"; then
        cat "$copy.log"
        echo "FAIL: $1: status $status, not 1 with \"$2\""
        failed=1
    else
        echo "ok: $1: $(tail -1 "$copy.log")"
    fi
}
deb=pool/main/n/nocturo/nocturo_${old_version}_amd64.deb
refusal "a published package changed" "is not the package that its index names" \
    "printf x >>$deb"
refusal "a published package replaced with its index" "is not the index that its Release signs" \
    "cp $work/next/dist/nocturo_${new_version}_amd64.deb $deb &&
        apt-ftparchive packages pool >dists/stable/main/binary-amd64/Packages"
refusal "a published Release signed by another key" "carries no good signature of the key" \
    "gpg --batch --yes --local-user other@invalid --armor --detach-sign \
        -o dists/stable/Release.gpg dists/stable/Release"
mkdir "$work/rebuilt"
cp "$work/next/dist/nocturo_${new_version}_amd64.deb" "$work/rebuilt/"
printf x >>"$work/rebuilt/nocturo_${new_version}_amd64.deb"
refusal "a published version with other bytes" "is published already, with other bytes" : \
    "$next" "$work/rebuilt/nocturo_${new_version}_amd64.deb"

# Served as published, from 127.0.0.1, by a server of the test's own, which goes with it.
# It answers each request in full: a file's time is to the second, and the next release
# is published here within the second of apt's last fetch, which a server comparing
# times would answer as not modified.
served=$work/served
mkdir "$served"
cp -R "$dist/apt" "$served/apt"
/usr/bin/python3 -c '
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()
handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".partial", "w") as out:
    print(server.server_address[1], file=out)
__import__("os").rename(sys.argv[2] + ".partial", sys.argv[2])
server.serve_forever()
' "$served" "$work/port" 2>"$work/http.log" &
server=$!
trap 'kill "$server" 2>/dev/null; gpgconf --kill all' EXIT
tries=0
until [ -f "$work/port" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] && kill -0 "$server" 2>/dev/null ||
        { cat "$work/http.log"; echo "FAIL: the test's server did not start"; exit 1; }
    sleep 0.1
done
uri=http://127.0.0.1:$(cat "$work/port")/apt

# The user's nocturo.sources with the address of the test's server, and the keyring.
users_sources() {
    sed -e "s|^URIs: .*|URIs: $uri|" -e "s|/etc/apt/keyrings/|$1/etc/apt/keyrings/|" \
        "$served/apt/nocturo.sources"
}
if [ -n "$fresh" ]; then
    . "$source/tests/package/apt_repository_root.sh"
else
    . "$source/tests/package/apt_repository_scratch.sh"
fi
apt_setup
echo "== nocturo.sources, as the test gives it:"
sed 's/^/  /' "$apt_sources"

# update NAME: apt-get update, which must pass without a warning.
update() {
    status=0
    apt_run apt-get update >"$work/$1.log" 2>&1 || status=$?
    echo "== apt-get update ($1): status $status"
    sed 's/^/  /' "$work/$1.log"
    if [ "$status" -ne 0 ] || grep -Eq '^(W|E|N): ' "$work/$1.log"; then
        echo "FAIL: apt-get update of the repository ($1) failed or warned"
        failed=1
    fi
}
# refused NAME PATTERN: apt-get update, from lists of its own, fails and says PATTERN.
refused() {
    apt_forget
    status=0
    apt_run apt-get update >"$work/$1.log" 2>&1 || status=$?
    echo "== apt-get update ($1): status $status"
    sed 's/^/  /' "$work/$1.log"
    if [ "$status" -eq 0 ] || ! grep -q "$2" "$work/$1.log" ||
        apt_run apt-cache policy nocturo | grep -qF "$uri"; then
        echo "FAIL: apt took $1"
        failed=1
    fi
}
policy() {
    echo "== apt-cache policy nocturo ($1)"
    apt_run apt-cache policy nocturo | sed 's/^/  /'
}

update "the first release"
policy "before the install"
status=0
apt_run apt-get install -y nocturo >"$work/install.log" 2>&1 || status=$?
echo "== apt-get install -y nocturo: status $status"
grep -E '^(Get|Unpacking|Setting up|[WE]:)' "$work/install.log" | sed 's/^/  /'
[ "$status" -eq 0 ] && [ "$(apt_installed)" = "$old_version" ] && apt_has_file /usr/bin/nocturo ||
    { cat "$work/install.log"; echo "FAIL: apt-get install nocturo did not install $old_version"
      failed=1; }

echo "== appstreamcli get org.quenlark.nocturo, from what apt fetched"
status=0
apt_appstream >"$work/appstream.log" 2>&1 || status=$?
sed 's/^/  /' "$work/appstream.log"
for line in "Package: nocturo" "Summary: Power the computer off after a countdown" \
    "Icon: nocturo_org.quenlark.nocturo.png" \
    "/var/lib/swcatalog/icons/nocturo-stable-main/64x64/nocturo_org.quenlark.nocturo.png"; do
    grep -qxF "$line" "$work/appstream.log" ||
        { echo "FAIL: AppStream does not say \"$line\" of nocturo (status $status)"; failed=1; }
done
# AppStream 1.0 (Debian 13) puts the media address of the catalog it read before in front
# of the addresses of one that gives none (docs/releasing.md): of another catalog that apt
# fetched, by its header.
screenshot=https://quenlark.org/nocturo/screenshot-idle.png
given=$(sed -n 's/^Default Screenshot URL: //p' "$work/appstream.log")
if [ "$given" != "$screenshot" ]; then
    for catalog in "$apt_lists"/*_dep11_Components-*.yml.gz; do
        base=$(gzip -dc "$catalog" | sed -n '2,/^---$/s/^MediaBaseUrl: //p')
        [ -z "$base" ] || [ "$given" != "$base/$screenshot" ] || break
        base=
    done
    if [ -n "$base" ]; then
        echo "# AppStream gave the screenshot the media address of another catalog, $base"
    else
        echo "FAIL: AppStream gives the screenshot's address as $given, not $screenshot"
        failed=1
    fi
fi

# The next release published in its place, as the maintainer publishes it.
rm -rf "$served/apt"
cp -R "$next" "$served/apt"
update "the next release"
policy "before the upgrade"
status=0
apt_run apt-get upgrade -y >"$work/upgrade.log" 2>&1 || status=$?
echo "== apt-get upgrade -y: status $status"
grep -E '^(Get|Unpacking|Setting up|[WE]:|.* upgraded,)' "$work/upgrade.log" | sed 's/^/  /'
[ "$status" -eq 0 ] && [ "$(apt_installed)" = "$new_version" ] ||
    { cat "$work/upgrade.log"; echo "FAIL: apt-get upgrade did not bring $new_version"; failed=1; }
policy "after the upgrade"

# What apt must refuse, each from lists of its own.
for index in "$served/apt/dists/stable/main/binary-amd64/Packages"; do
    sed -i 's/^Description: power the computer off/Description: power the computer on/' "$index"
    gzip -9n -c "$index" >"$index.gz"
    xz -9 -T1 -c "$index" >"$index.xz"
done
refused "a Packages changed after signing" "^E: Failed to fetch .*/binary-amd64/Packages"
rm -rf "$served/apt"
cp -R "$next" "$served/apt"
release=$served/apt/dists/stable/Release
gpg --batch --yes --local-user other@invalid --digest-algo SHA512 --clearsign \
    -o "${release%/*}/InRelease" "$release"
gpg --batch --yes --local-user other@invalid --armor --detach-sign -o "$release.gpg" "$release"
refused "a Release signed by another key" "^E: The repository .* is not signed"

[ "$failed" -eq 0 ] && echo "PASS: apt updates from the repository without a warning," \
    "installs nocturo, upgrades it to the next release, which keeps the first, and" \
    "refuses a changed index and another key; AppStream finds nocturo"
exit "$failed"
