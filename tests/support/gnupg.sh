# shellcheck shell=sh
# Sourced by the tests that sign with keys of their own:
#   throwaway_gnupg DIR   makes DIR gpg's home for this test alone (GNUPGHOME), whose agent
#                         ends when the test does
#   throwaway_key NAME    makes a signing key "NAME <NAME@invalid>" there
#   throwaway_fingerprint NAME
#                         prints that key's fingerprint, its primary key's
#   key_file_fingerprint FILE
#                         prints the fingerprint of the primary key of the key in FILE
throwaway_gnupg() {
    export GNUPGHOME="$1"
    mkdir -m 700 "$GNUPGHOME"
    trap 'gpgconf --kill all' EXIT
}

throwaway_key() {
    gpg --batch --quiet --passphrase '' --quick-gen-key "$1 <$1@invalid>" ed25519 sign never
}

throwaway_fingerprint() {
    gpg --batch --with-colons --list-keys "$1@invalid" | awk -F: '$1 == "fpr" { print $10; exit }'
}

key_file_fingerprint() {
    gpg --batch --with-colons --show-keys "$1" | awk -F: '$1 == "fpr" { print $10; exit }'
}
