#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libpam-sha1crypt's pam-auth-update profile and maintainer scripts,
# installed: run by .ci/debian.sh as
# `unshare -m --propagation private bash .ci/debian_pam.sh`, so that the
# copies of /etc and /var/lib/pam bound over the real ones are seen by this
# script alone and the machine's own stack is left as it was.
#   - the profile is not enabled by the install;
#   - pam-auth-update --enable sha1crypt writes the lines pam_sha1crypt(8)
#     gives, the module's above pam_unix's in common-auth and none in
#     common-account; a $sha1$ user signs in through common-auth with the
#     right password only, and the hash is then the system's method;
#   - the package's prerm, as apt-get remove runs it, takes them out, and
#     leaves them while another architecture's copy stays (its refcount);
#   - dpkg -r with a hand-edited common-auth: refused while a line names
#     the module with a control that a missing module fails, done when the
#     lines are the documented ones, after which root and a $6$ user sign
#     in with the module gone. This removal is real: debian.sh purges next.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "debian_pam.sh: run as root, under unshare -m" >&2; exit 1; }
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt)" ]; then
    echo "debian_pam.sh: run under unshare -m, not in the machine's own mount namespace" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# All of /etc, so that pam_unix and chpasswd can rename their files in it.
for path in /etc /var/lib/pam; do
    cp -a "$path" "$work/$(basename "$path")"
    mount --bind "$work/$(basename "$path")" "$path"
done
doc=man/pam_sha1crypt.8

user=sha1crypt-pam-ci
password='packaged pam'
stored=$(printf '%s\n' "$password" | /usr/bin/sha1crypt hash --stdin --quiet --rounds 5000)
echo "$user:x:64990:64990::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "$user:$stored:20000:0:99999:7:::" >>/etc/shadow
unix_user=sha1crypt-pam-ci6
unix_pw='unix pam'
echo "$unix_user:x:64991:64991::/nonexistent:/usr/sbin/nologin" >>/etc/passwd
echo "$unix_user:$(openssl passwd -6 -salt ciunixsalt "$unix_pw"):20000:0:99999:7:::" >>/etc/shadow
root_pw='root pam'
sed -i '/^root:/d' /etc/shadow
echo "root:$(openssl passwd -6 -salt cirootsalt "$root_pw"):20000:0:99999:7:::" >>/etc/shadow

# stack_lines FILE: the module's and pam_unix's lines, trailing blanks cut.
stack_lines() {
    grep -E '^[a-z]+[[:space:]].*pam_(sha1crypt|unix)\.so' "$1" | sed 's/[[:space:]]*$//'
}

if grep -q pam_sha1crypt /etc/pam.d/common-*; then
    echo "debian_pam.sh: the install enabled the profile, which nobody chose" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive pam-auth-update --enable sha1crypt
lines=$(stack_lines /etc/pam.d/common-auth)
echo "$lines"
if [[ "$(head -n 1 <<<"$lines")" != *pam_sha1crypt.so* ]] || [ "$(wc -l <<<"$lines")" != 2 ]; then
    echo "debian_pam.sh: common-auth does not have pam_sha1crypt above pam_unix" >&2
    exit 1
fi
while IFS= read -r line; do
    grep -qxF "$line" "$doc" ||
        { echo "debian_pam.sh: common-auth has a line $doc does not give: $line" >&2; exit 1; }
done <<<"$lines"
if grep -q pam_sha1crypt /etc/pam.d/common-account; then
    echo "debian_pam.sh: common-account names the module: pam_unix's checks are to stand alone" >&2
    exit 1
fi

printf '@include common-auth\n@include common-account\n' >/etc/pam.d/sha1crypt-ci-profile
# login USER PASSWORD: pamtester's status for an authentication and the
# account step.
login() {
    local status=0
    printf '%s\n' "$2" | pamtester sha1crypt-ci-profile "$1" authenticate acct_mgmt \
        >"$work/pamtester.log" 2>&1 || status=$?
    echo "$status"
}
[ "$(login "$user" "$password!")" != 0 ] ||
    { echo "debian_pam.sh: a wrong password signed in" >&2; exit 1; }
[ "$(login "$user" "$password")" = 0 ] ||
    { cat "$work/pamtester.log" >&2; echo "debian_pam.sh: the right password was refused" >&2; exit 1; }
case "$(awk -F: -v u="$user" '$1 == u { print $2 }' /etc/shadow)" in
'$y$'*) ;;
*) echo "debian_pam.sh: the \$sha1\$ hash was not replaced by the system's method" >&2; exit 1 ;;
esac
[ "$(login "$user" "$password")" = 0 ] ||
    { cat "$work/pamtester.log" >&2; echo "debian_pam.sh: the upgraded hash was refused" >&2; exit 1; }
echo "common-auth from the profile: the right password signs in, a wrong one does not, and the hash is the system's method: ok"

prerm=$(dpkg-query --control-path libpam-sha1crypt prerm)
DPKG_MAINTSCRIPT_PACKAGE_REFCOUNT=2 "$prerm" remove
grep -q pam_sha1crypt /etc/pam.d/common-auth ||
    { echo "debian_pam.sh: the prerm of one architecture's copy took the profile from the other's" >&2; exit 1; }
DPKG_MAINTSCRIPT_PACKAGE_REFCOUNT=1 "$prerm" remove
if grep -q pam_sha1crypt /etc/pam.d/common-*; then
    grep pam_sha1crypt /etc/pam.d/common-* >&2
    echo "debian_pam.sh: the package's prerm left the module in the common stack" >&2
    exit 1
fi
echo "prerm remove: the module is out of the common stack, and stays while another copy does: ok"

# The documented lines by hand, which pam-auth-update then leaves alone.
{
    grep -E '^auth	\[success=2 auth_err=die default=ignore\]	pam_sha1crypt.so' "$doc"
    grep -E '^auth	\[success=1 default=ignore\]	pam_unix.so' "$doc"
    printf 'auth\trequisite\t\t\tpam_deny.so\nauth\trequired\t\t\tpam_permit.so\n'
} >"$work/common-auth"
[ "$(wc -l <"$work/common-auth")" = 4 ] || { echo "debian_pam.sh: $doc lacks the lines" >&2; exit 1; }
cp "$work/common-auth" /etc/pam.d/common-auth
stack_lines /etc/pam.d/common-auth
printf 'auth\trequired\tpam_sha1crypt.so\n' >/etc/pam.d/sha1crypt-ci-unsafe
status=0
dpkg -r libpam-sha1crypt >"$work/remove.log" 2>&1 || status=$?
if [ "$status" = 0 ] || ! grep -q "sha1crypt-ci-unsafe:1: auth" "$work/remove.log"; then
    cat "$work/remove.log" >&2
    echo "debian_pam.sh: dpkg -r went on with a line that fails once the module is gone" >&2
    exit 1
fi
sed -n "/not removed/,/remove the/p" "$work/remove.log"
rm /etc/pam.d/sha1crypt-ci-unsafe
dpkg -r libpam-sha1crypt >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; exit 1; }
grep -q '^auth.*pam_sha1crypt.so' /etc/pam.d/common-auth ||
    { echo "debian_pam.sh: the hand-edited common-auth lost its lines" >&2; exit 1; }
for who in "root:$root_pw" "$unix_user:$unix_pw"; do
    [ "$(login "${who%%:*}" "${who#*:}")" = 0 ] ||
        { cat "$work/pamtester.log" >&2; echo "debian_pam.sh: ${who%%:*} cannot sign in after dpkg -r" >&2; exit 1; }
done
echo "dpkg -r: refused with a line that would lock everyone out; done with the documented lines, after which root and a \$6\$ user sign in: ok"
