#!/bin/sh
# Runs scripts/release in a git checkout of a copy of the source, against the cached
# toolkit. With a change not committed it must refuse and make nothing. With a lock behind
# Debian's signed indices it must refuse and name the package, and with indices that it
# cannot verify refuse even when told to release an old lock. Committed, with the lock's
# check the test's own, it must make the files of a release, whose checksums sha256sum
# accepts and whose SHA-512 signature gpgv takes and verify-release took. Run from the
# release's sources archive unpacked, given the tarball, in another folder under another
# umask, time zone and locale and without the network, it must remake the same artefacts,
# as docs/releasing.md tells a verifier, and the same apt repository and winget manifest
# but for the signatures and the keyring. Told to release a lock that is behind, checked
# against another keyring, it must mark the release so, and sign neither it nor its
# repository.
# usage: release.sh SOURCE_DIR WORK_DIR QT_PREFIX VERSION
set -eu
source=$1 work=$2 qt_prefix=$3 version=$4
export LC_ALL=C
. "$source/tests/package/reproducible.sh"
use_cached_toolkit "$qt_prefix"
rm -rf "$work" && mkdir -p "$work"
tree=$work/nocturo
copy_source "$source" "$tree"
git() { command git -C "$tree" -c user.name=nocturo -c user.email=nocturo@invalid "$@"; }
git init -q
git add -A
git commit -q -m "The release under test"
failed=0

# expect_refusal LOG PATTERN WHAT: scripts/release refuses, makes nothing, and says why.
expect_refusal() {
    if (cd "$tree" && scripts/release) >"$work/$1" 2>&1; then
        echo "FAIL: scripts/release made a release of $3"
        failed=1
    elif [ -e "$tree/dist" ] || ! grep -q "$2" "$work/$1"; then
        cat "$work/$1"
        echo "FAIL: scripts/release did not refuse $3 with its message"
        failed=1
    fi
}

echo "# changed" >>"$tree/README.md"
expect_refusal refused.log "uncommitted changes" "a work tree with an uncommitted change"
git checkout -q README.md

# A lock behind the signed indices: libwebp before its fix for CVE-2023-4863.
sed -i '/^Package: libwebp$/,/^$/s/^Version: .*/Version: 1.2.4-0.1/' "$tree/toolkit/sources.lock"
git commit -q -a -m "An old libwebp"
expect_refusal behind.log "^libwebp: locked 1.2.4-0.1, " "a lock with an old libwebp"
git reset -q --hard HEAD~1

# Indices it cannot verify, here for want of their key, stop it, whatever it is told.
: >"$work/no-key.gpg"
export NOCTURO_ARCHIVE_KEYRING="$work/no-key.gpg" NOCTURO_RELEASE_OLD_LOCK=yes
expect_refusal unverified.log "^release: cannot verify toolkit/sources.lock" \
    "a lock that it could not verify"
unset NOCTURO_ARCHIVE_KEYRING NOCTURO_RELEASE_OLD_LOCK

# From here on, whether the lock is behind is the test's to say, not Debian's archive's today.
mv "$tree/toolkit/sources" "$tree/toolkit/sources.real"
cat >"$tree/toolkit/sources" <<'EOF'
#!/bin/sh
# The release test's stand-in: check says what NOCTURO_TEST_BEHIND holds.
if [ "${1:-}" = check ]; then
    [ -z "${NOCTURO_TEST_BEHIND:-}" ] || { echo "$NOCTURO_TEST_BEHIND"; exit 1; }
    exit 0
fi
exec "$(dirname "$0")/sources.real" "$@"
EOF
chmod +x "$tree/toolkit/sources"
git add -A
git commit -q -m "The lock's check, the test's to say"

# Signed with a throwaway key of the test's own, whose agent goes with the test.
. "$source/tests/support/gnupg.sh"
throwaway_gnupg "$work/gnupg"
throwaway_key release
gpg --batch --armor --export release@invalid >"$work/signing-key.asc"
gpg --batch --export release@invalid >"$work/signing-key.gpg"
# A time of the caller's own is not the release's: its rebuild below takes the commit's.
# The first release: the repository published is an empty folder.
mkdir "$work/unpublished"
if ! (cd "$tree" && NOCTURO_SIGNING_KEY=release@invalid NOCTURO_APT_REPOSITORY=$work/unpublished \
        SOURCE_DATE_EPOCH=1 scripts/release) >"$work/release.log" 2>&1; then
    tail -40 "$work/release.log"
    echo "FAIL: scripts/release failed"
    exit 1
fi
arch=$(dpkg --print-architecture)
expected="SHA256SUMS SHA256SUMS.asc apt nocturo-$version-windows-sources.tar"
expected="$expected nocturo-$version-windows-x86_64.cdx.json"
expected="$expected nocturo-$version-windows-x86_64.zip nocturo-$version.tar.gz"
expected="$expected nocturo_${version}_$arch.buildinfo nocturo_${version}_$arch.deb winget"
made=$(cd "$tree/dist" && echo *)
if [ "$made" != "$expected" ]; then
    echo "FAIL: dist/ holds \"$made\", not \"$expected\""
    failed=1
fi
(cd "$tree/dist" && sha256sum --quiet -c SHA256SUMS) || { echo "FAIL: sha256sum -c"; failed=1; }
# As the README has users check it; SHA-512, digest algorithm 10.
gpgv --homedir "$GNUPGHOME" --status-fd 1 --keyring "$work/signing-key.gpg" \
    "$tree/dist/SHA256SUMS.asc" "$tree/dist/SHA256SUMS" >"$work/gpgv.status" 2>/dev/null &&
    grep -Eq '^\[GNUPG:\] VALIDSIG ([^ ]+ ){7}10 ' "$work/gpgv.status" ||
    { echo "FAIL: gpgv does not take SHA256SUMS.asc as a SHA-512 signature"; failed=1; }
grep -qx "Git-Commit: $(git rev-parse HEAD)" "$tree/dist/nocturo_${version}_$arch.buildinfo" ||
    { echo "FAIL: the build information does not name the commit"; failed=1; }
fingerprint=$(throwaway_fingerprint release)
grep -qx "== SHA256SUMS.asc: signed by $fingerprint on .*" "$work/release.log" ||
    { echo "FAIL: the release does not say that verify-release took its signature"; failed=1; }
! grep -q '^Toolkit-Sources-' "$tree/dist/nocturo_${version}_$arch.buildinfo" ||
    { echo "FAIL: a release of a lock that is up to date says it is not for publishing"; failed=1; }
entries=$(unzip -Z1 "$tree/dist/nocturo-$version-windows-x86_64.zip" | tr '\n' ' ')
[ "$entries" = "nocturo.exe LICENSE.txt THIRD-PARTY-NOTICES.txt LGPL-3.0.txt GPL-3.0.txt " ] ||
    { echo "FAIL: the Windows download holds $entries"; failed=1; }
# Every text has Windows' line ends, which Notepad needs before Windows 10 1809.
for text in $(unzip -Z1 "$tree/dist/nocturo-$version-windows-x86_64.zip" | grep '\.txt$'); do
    unzip -p "$tree/dist/nocturo-$version-windows-x86_64.zip" "$text" |
        awk '!/\r$/ || /\r\r$/ { bad = 1 } END { exit NR == 0 || bad }' ||
        { echo "FAIL: $text in the Windows download has lines that do not end in CRLF"; failed=1; }
done
# Each source package the buildinfo names for the toolkit has its notice in the download.
notices=$(unzip -p "$tree/dist/nocturo-$version-windows-x86_64.zip" THIRD-PARTY-NOTICES.txt |
    tr -d '\r')
[ "$(echo "$notices" | head -n 1)" = "nocturo $version for 64-bit Windows" ] ||
    { echo "FAIL: the notices do not begin with nocturo's version"; failed=1; }
sources=$(sed -n '/^Toolkit-Sources:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)).*/\1 \2/p' \
    "$tree/dist/nocturo_${version}_$arch.buildinfo")
[ "$sources" = "$("$source/toolkit/sources" list)" ] ||
    { echo "FAIL: the build information names other sources than toolkit/sources.lock"; failed=1; }
echo "$sources" | while read -r package package_version; do
    echo "$notices" | grep -qxF "== $package $package_version (Debian source package)" ||
        { echo "FAIL: the notices lack $package $package_version"; exit 1; }
done || failed=1
[ "$(tar -tzf "$tree/dist/nocturo-$version.tar.gz" | head -n 1)" = "nocturo-$version/" ] ||
    { echo "FAIL: the source is not under nocturo-$version/"; failed=1; }

# The bill of materials: valid CycloneDX 1.5 by CycloneDX's own validator, for the
# nocturo.exe of the zip, naming the packages that the notices name, each locked one with
# the sums of its files; and the buildinfo names those files too.
bom=$tree/dist/nocturo-$version-windows-x86_64.cdx.json
mkdir "$work/bom"
cp "$source/tests/package/bom/package.json" "$source/tests/package/bom/package-lock.json" \
    "$source/tests/package/bom/validate.js" "$work/bom/"
if ! (cd "$work/bom" && npm ci --omit=optional --ignore-scripts --no-audit --no-fund &&
        node validate.js "$bom") >"$work/bom.log" 2>&1; then
    cat "$work/bom.log"
    echo "FAIL: the bill of materials is not valid CycloneDX 1.5"
    failed=1
fi
exe_sum=$(unzip -p "$tree/dist/nocturo-$version-windows-x86_64.zip" nocturo.exe | sha256sum |
    cut -d' ' -f1)
listed=$(/usr/bin/python3 -c '
import json, sys
bom = json.load(open(sys.argv[1]))
print(bom["metadata"]["component"]["hashes"][0]["content"])
for part in bom["components"]:
    print(part["name"], part["version"])
    for reference in part.get("externalReferences", []):
        print(" " + reference["hashes"][0]["content"], reference["url"].split("/")[-1])
' "$bom")
[ "$(echo "$listed" | head -n 1)" = "$exe_sum" ] ||
    { echo "FAIL: the bill of materials is not of the zip's nocturo.exe"; failed=1; }
sections=$(echo "$notices" | sed -n 's/^== \([^ ]*\) \([^ ]*\) .*/\1 \2/p')
[ "$(echo "$listed" | sed -n '2,$p' | grep -v '^ ')" = "$sections" ] ||
    { echo "FAIL: the bill of materials and the notices name other packages"; failed=1; }
# sums PACKAGE...: "SUM NAME" of each locked file of the packages.
sums() {
    for package in "$@"; do
        grep-dctrl -F Package -X "$package" -n -s Checksums-Sha256 "$source/toolkit/sources.lock"
    done | grep '^ ' | sed 's/^ \([0-9a-f]*\) [0-9]* /\1 /' | sort
}
# The bill of materials names what the program is built from; the buildinfo, the keyring too.
[ "$(echo "$listed" | sed -n 's/^ //p' | sort)" = \
    "$(sums $("$source/toolkit/sources" list | cut -d' ' -f1))" ] ||
    { echo "FAIL: the bill of materials does not give each locked file with its sum"; failed=1; }
locked_files=$(sums $(grep-dctrl -n -s Package '' "$source/toolkit/sources.lock"))
[ "$(sed -n '/^Toolkit-Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]*\) [0-9]* /\1 /p' \
    "$tree/dist/nocturo_${version}_$arch.buildinfo" | sort)" = "$locked_files" ] ||
    { echo "FAIL: the buildinfo does not give each locked file with its sum"; failed=1; }

# The sources archive: the release's own tarball, and each file of the lock.
sources=nocturo-$version-windows-sources
members=$(tar -tf "$tree/dist/$sources.tar" | grep -v '/$' | sed "s|^$sources/||" | sort)
wanted=$( (echo README.txt && echo "nocturo-$version.tar.gz" &&
    echo "nocturo_${version}_$arch.buildinfo" &&
    grep-dctrl -n -s Checksums-Sha256 '' "$source/toolkit/sources.lock" |
    sed -n 's|^ *[0-9a-f]* [0-9]* \(.*\)$|toolkit-sources/\1|p') | sort)
[ "$members" = "$wanted" ] || {
    echo "FAIL: the sources archive holds"
    echo "$members"
    echo "not"
    echo "$wanted"
    failed=1
}

# What docs/releasing.md and the archive's README tell a verifier: the release remade from
# the sources archive alone, in another folder, under another umask, time zone and locale,
# and without the network where a network namespace can be had.
offline=
for candidate in "unshare -n" "unshare -rn"; do
    if $candidate true 2>/dev/null; then
        offline=$candidate
        break
    fi
done
[ -n "$offline" ] || echo "# no network namespace here: the rebuild runs with the network"
mkdir "$work/verifier"
tar -xf "$tree/dist/$sources.tar" -C "$work/verifier"
verifier=$work/verifier/$sources
tar -xzf "$verifier/nocturo-$version.tar.gz" -C "$verifier"
# The lock's files from the archive alone, into an empty download cache.
if ! (cd "$verifier" && XDG_CACHE_HOME=$work/empty-cache \
        NOCTURO_TOOLKIT_SOURCES=$verifier/toolkit-sources \
        $offline "nocturo-$version/toolkit/sources" fetch "$work/fetched") >"$work/fetch.log" 2>&1 ||
    [ "$(ls "$work/fetched" | sort)" != "$(ls "$verifier/toolkit-sources" | sort)" ]; then
    cat "$work/fetch.log"
    echo "FAIL: toolkit/sources did not take the lock's files from the sources archive"
    failed=1
fi
if ! (cd "$verifier" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
        NOCTURO_TOOLKIT_SOURCES=$verifier/toolkit-sources \
        $offline "nocturo-$version/scripts/release" "nocturo-$version.tar.gz") \
        >"$work/rebuild.log" 2>&1; then
    tail -40 "$work/rebuild.log"
    echo "FAIL: scripts/release did not remake the release from its sources archive"
    exit 1
fi
rebuilt=$verifier/nocturo-$version/dist
# Every file the same bytes, the buildinfo and the sources archive that holds it among
# them: on the same machine, the same packages, and what the release said of its lock.
if ! "$source/scripts/verify-release" --keyring "$work/signing-key.asc" \
    --fingerprint "$fingerprint" --rebuilt "$rebuilt" \
    "$tree/dist" >"$work/compare.log" 2>&1 || grep '^  ' "$work/compare.log" | grep -qv ': OK$'; then
    cat "$work/compare.log"
    echo "FAIL: the release remade from its sources archive differs"
    failed=1
fi
# The repository and the manifest too, but for the signatures and the keyring, which a
# release without a key has not.
signed="./apt/dists/stable/InRelease ./apt/dists/stable/Release.gpg ./apt/nocturo-archive-keyring.gpg"
unsigned=$(cd "$tree/dist" && find apt winget -type f | sed 's|^|./|' | sort)
for file in $signed; do
    unsigned=$(echo "$unsigned" | grep -vxF "$file")
done
[ "$(cd "$rebuilt" && find ./apt ./winget -type f | sort)" = "$unsigned" ] || {
    echo "FAIL: the rebuild's repository and manifest hold other files than the release's"
    failed=1
}
for file in $unsigned; do
    same "$tree/dist/$file" "$rebuilt/$file" || failed=1
done
if [ -e "$rebuilt/SHA256SUMS.asc" ] || ! grep -q '^== No signature: ' "$work/rebuild.log"; then
    echo "FAIL: a release made without NOCTURO_SIGNING_KEY is signed, or does not say it is not"
    failed=1
fi
# Asked for a release of a lock that is behind, checked against keys other than Debian's, it
# makes one, marked so, unsigned, and verify-release does not pass it.
command git clone -q "$tree" "$work/old-lock"
behind="zlib: locked 1:1.2.13.dfsg-1, the signed indices of bookworm name 1:1.2.13.dfsg-9"
if ! (cd "$work/old-lock" && NOCTURO_TEST_BEHIND=$behind NOCTURO_RELEASE_OLD_LOCK=yes \
        NOCTURO_ARCHIVE_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg \
        NOCTURO_SIGNING_KEY=release@invalid NOCTURO_APT_REPOSITORY=$work/unpublished \
        scripts/release) >"$work/old-lock-release.log" 2>&1
then
    tail -40 "$work/old-lock-release.log"
    echo "FAIL: scripts/release made no release of a lock that is behind when told to"
    failed=1
else
    buildinfo=$work/old-lock/dist/nocturo_${version}_$arch.buildinfo
    sed -n '/^Toolkit-Sources-Behind:/,/^[^ ]/p' "$buildinfo" | grep -qxF " $behind" ||
        { echo "FAIL: a release of a lock that is behind does not say so"; failed=1; }
    grep -q '^Toolkit-Sources-Unverified: checked against NOCTURO_ARCHIVE_KEYRING' "$buildinfo" ||
        { echo "FAIL: a release checked against another keyring does not say so"; failed=1; }
    if [ -e "$work/old-lock/dist/SHA256SUMS.asc" ] ||
        [ -e "$work/old-lock/dist/apt/dists/stable/InRelease" ] ||
        ! grep -q '^== No signature: the release is not for publishing' \
            "$work/old-lock-release.log"; then
        echo "FAIL: a release that is not for publishing is signed, or does not say it is not"
        failed=1
    fi
    status=0
    "$source/scripts/verify-release" --unsigned --check-only "$work/old-lock/dist" \
        >"$work/old-lock-verified.log" 2>&1 || status=$?
    if [ "$status" -ne 3 ] || ! grep -q 'says that the release is not for publishing' \
        "$work/old-lock-verified.log"; then
        cat "$work/old-lock-verified.log"
        echo "FAIL: verify-release's status for a release not for publishing is $status, not 3"
        failed=1
    fi
fi
[ "$failed" -eq 0 ] && echo "PASS: scripts/release refuses changes and an old lock, makes a" \
    "release that checks, and remakes it from its sources archive; one not for publishing" \
    "it marks and leaves unsigned"
exit "$failed"
