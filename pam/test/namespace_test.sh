#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module installed and run by a real client through the documented
# Debian stack, without changing the machine: in a private mount namespace
# (unshare -m, as root), temporary /etc/shadow, /etc/passwd and /etc/pam.d
# and a copy of the PAM module folder with the installed module are bound
# over the real ones, and pamtester authenticates.
#
#   pam/test/namespace_test.sh BUILD_DIR   (configured with -DSHA1CRYPT_BUILD_PAM=ON)
#   pam/test/namespace_test.sh --installed (the module a package put in the
#                                          system's folder, used as it is)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
installed=no
if [ "$1" = --installed ]; then
    installed=yes
else
    build=$(cd "$1" && pwd)
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "namespace test skipped: it needs root for unshare -m and the bind mounts"
    exit 0
fi
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "namespace test skipped: no private mount namespace can be made here (unshare -m failed)"
    exit 0
fi
command -v pamtester >/dev/null || { echo "namespace_test.sh: pamtester not found: apt-get install pamtester" >&2; exit 1; }

# The lines README.md and pam_sha1crypt(8) give for /etc/pam.d/common-auth
# and common-account, before Debian's own.
auth_line='auth	[success=2 ignore=ignore user_unknown=ignore authinfo_unavail=ignore default=die]	pam_sha1crypt.so'
unix_line='auth	[success=1 default=ignore]	pam_unix.so nullok try_first_pass'
account_line='account	[new_authtok_reqd=done ignore=ignore default=bad]	pam_sha1crypt.so upgrade'
for doc in README.md man/pam_sha1crypt.8; do
    for line in "$auth_line" "$unix_line" "$account_line"; do
        grep -qxF "$line" "$root/$doc" ||
            { echo "namespace_test.sh: $doc lacks the line: $line" >&2; exit 1; }
    done
done

if [ "$installed" = yes ]; then
    moddir=$(pkg-config --variable=libdir pam)/security
    [ -f "$moddir/pam_sha1crypt.so" ] ||
        { echo "namespace_test.sh: no pam_sha1crypt.so installed in $moddir" >&2; exit 1; }
else
    moddir=$(sed -n 's/^SHA1CRYPT_PAM_MODULE_DIR:PATH=//p' "$build/CMakeCache.txt")
    [ -n "$moddir" ] || { echo "namespace_test.sh: $build has no PAM module folder" >&2; exit 1; }
fi
sha1_hash=$(sed -n 's/^#define HASH_FAST "\(.*\)"$/\1/p' "$here/pam_vectors.h")
sha1_pw=$(sed -n 's/^#define PW_FAST "\(.*\)"$/\1/p' "$here/pam_vectors.h")
unix_pw=unix-password
unix_hash=$(openssl passwd -6 -salt nsunixsalt "$unix_pw")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ "$installed" = no ]; then
    DESTDIR="$tmp/dest" cmake --install "$build" --component pam >/dev/null
    [ -f "$tmp/dest$moddir/pam_sha1crypt.so" ] ||
        { echo "namespace_test.sh: cmake --install put no module in $moddir" >&2; exit 1; }
    [ -n "$(find "$tmp/dest" -path "*/man8/pam_sha1crypt.8")" ] ||
        { echo "namespace_test.sh: cmake --install put no man page" >&2; exit 1; }
    mkdir "$tmp/security"
    cp -a "$moddir/." "$tmp/security/"
    cp "$tmp/dest$moddir/pam_sha1crypt.so" "$tmp/security/"
fi

cp /etc/passwd "$tmp/passwd"
cat >>"$tmp/passwd" <<EOT
sha1user:x:60901:60901::/nonexistent:/usr/sbin/nologin
unixuser:x:60902:60902::/nonexistent:/usr/sbin/nologin
EOT
cp -a /etc/shadow "$tmp/shadow"
cat >>"$tmp/shadow" <<EOT
sha1user:$sha1_hash:19000:0:99999:7:::
unixuser:$unix_hash:19000:0:99999:7:::
EOT
mkdir "$tmp/pam.d"
cp -a /etc/pam.d/. "$tmp/pam.d/"
printf '%s\n%s\n%s\n%s\n' "$auth_line" "$unix_line" \
    'auth	requisite			pam_deny.so' 'auth	required			pam_permit.so' >"$tmp/pam.d/common-auth"
printf '%s\n%s\n%s\n%s\n' "$account_line" \
    'account	[success=1 new_authtok_reqd=done default=ignore]	pam_unix.so' \
    'account	requisite			pam_deny.so' 'account	required			pam_permit.so' >"$tmp/pam.d/common-account"
printf '@include common-auth\n@include common-account\n' >"$tmp/pam.d/sha1crypt-test"
printf 'auth required pam_sha1crypt.so\n' >"$tmp/pam.d/sha1crypt-direct"

export tmp moddir sha1_pw unix_pw installed
unshare -m --propagation private bash -euo pipefail -c '
mount --bind "$tmp/shadow" /etc/shadow
mount --bind "$tmp/passwd" /etc/passwd
mount --bind "$tmp/pam.d" /etc/pam.d
[ "$installed" = yes ] || mount --bind "$tmp/security" "$moddir"
fail=0
# expect STATUS TEXT PASSWORD WHAT COMMAND...: the exit status (0 or 1)
# and a line of the output.
expect() {
    local want=$1 text=$2 pw=$3 what=$4 out rc
    shift 4
    set +e
    out=$(printf "%s\n" "$pw" | "$@" 2>&1)
    rc=$?
    set -e
    if { [ "$want" = 0 ] && [ $rc -ne 0 ]; } || { [ "$want" != 0 ] && [ $rc -eq 0 ]; } ||
        ! grep -qF "$text" <<<"$out"; then
        echo "FAIL $what: exit $rc: $out"
        fail=1
    else
        echo "ok   $what: $(grep -F "$text" <<<"$out" | head -n 1)"
    fi
}
expect 0 "successfully authenticated" "$sha1_pw" "\$sha1\$ user, right password" \
    pamtester sha1crypt-test sha1user authenticate
expect 1 "Authentication failure" wrong "\$sha1\$ user, wrong password" \
    pamtester sha1crypt-test sha1user authenticate
expect 0 "successfully authenticated" "$unix_pw" "\$6\$ user, right password (pam_unix)" \
    pamtester sha1crypt-test unixuser authenticate
expect 1 "Authentication failure" wrong "\$6\$ user, wrong password (pam_unix)" \
    pamtester sha1crypt-test unixuser authenticate
expect 1 "Authentication failure" wrong "unknown user" \
    pamtester sha1crypt-test nosuchuser authenticate
expect 1 "new one required" "$sha1_pw" "\$sha1\$ user, upgrade asks for a new password" \
    pamtester sha1crypt-test sha1user authenticate acct_mgmt
expect 0 "account management done" "$unix_pw" "\$6\$ user, account (pam_unix)" \
    pamtester sha1crypt-test unixuser authenticate acct_mgmt
expect 1 "Authentication service cannot retrieve authentication info" "$sha1_pw" \
    "not root: shadow unreadable" \
    setpriv --reuid=65534 --regid=65534 --clear-groups pamtester sha1crypt-direct sha1user authenticate
exit $fail
'
