#!/bin/sh
# toolkit/sources against an archive of the test's own: the three suites of bookworm as
# files (apt's copy: method), with Debian's labels, signed with a throwaway key, and apt on
# a configuration of the test's own (APT_CONFIG), so that neither the machine's apt state
# nor the network plays a part. A lock of what the indices name passes check; one package newer is named; and
# check fails, with its message, where the evidence cannot be had or does not match: a
# wrong signature, an expired index, an archive that does not answer, a newest version whose files are not
# served, a stanza that differs from its index, a package that is not the program's, and an
# unsigned archive that the machine's configuration allows. An empty suite is no failure.
# Each package's .dsc is signed by an uploader whose key is in the archive's debian-keyring;
# fetch refuses one whose signature is broken, missing, or by a key that the keyring lacks
# or holds revoked, and one that lists other files than the lock.
# usage: toolkit_sources.sh SOURCE_DIR WORK_DIR
set -eu
source=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
tree=$work/tree archive=$work/archive
mkdir -p "$tree/toolkit"
cp "$source/toolkit/sources" "$tree/toolkit/"
packages=$(sed -n '/^packages="/,/"$/p' "$tree/toolkit/sources" | tr -d '"' | sed 's/^packages=//')

. "$source/tests/support/gnupg.sh"
throwaway_gnupg "$work/gnupg"
key() {
    throwaway_key "$1"
    gpg --batch --export "$1" >"$work/$1.gpg"
}
key archive
key stranger
# Those who sign the source packages: two in the keyring, one revoked there, one not in it.
key uploader
key maintainer
key revoked
key outsider
outsider=$(throwaway_fingerprint outsider)
keyring_version=2025.01.01
signed_at=$(date -u +%Y%m%dT%H%M%S)

# add SUITE PACKAGE VERSION [unserved]: a source package of one small tarball in the suite,
# its .dsc signed by the uploader.
add() {
    directory=pool/main/$2
    mkdir -p "$archive/$directory"
    tarball=${2}_$3.tar.xz
    [ "$2" = debian-keyring ] || echo "the source of $2 $3" >"$archive/$directory/$tarball"
    dsc "$2" "$3" uploader
    printf 'Package: %s\nVersion: %s\nDirectory: %s\nChecksums-Sha256:\n' "$2" "$3" "$directory" \
        >>"$archive/dists/$1/main/source/Sources"
    for file in "$tarball" "${2}_$3.dsc"; do
        echo " $(sha256sum "$archive/$directory/$file" | cut -d' ' -f1)" \
            "$(stat -c %s "$archive/$directory/$file") $file"
    done >>"$archive/dists/$1/main/source/Sources"
    echo >>"$archive/dists/$1/main/source/Sources"
    [ "${4:-}" != unserved ] || rm "$archive/$directory/${2}_$3.dsc"
}
# dsc PACKAGE VERSION KEY|none [SUM]: the package's .dsc, listing its tarball (or SUM for it),
# signed with the key, the same bytes each time for the lock's sums to hold.
dsc() {
    dsc_dir=${pool:-$archive/pool/main}/$1
    tarball=${1}_$2.tar.xz
    {
        printf 'Format: 3.0 (native)\nSource: %s\nVersion: %s\nChecksums-Sha256:\n' "$1" "$2"
        echo " ${4:-$(sha256sum "$dsc_dir/$tarball" | cut -d' ' -f1)}" \
            "$(stat -c %s "$dsc_dir/$tarball") $tarball"
    } >"$work/unsigned.dsc"
    if [ "$3" = none ]; then
        mv "$work/unsigned.dsc" "$dsc_dir/${1}_$2.dsc"
    else
        gpg --batch --quiet --yes --faked-system-time "$signed_at!" --local-user "$3@invalid" \
            --clearsign -o "$dsc_dir/${1}_$2.dsc" "$work/unsigned.dsc" 2>/dev/null
    fi
}
# The keyring package of the newest stable release, laid out as Debian's.
add_keyring() {
    keys=$work/debian-keyring-$keyring_version
    rm -rf "$keys"
    mkdir -p "$keys/debian-keyring-pgp" "$keys/debian-maintainers-pgp"
    for name in uploader revoked; do
        gpg --batch --export "$name@invalid" >"$keys/debian-keyring-pgp/0x$name"
    done
    gpg --batch --export maintainer@invalid >"$keys/debian-maintainers-pgp/0xmaintainer"
    mkdir -p "$archive/pool/main/debian-keyring"
    tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cJf \
        "$archive/pool/main/debian-keyring/debian-keyring_$keyring_version.tar.xz" \
        -C "$work" "debian-keyring-$keyring_version"
    add trixie debian-keyring "$keyring_version"
}
# publish SUITE LABEL [KEY]: the suite's Release, signed with the key as InRelease, or left
# unsigned with "none".
publish() {
    dists=$archive/dists/$1
    (cd "$dists" && {
        printf 'Origin: Debian\nLabel: %s\nSuite: %s\nCodename: %s\n' "$2" "$1" "$1"
        echo "Date: $(date -Ru)"
        echo "Valid-Until: $(date -Ru -d "${valid_until:-+7 days}")"
        printf 'Architectures: amd64\nComponents: main\nSHA256:\n'
        for index in main/source/Sources main/binary-amd64/Packages; do
            echo " $(sha256sum "$index" | cut -d' ' -f1) $(stat -c %s "$index") $index"
        done
    } >Release)
    rm -f "$dists/InRelease"
    [ "${3:-archive}" = none ] ||
        gpg --batch --yes --local-user "${3:-archive}" --clearsign -o "$dists/InRelease" \
            "$dists/Release"
}
# A .dsc that the revoked key signed before it was revoked.
mkdir -p "$work/early/libpng1.6"
echo "the source of libpng1.6 1.0-1" >"$work/early/libpng1.6/libpng1.6_1.0-1.tar.xz"
pool=$work/early dsc libpng1.6 1.0-1 revoked
revoked=$(throwaway_fingerprint revoked)
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --quiet --import

# A fresh archive: every package at 1.0-1 in bookworm, bookworm-updates empty.
fresh() {
    rm -rf "$archive"
    for suite in bookworm bookworm-updates bookworm-security trixie; do
        mkdir -p "$archive/dists/$suite/main/source" "$archive/dists/$suite/main/binary-amd64"
        : >"$archive/dists/$suite/main/source/Sources"
        # Where apt finds each label's archive: the machine's lists of binary packages.
        [ "$suite" = bookworm-updates ] ||
            printf 'Package: base-files\nVersion: 1\nArchitecture: all\n\n' \
                >"$archive/dists/$suite/main/binary-amd64/Packages"
        : >>"$archive/dists/$suite/main/binary-amd64/Packages"
    done
    for package in $packages; do
        add bookworm "$package" 1.0-1
    done
    add_keyring
}
publish_all() {
    publish bookworm Debian "$@"
    publish bookworm-updates Debian "$@"
    publish bookworm-security Debian-Security "$@"
    publish trixie Debian "$@"
}

# The machine's apt, as the test has it: its lists name the archive.
machine=$work/machine
mkdir -p "$machine/lists/partial" "$machine/cache" "$machine/sources" "$machine/parts"
cat >"$machine/sources/archive.sources" <<EOF
Types: deb
URIs: copy:$archive
Suites: bookworm bookworm-updates trixie
Components: main
Signed-By: $work/archive.gpg

Types: deb
URIs: copy:$archive
Suites: bookworm-security
Components: main
Signed-By: $work/archive.gpg
EOF
configure_machine() {
    cat >"$machine/apt.conf" <<EOF
Dir::Etc::Parts "$machine/parts";
Dir::Etc::main "/dev/null";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$machine/sources";
Dir::State::Lists "$machine/lists";
Dir::State::status "/dev/null";
Dir::Cache "$machine/cache";
APT::Sandbox::User "root";
$1
EOF
    APT_CONFIG=$machine/apt.conf apt-get -qq update >"$work/machine.log" 2>&1 ||
        { cat "$work/machine.log"; echo "FAIL: the test's own apt lists"; exit 1; }
}
export APT_CONFIG=$machine/apt.conf NOCTURO_ARCHIVE_KEYRING=$work/archive.gpg
export XDG_CACHE_HOME=$work/cache

failed=0
# row NAME STATUS PATTERN COMMAND...: the command ends with that status and says PATTERN.
row() {
    name=$1 status=$2 pattern=$3
    shift 3
    actual=0
    "$@" >"$work/row.log" 2>&1 || actual=$?
    if [ "$actual" != "$status" ] ||
        { [ -n "$pattern" ] && ! grep -q -- "$pattern" "$work/row.log"; }; then
        echo "FAIL: $name: status $actual, not $status with \"$pattern\":"
        sed 's/^/    /' "$work/row.log"
        failed=1
    else
        echo "ok: $name: status $actual: $(grep -m 1 -- "${pattern:-^}" "$work/row.log" || true)"
    fi
}
sources() { "$tree/toolkit/sources" "$@"; }

fresh
publish_all
configure_machine ""
row "the lock written from the indices" 0 "^openjpeg2 1.0-1$" sources update
cp "$tree/toolkit/sources.lock" "$work/good.lock"
row "up to date, with an empty suite" 0 "" sources check

add bookworm-security zlib 1.0-1+deb12u1
publish_all
row "one package newer" 1 "^zlib: locked 1.0-1, the signed indices of bookworm name 1.0-1+deb12u1$" \
    sources check

fresh
sed -i '/^Package: libmng$/,/^$/d' "$archive/dists/bookworm/main/source/Sources"
publish_all
row "an index that lacks one of the program's packages" 3 \
    "the signed indices of bookworm name no libmng" sources check
grep -v '^toolkit/sources: ' "$work/row.log" | grep -q . &&
    { echo "FAIL: check said more than why it could not check"; failed=1; }

fresh
add bookworm-security zlib 1.0-1+deb12u1 unserved
publish_all
row "the newest not served: update keeps the older, loudly" 0 "WARNING: zlib 1.0-1+deb12u1" \
    sources update
row "the newest not served: check calls it behind" 1 "^zlib: locked 1.0-1, the signed" \
    sources check

fresh
publish_all
cp "$work/good.lock" "$tree/toolkit/sources.lock"
sed -i '/^Package: libwebp$/,/^$/s/^ [0-9a-f]\{64\} / 0000000000000000000000000000000000000000000000000000000000000000 /' \
    "$tree/toolkit/sources.lock"
row "a file's sum that the index does not give" 1 "^libwebp: locked 1.0-1, but not as the signed" \
    sources check
cp "$work/good.lock" "$tree/toolkit/sources.lock"
sed -i '/^Package: libwebp$/,/^$/s/^Suite: .*/Suite: bookworm-security/' "$tree/toolkit/sources.lock"
row "another suite" 1 "^libwebp: locked 1.0-1, but not as the signed" sources check
cp "$work/good.lock" "$tree/toolkit/sources.lock"
sed -i '/^Package: libwebp$/,/^$/s/^Directory: .*/Directory: pool\/main\/elsewhere/' \
    "$tree/toolkit/sources.lock"
row "another directory" 1 "^libwebp: locked 1.0-1, but not as the signed" sources check
cp "$work/good.lock" "$tree/toolkit/sources.lock"
add bookworm evil 1.0-1
publish_all
printf '\nPackage: evil\nVersion: 1.0-1\nSuite: bookworm\nDirectory: pool/main/evil\n' \
    >>"$tree/toolkit/sources.lock"
row "a package that is not the program's" 1 "^evil: locked, but the Windows program is not" \
    sources check
if sources list | grep -q evil || sources fetch "$work/fetched" >"$work/row.log" 2>&1 &&
    ls "$work/fetched" | grep -q evil; then
    echo "FAIL: list or fetch takes a package that is not the program's"
    failed=1
fi
cp "$work/good.lock" "$tree/toolkit/sources.lock"

# The lock's files: each taken only with the sum that the lock gives it.
fetched=$work/fetched-files
flip_last() {
    printf 'X' | dd of="$1" bs=1 seek=$(($(stat -c %s "$1") - 1)) conv=notrunc 2>/dev/null
}
rm -rf "$XDG_CACHE_HOME/nocturo/downloads"
row "the lock's files from the archive" 0 \
    "^== Each .dsc of toolkit/sources.lock signed by a key of debian-keyring $keyring_version," \
    sources fetch "$fetched"
# A file of the right size with other bytes, as a download cut off and resumed would leave.
flip_last "$XDG_CACHE_HOME/nocturo/downloads/libpng1.6_1.0-1.dsc"
rm -rf "$fetched"
row "a cached file of the right size with other bytes, fetched again" 0 "" sources fetch "$fetched"
cmp -s "$fetched/libpng1.6_1.0-1.dsc" "$archive/pool/main/libpng1.6/libpng1.6_1.0-1.dsc" ||
    { echo "FAIL: fetch took the cached file of other bytes"; failed=1; }

# The .dsc as one who changed it and its sum in the lock would have it, then back.
relock() {
    cp "$work/good.lock" "$tree/toolkit/sources.lock"
    dsc=$archive/pool/main/libpng1.6/libpng1.6_1.0-1.dsc
    given="$(sha256sum "$dsc" | cut -d' ' -f1) $(stat -c %s "$dsc")"
    sed -i "s|^ [0-9a-f]\{64\} [0-9]* libpng1.6_1.0-1.dsc\$| $given libpng1.6_1.0-1.dsc|" \
        "$tree/toolkit/sources.lock"
}
sed -i 's/^Version: 1.0-1$/Version: 1.0-2/' "$archive/pool/main/libpng1.6/libpng1.6_1.0-1.dsc"
relock
row "a .dsc with its signature broken" 1 \
    "libpng1.6_1.0-1.dsc has a signature that gpgv calls BADSIG: refused" sources fetch "$work/f"
[ ! -e "$work/f" ] || { echo "FAIL: fetch gave the files of a .dsc it refused"; failed=1; }
dsc libpng1.6 1.0-1 outsider
relock
row "a .dsc by a key that the keyring lacks, named" 1 \
    "libpng1.6_1.0-1.dsc is signed by $outsider, a key that debian-keyring $keyring_version" \
    sources fetch "$work/f"
cp "$work/early/libpng1.6/libpng1.6_1.0-1.dsc" "$archive/pool/main/libpng1.6/"
relock
row "a .dsc by a key that the keyring holds revoked" 1 \
    "libpng1.6_1.0-1.dsc has a signature that gpgv calls REVKEYSIG: refused" sources fetch "$work/f"
dsc libpng1.6 1.0-1 none
relock
row "an unsigned .dsc" 1 "libpng1.6_1.0-1.dsc bears no signature: refused" sources fetch "$work/f"
dsc libpng1.6 1.0-1 uploader 0000000000000000000000000000000000000000000000000000000000000000
relock
row "a .dsc listing another tarball than the lock" 1 \
    "libpng1.6_1.0-1.dsc lists other files than the lock: refused" sources fetch "$work/f"
dsc libpng1.6 1.0-1 maintainer
relock
row "a .dsc by one of Debian's maintainers" 0 "^== Each .dsc" sources fetch "$work/f"
dsc libpng1.6 1.0-1 uploader
cp "$work/good.lock" "$tree/toolkit/sources.lock"

mkdir "$work/given"
cp "$fetched/"* "$work/given/"
flip_last "$work/given/zlib_1.0-1.dsc"
rm -rf "$XDG_CACHE_HOME/nocturo/downloads"
row "a folder of sources with one byte changed" 1 "holds no zlib_1.0-1.dsc as toolkit" \
    env NOCTURO_TOOLKIT_SOURCES="$work/given" "$tree/toolkit/sources" fetch "$work/from-given"

publish bookworm-security Debian-Security stranger
row "a signature of another key" 3 \
    "cannot verify the signed indices of bookworm, at bookworm-security:" sources check
grep -q "bookworm-security InRelease" "$work/row.log" ||
    { echo "FAIL: the refusal does not quote apt on the suite"; failed=1; }
publish bookworm-security Debian-Security
sed -i 's/^Date: .*/Date: Thu, 01 Jan 2026 00:00:00 UTC/' "$archive/dists/bookworm/InRelease"
row "an index changed after it was signed" 3 \
    "cannot verify the signed indices of bookworm, at bookworm:" sources check
publish_all
valid_until="-1 day" publish bookworm-updates Debian
row "an index past its Valid-Until" 3 \
    "cannot verify the signed indices of bookworm, at bookworm-updates:" sources check
publish_all
mv "$archive" "$archive.gone"
row "an archive that does not answer" 3 "cannot verify the signed indices of bookworm" \
    sources check
mv "$archive.gone" "$archive"

# Each suite with an index of its own, so that only the signatures are missing.
fresh
add bookworm-updates zlib 1.0-1+deb12u1
add bookworm-security zlib 1.0-1+deb12u2
publish_all none
rm -rf "$machine/lists" && mkdir -p "$machine/lists/partial"
configure_machine 'Acquire::AllowInsecureRepositories "true";
Acquire::AllowDowngradeToInsecureRepositories "true";'
row "unsigned, where the machine allows it" 3 "cannot verify the signed indices of bookworm" \
    sources check

[ "$failed" -eq 0 ] && echo "PASS: toolkit/sources fails closed, and passes a lock of its indices"
exit "$failed"
