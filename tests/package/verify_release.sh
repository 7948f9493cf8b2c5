#!/bin/sh
# scripts/verify-release on the release that the release test made and signed: it passes
# the downloads as they are, and names a file that differs by one byte, or is missing,
# with a status that says so; it passes a rebuild whose buildinfo, alone or in the sources
# archive, differs only in what it records of the machine, and names the packages, and
# fails one that differs in anything else, or whose release buildinfo at hand is not the
# signed one; it refuses a signature that is bad, of another key or missing, a sum file
# changed after signing, a name that is a path, and a rebuild whose sources archive or
# buildinfo is missing or changed, before it makes any root; and what the downloads hold
# after they were checked is never what it rebuilds from.
# usage: verify_release.sh SOURCE_DIR WORK_DIR RELEASE_WORK_DIR
set -eu
source=$1 work=$2 made=$3
dist=$made/nocturo/dist
key=$made/signing-key.asc
[ -f "$dist/SHA256SUMS.asc" ] || { echo "FAIL: the release test made no signed release"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
sources=$(cd "$dist" && echo nocturo-*-windows-sources.tar)
zip=$(cd "$dist" && echo nocturo-*-windows-x86_64.zip)
buildinfo=$(cd "$dist" && echo nocturo_*.buildinfo)
# A rebuild must not get as far as a root: these stand in for what would make one.
mkdir "$work/bin"
for tool in mmdebstrap bwrap sudo debootstrap unshare chroot apt-get; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/made-a-root"\nexit 1\n' "$tool" "$work" \
        >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
# Another key, for a signature that is good but not the release's.
. "$source/tests/support/gnupg.sh"
throwaway_gnupg "$work/gnupg"
throwaway_key else
gpg --batch --armor --export else@invalid >"$work/other-key.asc"
failed=0

# row NAME STATUS PATTERN CHANGE ARGS...: in a copy of the downloads changed by the shell
# command CHANGE, verify-release ARGS... DIR exits STATUS and prints a line that matches
# PATTERN. It runs in the copy, whose folder is "." for DIR and for --rebuilt.
row() {
    name=$1 want=$2 pattern=$3 change=$4
    shift 4
    downloads=$work/$(echo "$name" | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9-')
    cp -R "$dist" "$downloads"
    (cd "$downloads" && eval "$change")
    status=0
    (cd "$downloads" && PATH=$work/bin:$PATH "$source/scripts/verify-release" "$@" .) \
        >"$downloads.log" 2>&1 || status=$?
    if [ "$status" -ne "$want" ] || ! grep -q -- "$pattern" "$downloads.log"; then
        sed 's/^/    /' "$downloads.log"
        echo "FAIL: $name: status $status, not $want with \"$pattern\""
        failed=1
    else
        echo "ok: $name: status $status: $(grep -- "$pattern" "$downloads.log" | head -n 1)"
    fi
    if [ -e "$work/made-a-root" ]; then
        echo "FAIL: $name: it went on to make a root: $(cat "$work/made-a-root")"
        rm "$work/made-a-root"
        failed=1
    fi
}
flip() {
    printf '\377' | dd of="$1" bs=1 seek=4000 conv=notrunc 2>/dev/null
}
# rebuilt CHANGE: a rebuild in "rebuilt", the release with the shell command CHANGE run
# where the sources archive is unpacked, in nocturo-VERSION-windows-sources/ and beside
# it, and the archive made again as scripts/release makes it.
rebuilt() {
    mkdir rebuilt rebuilt/unpacked
    cp -- * rebuilt/ 2>/dev/null || :
    tar -xf "$sources" -C rebuilt/unpacked
    cp "$buildinfo" "rebuilt/unpacked/${sources%.tar}/$buildinfo.beside"
    (cd "rebuilt/unpacked/${sources%.tar}" && eval "$1" && mv "$buildinfo.beside" ../../"$buildinfo")
    tar -C rebuilt/unpacked --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$(grep-dctrl -n -s Source-Date-Epoch '' "$buildinfo")" \
        -cf "rebuilt/$sources" "${sources%.tar}"
    rm -r rebuilt/unpacked
}
# Another machine's packages, and its Debian point release.
other_machine="sed -i -e 's/^ libc6 (= [^)]*)/ libc6 (= 9.9)/' -e 's/^Build-Release: .*/Build-Release: 12.99/' \
    $buildinfo $buildinfo.beside"

row "the downloads as they are" 0 "^  $zip: OK" : --keyring "$key" --check-only
row "the downloads, no keyring given" 0 "its signature is not checked" : --check-only
row "one byte of the zip flipped" 1 "^  $zip: DIFFERS" "flip $zip" --keyring "$key" --check-only
row "none of the downloads" 2 "holds none of the files" "rm -f nocturo*" --check-only
row "no SHA256SUMS" 2 "holds no SHA256SUMS$" "rm SHA256SUMS" --check-only
row "no signature" 2 "holds no SHA256SUMS.asc" "rm SHA256SUMS.asc" --keyring "$key" --check-only
row "a sum file changed after signing" 2 "no good signature" \
    "flip $zip && sha256sum -- * | grep -v SHA256SUMS >SHA256SUMS" --keyring "$key" --check-only
row "a signature of another key" 2 "no good signature" : --keyring "$work/other-key.asc" \
    --check-only
row "a name that is a path" 2 "not a sum and a file name" \
    "echo \"\$(sha256sum $zip | cut -c1-64)  ../$zip\" >>SHA256SUMS" --check-only
row "a rebuild without a file" 1 "^  $zip: MISSING" "rm $zip" --rebuilt .
row "a rebuild with a file changed" 1 "^  $zip: DIFFERS" "flip $zip" --rebuilt .
row "a rebuild as it is" 0 "^  $sources: OK$" "rebuilt :" --rebuilt rebuilt
row "a rebuild on a machine with other packages" 0 "libc6: the release's .*, the rebuild's 9.9" \
    "rebuilt \"$other_machine\"" --rebuilt rebuilt
row "a rebuild whose buildinfo names the other machine" 0 \
    "^  $buildinfo: OK, but for the machine that built it" "rebuilt \"$other_machine\"" \
    --rebuilt rebuilt
row "a rebuild whose sources archive holds that buildinfo" 0 \
    "^  $sources: OK, member by member" "rebuilt \"$other_machine\"" --rebuilt rebuilt
row "a rebuild whose buildinfo names another commit" 1 "^  $buildinfo: DIFFERS in Git-Commit$" \
    "rebuilt \"sed -i 's/^Git-Commit: ./Git-Commit: 0/' $buildinfo.beside\"" --rebuilt rebuilt
row "a rebuild whose sources archive's buildinfo names another commit" 1 \
    "^  $sources: DIFFERS in ${sources%.tar}/$buildinfo$" \
    "rebuilt \"sed -i 's/^Git-Commit: ./Git-Commit: 0/' $buildinfo\"" --rebuilt rebuilt
row "a rebuild whose sources archive has another file" 1 \
    "^  $sources: DIFFERS in ${sources%.tar}/README.txt$" "rebuilt \"echo >>README.txt\"" \
    --rebuilt rebuilt
row "a rebuild compared without the release's buildinfo" 1 "^  $buildinfo: DIFFERS$" \
    "rebuilt \"$other_machine\" && rm $buildinfo" --rebuilt rebuilt
row "a rebuild compared with a buildinfo changed after signing" 1 "^  $buildinfo: DIFFERS$" \
    "rebuilt \"sed -i 's/^Git-Commit: ./Git-Commit: 0/' $buildinfo.beside\" &&
        sed -i 's/^Git-Commit: ./Git-Commit: 0/' $buildinfo" --rebuilt rebuilt
row "a rebuild without the sources archive" 2 "holds no $sources" "rm $sources"
row "a rebuild without the buildinfo" 2 "holds no $buildinfo" "rm $buildinfo"
row "a rebuild from a changed sources archive" 2 "$sources is not the release's" \
    "flip $sources"
row "a rebuild from a changed buildinfo" 2 "$buildinfo is not the release's" \
    "sed -i 's/^Build-Release: .*/Build-Release: 1.0/' $buildinfo"
row "a rebuild with a bad signature" 2 "no good signature" : --keyring "$work/other-key.asc"

# The downloads changed once they were checked: these stand in for sha256sum, which
# changes them once it has checked them where they are, for mmdebstrap, which records the
# packages of the root and makes an empty one, and for bwrap, which records what the
# sandbox was given. What they were given is what was checked.
changed=$work/changed-after-the-check
cp -R "$dist" "$changed"
# bwrap's runs as the sandbox's user, nobody when this runs as root, who may not reach
# the build tree.
changing=$(mktemp -d -p "${TMPDIR:-/tmp}" verify-release-test.XXXXXX)
trap 'gpgconf --kill all; rm -rf "$changing"' EXIT
chmod 0755 "$changing"
cat >"$changing/sha256sum" <<EOF
#!/bin/sh
status=0
/usr/bin/sha256sum "\$@" || status=\$?
if [ "\$PWD" = "$changed" ] && [ ! -e "$work/changed" ]; then
    printf '\\377' | dd of="$changed/$sources" bs=1 seek=4000 conv=notrunc 2>/dev/null
    sed -i 's/^Installed-Build-Depends:\$/&\\n changed (= 1),/' "$changed/$buildinfo"
    touch "$work/changed"
fi
exit \$status
EOF
cat >"$changing/mmdebstrap" <<EOF
#!/bin/sh
cp packages "$work/root-packages"
sort packages >installed
echo 0 >status
: >unserved
mkdir -p empty/etc
: >empty/etc/passwd
: >empty/etc/group
for tarball; do
    [ "\$tarball" = debian.sources ] && break
    root=\$tarball
done
tar -cf "\$root" -C empty .
EOF
cat >"$changing/bwrap" <<EOF
#!/bin/sh
while [ "\$1" != --bind ]; do shift; done
# As the sandbox's user, who may write nowhere but there.
echo "the sandbox has \$(/usr/bin/sha256sum "\$2/home/builder/$sources" | cut -c1-64)"
exit 1
EOF
chmod +x "$changing/sha256sum" "$changing/mmdebstrap" "$changing/bwrap"
status=0
PATH=$changing:$PATH "$source/scripts/verify-release" "$changed" >"$changed.log" 2>&1 ||
    status=$?
name="downloads changed after the check"
want_packages=$(/usr/bin/python3 -c '
import sys
from debian.deb822 import BuildInfo
with open(sys.argv[1]) as f:
    for group in BuildInfo(f).relations["installed-build-depends"]:
        print("{}={}".format(group[0]["name"], group[0]["version"][1]))
' "$dist/$buildinfo")
if [ "$status" -ne 2 ] || ! grep -q "could not run the rebuild" "$changed.log"; then
    sed 's/^/    /' "$changed.log"
    echo "FAIL: $name: status $status, not 2 with \"could not run the rebuild\""
    failed=1
elif [ ! -e "$work/changed" ]; then
    echo "FAIL: $name: the downloads were never changed"
    failed=1
elif [ "$(cat "$work/root-packages")" != "$want_packages" ]; then
    echo "FAIL: $name: the root was given other packages than the checked buildinfo's"
    failed=1
elif ! grep -qx "the sandbox has $(sha256sum "$dist/$sources" | cut -c1-64)" "$changed.log"; then
    sed 's/^/    /' "$changed.log"
    echo "FAIL: $name: the sandbox was given another sources archive than the checked one"
    failed=1
else
    echo "ok: $name: the root had the checked buildinfo's $(echo "$want_packages" | wc -l)" \
        "packages, and the sandbox the checked sources archive"
fi

[ "$failed" -eq 0 ] && echo "PASS: verify-release passes the release, names what differs," \
    "and refuses what it cannot check"
exit "$failed"
