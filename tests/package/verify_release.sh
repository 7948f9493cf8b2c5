#!/bin/sh
# scripts/verify-release on the release that the release test made and signed: it passes
# the downloads as they are, printing the signer, and names a file that differs by one
# byte, or is missing, with a status that says so; it passes a rebuild whose buildinfo,
# alone or in the sources archive, differs only in what it records of the machine, and
# names the packages, and fails one that differs in anything else, or whose release
# buildinfo at hand is not the signed one. It refuses no key without --unsigned, a
# signature that is bad, missing, of a key other than the one given, of a revoked key or
# subkey, of a key expired since, of SHA-1, or one of two, a sum file changed after
# signing, a name that is a path, a buildinfo that it cannot read strictly, and a rebuild
# whose sources archive or buildinfo is missing or changed, before it makes any root; it
# gives a release not for publishing status 3; and what the downloads hold after they were
# checked is never what it rebuilds from.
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
# Keys of the test's own: another, for a signature that is good but not the release's, and
# keys that no signature may count from.
. "$source/tests/support/gnupg.sh"
throwaway_gnupg "$work/gnupg"
# sign NAME [GPG OPTION...]: $work/NAME.asc, a signature of the release's SHA256SUMS.
sign() {
    name=$1
    shift
    gpg --batch --yes --quiet "$@" --armor --detach-sign -o "$work/$name.asc" "$dist/SHA256SUMS"
}
throwaway_key else
throwaway_key second
gpg --batch --armor --export else@invalid >"$work/other-key.asc"
cat "$key" "$work/other-key.asc" >"$work/both-keys.asc"
release_key=$(key_file_fingerprint "$key")
else_key=$(throwaway_fingerprint else)
sign else --local-user else@invalid
sign sha1 --local-user else@invalid --digest-algo SHA1
sign two --local-user else@invalid --local-user second@invalid
# A key revoked once it had signed; one whose signing subkey was; one that expired since.
throwaway_key revoked
revoked_key=$(throwaway_fingerprint revoked)
throwaway_key revoked-subkey
revoked_subkey_key=$(throwaway_fingerprint revoked-subkey)
gpg --batch --quiet --passphrase '' --quick-add-key "$revoked_subkey_key" ed25519 sign never
gpg --batch --quiet --faked-system-time 20200101T000000 --passphrase '' \
    --quick-gen-key "expired <expired@invalid>" ed25519 sign 1y 2>/dev/null
expired_key=$(throwaway_fingerprint expired)
sign revoked --local-user revoked@invalid
sign revoked-subkey --local-user revoked-subkey@invalid
sign expired --local-user expired@invalid --faked-system-time 20200601T000000 2>/dev/null
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked_key.rev" | gpg --batch --quiet --import
printf 'key 1\nrevkey\ny\n0\n\ny\nsave\n' | gpg --batch --quiet --pinentry-mode loopback \
    --passphrase '' --command-fd 0 --edit-key "$revoked_subkey_key" >/dev/null 2>&1
for name in revoked revoked-subkey expired; do
    gpg --batch --armor --export "$name@invalid" >"$work/$name-key.asc"
done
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

# resum: SHA256SUMS made anew of the files beside it, unsigned.
resum() {
    sha256sum -- * | grep -v SHA256SUMS >SHA256SUMS
}

row "the downloads as they are" 0 \
    "^== SHA256SUMS: signed by $release_key on 20[0-9-]* [0-9:]* UTC$" : --keyring "$key" --fingerprint "$release_key" --check-only
row "one byte of the zip flipped" 1 "^  $zip: DIFFERS" "flip $zip" --keyring "$key" \
    --fingerprint "$release_key" --check-only
row "no key given" 2 "no --keyring: nothing would show" : --check-only
row "no key, and --unsigned" 0 "^== Not authenticated (--unsigned)" : --unsigned --check-only
row "a keyring without a fingerprint" 2 "needs --fingerprint" : --keyring "$key" --check-only
row "none of the downloads" 2 "holds none of the files" "rm -f nocturo*" --unsigned --check-only
row "no SHA256SUMS" 2 "holds no SHA256SUMS$" "rm SHA256SUMS" --unsigned --check-only
row "no signature" 2 "holds no SHA256SUMS.asc" "rm SHA256SUMS.asc" --keyring "$key" \
    --fingerprint "$release_key" --check-only
row "a sum file changed after signing" 2 "sqv accepts no signature" "flip $zip && resum" \
    --keyring "$key" --fingerprint "$release_key" --check-only
row "a signature of a key that the keyring lacks" 2 "sqv accepts no signature" : \
    --keyring "$work/other-key.asc" --fingerprint "$else_key" --check-only
row "a signature of another key, added to the keyring" 2 \
    "is signed by $else_key, not by $release_key alone" "cp $work/else.asc SHA256SUMS.asc" \
    --keyring "$work/both-keys.asc" --fingerprint "$release_key" --check-only
row "a revoked key" 2 "certificate is revoked" "cp $work/revoked.asc SHA256SUMS.asc" \
    --keyring "$work/revoked-key.asc" --fingerprint "$revoked_key" --check-only
row "a revoked subkey" 2 "signing key is revoked" "cp $work/revoked-subkey.asc SHA256SUMS.asc" \
    --keyring "$work/revoked-subkey-key.asc" --fingerprint "$revoked_subkey_key" --check-only
row "an expired key, the signature made while it was valid" 2 "signature EXPKEYSIG" \
    "cp $work/expired.asc SHA256SUMS.asc" --keyring "$work/expired-key.asc" \
    --fingerprint "$expired_key" --check-only
row "a SHA-1 signature" 2 "SHA1 is not considered secure" "cp $work/sha1.asc SHA256SUMS.asc" \
    --keyring "$work/other-key.asc" --fingerprint "$else_key" --check-only
row "two signatures, one of them good" 2 "holds 2 signatures" "cp $work/two.asc SHA256SUMS.asc" \
    --keyring "$work/other-key.asc" --fingerprint "$else_key" --check-only
row "a name that is a path" 2 "not a sum and a file name" \
    "echo \"\$(sha256sum $zip | cut -c1-64)  ../$zip\" >>SHA256SUMS" --unsigned --check-only
row "a buildinfo that names no Debian release" 2 'names "", not a Debian release' \
    "sed -i 's/^Build-Distribution: .*/Build-Distribution:/' $buildinfo && resum" \
    --unsigned --check-only
row "an Installed-Build-Depends entry that is not PACKAGE (= VERSION)" 2 \
    'has "libc6 (>= 1.0)", not' \
    "sed -i 's/^ libc6 (= [^)]*)/ libc6 (>= 1.0)/' $buildinfo && resum" \
    --unsigned --check-only
row "a buildinfo of two paragraphs" 2 "holds 2 paragraphs, not one" \
    "printf '\\nSource: other\\n' >>$buildinfo && resum" --unsigned --check-only
row "a release not for publishing" 3 "says that the release is not for publishing" \
    "sed -i 's/^Build-Environment: .*/&\\nToolkit-Sources-Behind: made so/' $buildinfo && resum" \
    --unsigned --rebuilt .
row "a rebuild that is not there" 2 "no-such-folder is no folder of a rebuild" : \
    --unsigned --rebuilt no-such-folder
row "a rebuild without a file" 1 "^  $zip: MISSING" "rm $zip" --unsigned --rebuilt .
row "a rebuild with a file changed" 1 "^  $zip: DIFFERS" "flip $zip" --unsigned --rebuilt .
row "a rebuild as it is" 0 "^  $sources: OK$" "rebuilt :" --unsigned --rebuilt rebuilt
row "a rebuild on a machine with other packages" 0 "libc6: the release's .*, the rebuild's 9.9" \
    "rebuilt \"$other_machine\"" --unsigned --rebuilt rebuilt
row "a rebuild whose buildinfo names the other machine" 0 \
    "^  $buildinfo: OK, but for the machine that built it" "rebuilt \"$other_machine\"" \
    --unsigned --rebuilt rebuilt
row "a rebuild whose sources archive holds that buildinfo" 0 \
    "^  $sources: OK, member by member" "rebuilt \"$other_machine\"" --unsigned --rebuilt rebuilt
# Another commit, its first digit changed whatever it is.
other_commit="s/^Git-Commit: 0/Git-Commit: 1/;t;s/^Git-Commit: ./Git-Commit: 0/"
row "a rebuild whose buildinfo names another commit" 1 "^  $buildinfo: DIFFERS in Git-Commit$" \
    "rebuilt \"sed -i '$other_commit' $buildinfo.beside\"" \
    --unsigned --rebuilt rebuilt
row "a rebuild whose sources archive's buildinfo names another commit" 1 \
    "^  $sources: DIFFERS in ${sources%.tar}/$buildinfo$" \
    "rebuilt \"sed -i '$other_commit' $buildinfo\"" --unsigned --rebuilt rebuilt
row "a rebuild whose sources archive has another file" 1 \
    "^  $sources: DIFFERS in ${sources%.tar}/README.txt$" "rebuilt \"echo >>README.txt\"" \
    --unsigned --rebuilt rebuilt
row "a rebuild compared without the release's buildinfo" 1 "^  $buildinfo: DIFFERS$" \
    "rebuilt \"$other_machine\" && rm $buildinfo" --unsigned --rebuilt rebuilt
row "a rebuild compared with a buildinfo changed after signing" 1 "^  $buildinfo: DIFFERS$" \
    "rebuilt \"sed -i '$other_commit' $buildinfo.beside\" &&
        sed -i '$other_commit' $buildinfo" --unsigned --rebuilt rebuilt
row "a rebuild without the sources archive" 2 "holds no $sources" "rm $sources" --unsigned
row "a rebuild without the buildinfo" 2 "holds no $buildinfo" "rm $buildinfo" --unsigned
row "a rebuild from a changed sources archive" 2 "$sources is not the release's" \
    "flip $sources" --unsigned
row "a rebuild from a changed buildinfo" 2 "$buildinfo is not the release's" \
    "sed -i 's/^Build-Release: .*/Build-Release: 1.0/' $buildinfo" --unsigned
row "a rebuild with a signature of a key that the keyring lacks" 2 "sqv accepts no signature" : \
    --keyring "$work/other-key.asc" --fingerprint "$else_key"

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
PATH=$changing:$PATH "$source/scripts/verify-release" --unsigned "$changed" >"$changed.log" 2>&1 ||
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
