#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed libpam-sha1crypt, through the system's own PAM: run by
# .ci/debian.sh as `unshare -m bash .ci/debian_pam.sh`, so that the copies
# of /etc/passwd, /etc/shadow, /etc/pam.d and /var/lib/pam bound over the
# real ones are seen by this script alone and the machine is left as it
# was. With a user whose shadow entry is a $sha1$ hash:
#   - a service that names pam_sha1crypt.so alone, found by libpam in its
#     module folder: the right password logs in, a wrong one does not;
#   - pam-auth-update --enable sha1crypt puts the module into common-auth
#     above pam_unix, and a login through common-auth works;
#   - the package's prerm (as apt-get remove runs it) takes it out again.
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "debian_pam.sh: run as root, under unshare -m" >&2; exit 1; }
# Bound over the real files only in a mount namespace of its own.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
    echo "debian_pam.sh: run under unshare -m, not in the machine's own mount namespace" >&2
    exit 1
fi
command -v pamtester >/dev/null || { echo "debian_pam.sh: pamtester is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for path in /etc/passwd /etc/shadow /etc/pam.d /var/lib/pam; do
    cp -a "$path" "$work/$(basename "$path")"
    mount --bind "$work/$(basename "$path")" "$path"
done

user=sha1crypt-pam-ci
password='packaged pam'
stored=$(printf '%s\n' "$password" | /usr/bin/sha1crypt hash --stdin --quiet --rounds 5000)
echo "$user:x:64990:64990::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "$user:$stored:20000:0:99999:7:::" >>/etc/shadow

# login SERVICE PASSWORD: pamtester's status for an authentication.
login() {
    local status=0
    printf '%s\n' "$2" | pamtester "$1" "$user" authenticate >"$work/pamtester.log" 2>&1 || status=$?
    echo "$status"
}
expect() {
    local what=$1 want=$2 got=$3
    if [ "$got" != "$want" ]; then
        cat "$work/pamtester.log" >&2
        echo "debian_pam.sh: $what: pamtester exited $got, not $want" >&2
        exit 1
    fi
    echo "$what: ok"
}

printf 'auth required pam_sha1crypt.so\naccount required pam_permit.so\n' >/etc/pam.d/sha1crypt-ci
expect "pam_sha1crypt.so by name, the right password" 0 "$(login sha1crypt-ci "$password")"
[ "$(login sha1crypt-ci "$password!")" != 0 ] || { echo "debian_pam.sh: a wrong password logged in" >&2; exit 1; }
echo "pam_sha1crypt.so by name, a wrong password: refused: ok"

grep -q pam_sha1crypt /etc/pam.d/common-auth &&
    { echo "debian_pam.sh: the profile is enabled before anyone chose it" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive pam-auth-update --enable sha1crypt
# The module's line comes before pam_unix's in the primary block.
order=$(grep -nE '^auth.*(pam_sha1crypt|pam_unix)\.so' /etc/pam.d/common-auth | awk -F: '{print $1}' | tr '\n' ' ')
mine=$(grep -nE '^auth.*pam_sha1crypt\.so' /etc/pam.d/common-auth | cut -d: -f1)
unix=$(grep -nE '^auth.*pam_unix\.so' /etc/pam.d/common-auth | cut -d: -f1)
if [ -z "$mine" ] || [ -z "$unix" ] || [ "$mine" -ge "$unix" ]; then
    cat /etc/pam.d/common-auth >&2
    echo "debian_pam.sh: pam_sha1crypt is not above pam_unix in common-auth (lines $order)" >&2
    exit 1
fi
grep -E '^auth.*pam_(sha1crypt|unix)\.so' /etc/pam.d/common-auth
printf '@include common-auth\n@include common-account\n' >/etc/pam.d/sha1crypt-ci-common
expect "common-auth with the profile enabled, the right password" 0 "$(login sha1crypt-ci-common "$password")"
[ "$(login sha1crypt-ci-common "$password!")" != 0 ] ||
    { echo "debian_pam.sh: a wrong password logged in through common-auth" >&2; exit 1; }
echo "common-auth with the profile enabled, a wrong password: refused: ok"

"$(dpkg-query --control-path libpam-sha1crypt prerm)" remove
if grep -q pam_sha1crypt /etc/pam.d/common-*; then
    grep pam_sha1crypt /etc/pam.d/common-* >&2
    echo "debian_pam.sh: the package's prerm left the module in the common stack" >&2
    exit 1
fi
echo "prerm remove: the module is out of the common stack: ok"
