#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libpam-sha1crypt's pam-auth-update profile, installed: run by
# .ci/debian.sh as `unshare -m --propagation private bash .ci/debian_pam.sh`,
# so that the copies of /etc/passwd, /etc/shadow, /etc/pam.d and
# /var/lib/pam bound over the real ones are seen by this script alone and
# the machine is left as it was.
#   - the profile is not enabled by the install;
#   - pam-auth-update --enable sha1crypt writes the lines README.md gives,
#     the module's above pam_unix's, and a $sha1$ user signs in through
#     common-auth with the right password only;
#   - the package's prerm, as apt-get remove runs it, takes them out.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "debian_pam.sh: run as root, under unshare -m" >&2; exit 1; }
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
    echo "debian_pam.sh: run under unshare -m, not in the machine's own mount namespace" >&2
    exit 1
fi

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

# stack_lines FILE: the module's and pam_unix's lines, trailing blanks cut.
stack_lines() {
    grep -E '^[a-z]+[[:space:]].*pam_(sha1crypt|unix)\.so' "$1" | sed 's/[[:space:]]*$//'
}

if grep -q pam_sha1crypt /etc/pam.d/common-*; then
    echo "debian_pam.sh: the install enabled the profile, which nobody chose" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive pam-auth-update --enable sha1crypt
for kind in auth account; do
    lines=$(stack_lines "/etc/pam.d/common-$kind")
    echo "$lines"
    first=$(head -n 1 <<<"$lines")
    if [[ "$first" != *pam_sha1crypt.so* ]] || [ "$(wc -l <<<"$lines")" != 2 ]; then
        echo "debian_pam.sh: common-$kind does not have pam_sha1crypt above pam_unix" >&2
        exit 1
    fi
    while IFS= read -r line; do
        grep -qxF "$line" README.md ||
            { echo "debian_pam.sh: common-$kind has a line README.md does not give: $line" >&2; exit 1; }
    done <<<"$lines"
done

printf '@include common-auth\n' >/etc/pam.d/sha1crypt-ci-profile
# login PASSWORD: pamtester's status for an authentication.
login() {
    local status=0
    printf '%s\n' "$1" | pamtester sha1crypt-ci-profile "$user" authenticate >"$work/pamtester.log" 2>&1 ||
        status=$?
    echo "$status"
}
[ "$(login "$password")" = 0 ] ||
    { cat "$work/pamtester.log" >&2; echo "debian_pam.sh: the right password was refused" >&2; exit 1; }
[ "$(login "$password!")" != 0 ] ||
    { echo "debian_pam.sh: a wrong password signed in" >&2; exit 1; }
echo "common-auth from the profile: the right password signs in, a wrong one does not: ok"

"$(dpkg-query --control-path libpam-sha1crypt prerm)" remove
if grep -q pam_sha1crypt /etc/pam.d/common-*; then
    grep pam_sha1crypt /etc/pam.d/common-* >&2
    echo "debian_pam.sh: the package's prerm left the module in the common stack" >&2
    exit 1
fi
echo "prerm remove: the module is out of the common stack: ok"
