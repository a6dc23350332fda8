#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module installed and run by a real client through the documented
# Debian stack, without changing the machine: in a private mount namespace
# (unshare -m, as root), a private copy of /etc (where pam_unix and
# chpasswd rename their files), of /var/lib/pam and of the PAM module
# folder with the module are bound over the real ones, and pamtester signs
# users in. A stand-in crypt library of the test's own (crypt_shim.c,
# preloaded into pamtester) refuses $sha1$ settings and forwards every
# other one, as a C library without the scheme does: pam_unix never checks
# a $sha1$ hash.
#
#   pam/test/namespace_test.sh BUILD_DIR   (configured with -DSHA1CRYPT_BUILD_PAM=ON)
#   pam/test/namespace_test.sh --installed (the module a package put in the
#                                          system's folder, used as it is)
#
# Shown: a $sha1$ user signs in, the shadow line then holds the system's
# method and the same password signs in through pam_unix alone; the
# account step and a change of an expired password (what login and sshd
# do) succeed; where the hash cannot be rewritten the sign-in still
# succeeds; root and a $6$ user sign in with the module missing, unloadable
# or given an unknown option; an expired $sha1$ account is told so; a
# file= source with an over-long entry before a duplicate fails; and the
# time of a failure through the stack, for a table.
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
for tool in pamtester cc python3 openssl; do
    command -v "$tool" >/dev/null ||
        { echo "namespace_test.sh: $tool not found" >&2; exit 1; }
done

# The lines pam_sha1crypt(8) and docs/migration.md give for
# /etc/pam.d/common-auth, before Debian's own; common-account is Debian's.
auth_line='auth	[success=2 auth_err=die default=ignore]	pam_sha1crypt.so upgrade'
unix_line='auth	[success=1 default=ignore]	pam_unix.so nullok try_first_pass'
for doc in man/pam_sha1crypt.8 docs/migration.md; do
    for line in "$auth_line" "$unix_line"; do
        grep -qxF "$line" "$root/$doc" ||
            { echo "namespace_test.sh: $doc lacks the line: $line" >&2; exit 1; }
    done
done

if [ "$installed" = yes ]; then
    moddir=$(pkg-config --variable=libdir pam)/security
    [ -f "$moddir/pam_sha1crypt.so" ] ||
        { echo "namespace_test.sh: no pam_sha1crypt.so installed in $moddir" >&2; exit 1; }
    cli=/usr/bin/sha1crypt
else
    moddir=$(sed -n 's/^SHA1CRYPT_PAM_MODULE_DIR:PATH=//p' "$build/CMakeCache.txt")
    [ -n "$moddir" ] || { echo "namespace_test.sh: $build has no PAM module folder" >&2; exit 1; }
    cli=$build/tools/sha1crypt
fi
vector() { sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" "$here/pam_vectors.h"; }
fast_hash=$(vector HASH_FAST)
fast_pw=$(vector PW_FAST)
slow_hash=$(vector HASH_SLOW)
slow_pw=$(vector PW_SLOW)
# From tests/vectors/scheme_vectors.inc, computed with Python's hmac.
mid_hash='$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'
mid_pw=password
unix_pw=unix-password
unix_hash=$(openssl passwd -6 -salt nsunixsalt "$unix_pw")
root_pw=root-password
root_hash=$(openssl passwd -6 -salt nsrootsalt "$root_pw")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -shared -fPIC -o "$tmp/crypt_shim.so" "$here/crypt_shim.c" -ldl
mkdir "$tmp/security"
cp -a "$moddir/." "$tmp/security/"
if [ "$installed" = no ]; then
    DESTDIR="$tmp/dest" cmake --install "$build" --component pam >/dev/null
    [ -f "$tmp/dest$moddir/pam_sha1crypt.so" ] ||
        { echo "namespace_test.sh: cmake --install put no module in $moddir" >&2; exit 1; }
    [ -n "$(find "$tmp/dest" -path "*/man8/pam_sha1crypt.8")" ] ||
        { echo "namespace_test.sh: cmake --install put no man page" >&2; exit 1; }
    cp "$tmp/dest$moddir/pam_sha1crypt.so" "$tmp/security/"
fi
# The module folder without the module, and with a file that cannot load.
mkdir "$tmp/security-missing" "$tmp/security-broken"
cp -a "$tmp/security/." "$tmp/security-missing/"
rm "$tmp/security-missing/pam_sha1crypt.so"
cp -a "$tmp/security-missing/." "$tmp/security-broken/"
echo "not a shared object" >"$tmp/security-broken/pam_sha1crypt.so"

cp -a /etc "$tmp/etc"
mkdir -p "$tmp/varlibpam"
[ -d /var/lib/pam ] && cp -a /var/lib/pam/. "$tmp/varlibpam/"
e=$tmp/etc
sed -i '/^root:/d' "$e/shadow"
# name hash last-change expire
add_user() {
    local uid=$((60900 + $(wc -l <"$e/passwd")))
    echo "$1:x:$uid:$uid::/nonexistent:/usr/sbin/nologin" >>"$e/passwd"
    echo "$1:$2:$3:0:99999:7::$4:" >>"$e/shadow"
}
echo "root:$root_hash:19000:0:99999:7:::" >>"$e/shadow"
add_user sha1user "$fast_hash" 19000 ""
add_user sha1acct "$fast_hash" 19000 ""
add_user sha1aged "$fast_hash" 0 ""
add_user sha1change "$fast_hash" 0 ""
add_user sha1expired "$fast_hash" 19000 1
add_user sha1stay "$fast_hash" 19000 ""
add_user sha1suid "$fast_hash" 19000 ""
# docs/argon2.md's worked example (tests/argon2_recipe.py checks it with
# Python's hmac and argon2-cffi), and a $argon2id$ string made with
# argon2-cffi, both of the password "password".
add_user wrapped '$sha1-argon2id$v=19$m=19456,t=2,p=1,c=24680,s=c2FsdHNhbHQ$AAECAwQFBgcICQoLDA0ODw$7CgNV6Dyl/VQz18eVw6RMhso6t8EayxSkuGbOatfnqE' 19000 ""
add_user argon2user '$argon2id$v=19$m=19456,t=2,p=1$bmFtZXNwYWNlc2FsdDE2$VI+L0BFlQQbntZSOu3AMVAsWpCis89GeQ2XvAT4Zj3g' 19000 ""
add_user sha1mid "$mid_hash" 19000 ""
add_user sha1slow "$slow_hash" 19000 ""
add_user sha1locked "!$mid_hash" 19000 ""
add_user unixuser "$unix_hash" 19000 ""
printf '%s\n%s\n%s\n%s\n' "$auth_line" "$unix_line" \
    'auth	requisite			pam_deny.so' 'auth	required			pam_permit.so' >"$e/pam.d/common-auth"
printf '%s\n%s\n%s\n' 'account	[success=1 new_authtok_reqd=done default=ignore]	pam_unix.so' \
    'account	requisite			pam_deny.so' 'account	required			pam_permit.so' >"$e/pam.d/common-account"
printf '@include common-auth\n@include common-account\n@include common-password\n' >"$e/pam.d/sha1crypt-test"
printf 'auth required pam_unix.so\naccount required pam_unix.so\n' >"$e/pam.d/unix-only"
mkdir -m 0755 "$e/sha1crypt-test"
{
    printf 'dup:!%s:' "$fast_hash"
    head -c 70000 /dev/zero | tr '\0' x
    printf '\ndup:%s\nbob:%s\n' "$fast_hash" "$fast_hash"
} >"$e/sha1crypt-test/longdup"
printf 'bob:%s\n' "$fast_hash" >"$e/sha1crypt-test/passwd"
chmod 0644 "$e/sha1crypt-test/longdup" "$e/sha1crypt-test/passwd"
printf 'auth required pam_sha1crypt.so file=/etc/sha1crypt-test/longdup\n' >"$e/pam.d/sha1crypt-longdup"
printf 'auth required pam_sha1crypt.so file=/etc/sha1crypt-test/passwd upgrade\n' >"$e/pam.d/sha1crypt-file"

export tmp moddir cli fast_pw fast_hash mid_pw slow_pw unix_pw root_pw
unshare -m --propagation private bash -euo pipefail -c '
mount --bind "$tmp/etc" /etc
mount --bind "$tmp/varlibpam" /var/lib/pam 2>/dev/null || true
mount --bind "$tmp/security" "$moddir"
shim=$tmp/crypt_shim.so
fail=0
# expect STATUS TEXT INPUT WHAT COMMAND...: the exit status (0 or not) and a
# line of the output; INPUT is given on standard input, \n between answers.
expect() {
    local want=$1 text=$2 input=$3 what=$4 out rc
    shift 4
    set +e
    out=$(printf "%b\n" "$input" | "$@" 2>&1)
    rc=$?
    set -e
    if { [ "$want" = 0 ] && [ $rc -ne 0 ]; } || { [ "$want" != 0 ] && [ $rc -eq 0 ]; } ||
        ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $what: exit $rc: $out"
        fail=1
    else
        echo "ok   $what: $(grep -F -- "$text" <<<"$out" | head -n 1)"
    fi
}
pt() { LD_PRELOAD=$shim pamtester "$@"; }
field() { awk -F: -v u="$1" "\$1 == u { print \$$2 }" /etc/shadow; }
# hash_is USER PREFIX WHAT: the user'"'"'s hash starts with PREFIX.
hash_is() {
    case "$(field "$1" 2)" in
    "$2"*) echo "ok   $3: $(field "$1" 2 | cut -c1-12)..., last change $(field "$1" 3)" ;;
    *) echo "FAIL $3: $(field "$1" 2 | cut -c1-12)..."; fail=1 ;;
    esac
}
ok="successfully authenticated"

expect 1 "Authentication failure" "$fast_pw" "the shim: pam_unix alone cannot check a \$sha1\$ hash" \
    pt unix-only sha1user authenticate
expect 0 "$ok" "$fast_pw" "\$sha1\$ user, right password" pt sha1crypt-test sha1user authenticate
hash_is sha1user "\$y\$" "the hash is now the system'"'"'s method, its date kept"
[ "$(field sha1user 3)" = 19000 ] || { echo "FAIL the day of the last change moved"; fail=1; }
expect 0 "$ok" "$fast_pw" "the same password through pam_unix alone" pt unix-only sha1user authenticate
expect 0 "account management done" "$fast_pw" "\$sha1\$ user, authenticate acct_mgmt" \
    pt sha1crypt-test sha1acct authenticate acct_mgmt
expect 1 "new one required" "$fast_pw" "\$sha1\$ user whose password must change: pam_unix says so" \
    pt sha1crypt-test sha1aged authenticate acct_mgmt
hash_is sha1aged "\$y\$" "... and its hash is rewritten, the change still required"
[ "$(field sha1aged 3)" = 0 ] || { echo "FAIL the required change was dropped"; fail=1; }
expect 0 "authentication token altered successfully" \
    "$fast_pw\n$fast_pw\nA-new-Passw0rd-for-ci\nA-new-Passw0rd-for-ci" \
    "\$sha1\$ user, authenticate chauthtok(PAM_CHANGE_EXPIRED_AUTHTOK)" \
    pt sha1crypt-test sha1change authenticate "chauthtok(PAM_CHANGE_EXPIRED_AUTHTOK)"
expect 0 "$ok" "A-new-Passw0rd-for-ci" "... and the new password signs in through pam_unix" \
    pt unix-only sha1change authenticate
expect 1 "Your account has expired" "$fast_pw" "expired \$sha1\$ account" \
    pt sha1crypt-test sha1expired authenticate acct_mgmt
expect 0 "$ok" "$unix_pw" "\$6\$ user (pam_unix)" pt sha1crypt-test unixuser authenticate acct_mgmt
expect 0 "$ok" "$root_pw" "root (pam_unix)" pt sha1crypt-test root authenticate acct_mgmt

# Wrapped and $argon2id$ hashes are rewritten too.
for who in wrapped argon2user; do
    expect 0 "$ok" "password" "$who user, right password" pt sha1crypt-test $who authenticate
    hash_is $who "\$y\$" "... and the hash is now the system'"'"'s method"
done

# A setuid program (su, say): an effective user of root, a real one not.
expect 0 "$ok" "$fast_pw" "\$sha1\$ user through a setuid program" \
    setpriv --ruid=65534 env LD_PRELOAD="$shim" pamtester sha1crypt-test sha1suid authenticate
hash_is sha1suid "\$y\$" "... and the hash is rewritten"

# Where the hash cannot be rewritten, the sign-in stands and the hash stays.
expect 0 "$ok" "$fast_pw" "upgrade: the program is not root (group shadow)" \
    setpriv --reuid=65534 --regid=shadow --clear-groups env LD_PRELOAD="$shim" \
    pamtester sha1crypt-test sha1stay authenticate
expect 0 "$ok" "$fast_pw" "upgrade: no chpasswd" \
    unshare -m --propagation private sh -c "mount -t tmpfs none /usr/sbin && LD_PRELOAD=$shim pamtester sha1crypt-test sha1stay authenticate"
cp /etc/pam.d/chpasswd "$tmp/chpasswd.pam"
printf "password requisite pam_deny.so\n" >/etc/pam.d/chpasswd
expect 0 "$ok" "$fast_pw" "upgrade: chpasswd refuses (as a password-quality module may)" \
    pt sha1crypt-test sha1stay authenticate
cp "$tmp/chpasswd.pam" /etc/pam.d/chpasswd
mkfifo "$tmp/locked"
python3 -c "
import fcntl, os, sys, time
fd = os.open(\"/etc/.pwd.lock\", os.O_WRONLY | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1], \"w\").close()
time.sleep(60)" "$tmp/locked" &
holder=$!
cat "$tmp/locked" >/dev/null
start=$(date +%s)
expect 0 "$ok" "$fast_pw" "upgrade: the shadow lock is held" pt sha1crypt-test sha1stay authenticate
kill "$holder"
wait "$holder" 2>/dev/null || true
[ $(( $(date +%s) - start )) -lt 5 ] || { echo "FAIL the held lock was waited for"; fail=1; }
hash_is sha1stay "\$sha1\$" "after all four, the \$sha1\$ hash stays"

# A file= source is never rewritten; one whose over-long locked entry comes
# before a line of the same name fails, as the command refuses it.
expect 0 "$ok" "$fast_pw" "file= with upgrade" pt sha1crypt-file bob authenticate
grep -qxF "bob:$fast_hash" /etc/sha1crypt-test/passwd &&
    echo "ok   ... and the file is as it was" || { echo "FAIL file= was rewritten"; fail=1; }
expect 1 "Authentication failure" "$fast_pw" "file= over-long locked entry, then a duplicate" \
    pt sha1crypt-longdup dup authenticate
if [ -x "$cli" ]; then
    expect 1 "line 1 of" "$fast_pw" "sha1crypt verify --user on the same file" \
        "$cli" verify --stdin --user dup --hash-file /etc/sha1crypt-test/longdup
fi

# No error of the module stops root or a $6$ user.
cp /etc/pam.d/common-auth "$tmp/common-auth.debug"
sed -i "s/pam_sha1crypt.so upgrade/pam_sha1crypt.so upgrade debug/" "$tmp/common-auth.debug"
for broken in missing broken option; do
    for who in "root $root_pw" "unixuser $unix_pw"; do
        set -- $who
        expect 0 "account management done" "$2" "module $broken: $1 signs in" \
            unshare -m --propagation private sh -c "
                case $broken in
                missing | broken) mount --bind \"$tmp/security-$broken\" \"$moddir\" ;;
                option) mount --bind \"$tmp/common-auth.debug\" /etc/pam.d/common-auth ;;
                esac
                LD_PRELOAD=$shim pamtester sha1crypt-test $1 authenticate acct_mgmt"
    done
done

# Failures through the stack, with libpam'"'"'s own delay: each kind at once,
# in turns, the median of each.
runs=3
for who in "sha1mid 24,680" "sha1slow 1,300,000" "unixuser \$6\$" "sha1locked locked" "nosuchuser unknown"; do
    set -- $who
    (
        for i in $(seq $runs); do
            t0=$(date +%s%N)
            printf "wrong\n" | LD_PRELOAD=$shim pamtester sha1crypt-test "$1" authenticate >/dev/null 2>&1 &&
                echo "FAIL $1 signed in with a wrong password"
            echo $(( ($(date +%s%N) - t0) / 1000000 ))
        done >"$tmp/times.$1"
    ) &
done
wait
printf "%-32s %s\n" "wrong password, user" "median of $runs (ms)"
for who in "sha1mid \$sha1\$ at 24,680" "sha1slow \$sha1\$ at 1,300,000" "unixuser \$6\$ (pam_unix)" \
    "sha1locked locked \$sha1\$" "nosuchuser unknown"; do
    set -- $who
    name=$1
    shift
    if grep -q FAIL "$tmp/times.$name"; then
        cat "$tmp/times.$name"
        fail=1
    fi
    med=$(grep -v FAIL "$tmp/times.$name" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
    printf "%-32s %s   (all: %s)\n" "$*" "$med" "$(grep -v FAIL "$tmp/times.$name" | sort -n | xargs)"
    # libpam waits 1 to 3 s after a failure when 2 s are asked for.
    [ "$(grep -v FAIL "$tmp/times.$name" | sort -n | head -n 1)" -ge 1000 ] ||
        { echo "FAIL a failure for $name came back in less than the delay"; fail=1; }
done
exit $fail
'
