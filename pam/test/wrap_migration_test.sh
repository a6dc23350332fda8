#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The way off SHA-1 for a whole shadow file, end to end, without changing
# the machine: in a private mount namespace (unshare -m, as root), with a
# private copy of /etc (where chpasswd, chage and pam_unix rename their
# files), of /var/lib/pam and of the PAM module folder with the module
# bound over the real ones, N users are given $sha1$ hashes made by
# sha1crypt hash --batch, sha1crypt wrap --jobs J wraps the shadow file,
# chpasswd -e installs the result and chage puts back each user's day of
# the last change (chpasswd sets it to today). Then a random sample of 50
# users (all of them when N is 50 or less) sign in with their old password
# through pamtester and the documented Debian stack, with upgrade: each
# sampled user's hash is then the system's method and signs in again
# through pam_unix alone. The stand-in crypt library of namespace_test.sh
# (crypt_shim.c) is preloaded into pamtester, so that pam_unix never
# checks a $sha1$ or wrapped string.
#
#   pam/test/wrap_migration_test.sh BUILD_DIR [N [J]]
#
# BUILD_DIR is configured with -DSHA1CRYPT_BUILD_PAM=ON and the command
# (-DSHA1CRYPT_BUILD_TOOLS=ON) with Argon2id (libsodium). N users (default
# 300), wrapped on J processes (default 2). The $sha1$ hashes have a count
# of 1000 so that making them takes no time: the count is no part of what
# is shown, and wrapping costs one Argon2id per hash whatever it is.
#
# Shown as well: the wrapped lines keep each entry's lock and every other
# field; a locked wrapped user and a wrong password for a wrapped user are
# refused, and the latter's line stays as it was; root and a $6$ user are
# left out of the wrap, their lines untouched, and sign in; sha1crypt
# audit counts what is left to migrate. The time of each step is printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] && [ $# -le 3 ] ||
    { echo "usage: wrap_migration_test.sh BUILD_DIR [N [J]]" >&2; exit 2; }
build=$(cd "$1" && pwd)
n=${2:-300}
jobs=${3:-2}
case "$n$jobs" in
*[!0-9]*) echo "wrap_migration_test.sh: N and J are whole numbers" >&2; exit 2 ;;
esac
[ "$n" -ge 1 ] && [ "$n" -le 99999 ] && [ "$jobs" -ge 1 ] ||
    { echo "wrap_migration_test.sh: N is 1 to 99999, J at least 1" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
    echo "wrap migration test skipped: it needs root for unshare -m and the bind mounts"
    exit 0
fi
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "wrap migration test skipped: no private mount namespace can be made here (unshare -m failed)"
    exit 0
fi
for tool in pamtester cc python3 openssl chpasswd chage shuf; do
    command -v "$tool" >/dev/null ||
        { echo "wrap_migration_test.sh: $tool not found" >&2; exit 1; }
done
cli=$build/tools/sha1crypt
module=$build/pam/pam_sha1crypt.so
moddir=$(sed -n 's/^SHA1CRYPT_PAM_MODULE_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -x "$cli" ] || { echo "wrap_migration_test.sh: no $cli (-DSHA1CRYPT_BUILD_TOOLS=ON)" >&2; exit 1; }
[ -f "$module" ] && [ -n "$moddir" ] ||
    { echo "wrap_migration_test.sh: no PAM module in $build (-DSHA1CRYPT_BUILD_PAM=ON)" >&2; exit 1; }
if "$cli" wrap --batch </dev/null 2>&1 | grep -q "without Argon2id"; then
    echo "wrap_migration_test.sh: $cli was built without Argon2id (libsodium-dev)" >&2
    exit 1
fi

# The lines pam_sha1crypt(8) and docs/migration.md give for
# /etc/pam.d/common-auth, before Debian's own.
auth_line='auth	[success=2 auth_err=die default=ignore]	pam_sha1crypt.so upgrade'
unix_line='auth	[success=1 default=ignore]	pam_unix.so nullok try_first_pass'
for doc in man/pam_sha1crypt.8 docs/migration.md; do
    for line in "$auth_line" "$unix_line"; do
        grep -qxF "$line" "$root/$doc" ||
            { echo "wrap_migration_test.sh: $doc lacks the line: $line" >&2; exit 1; }
    done
done
# docs/migration.md's lines that keep each $sha1$ entry's day of the last
# change (-1 for an empty field) before chpasswd -e sets it to today, and
# put it back after.
days_line='awk -F: '"'"'$2 ~ /^[!*]*\$sha1\$/ { print $1, ($3 == "" ? -1 : $3) }'"'"' /etc/shadow >days'
chage_line='while read -r name day; do chage -d "$day" -- "$name"; done <days'
for line in "$days_line" "$chage_line"; do
    grep -qxF "$line" "$root/docs/migration.md" ||
        { echo "wrap_migration_test.sh: docs/migration.md lacks the line: $line" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -shared -fPIC -o "$tmp/crypt_shim.so" "$here/crypt_shim.c" -ldl
mkdir "$tmp/security"
cp -a "$moddir/." "$tmp/security/"
cp "$module" "$tmp/security/"
cp -a /etc "$tmp/etc"
mkdir -p "$tmp/varlibpam"
[ -d /var/lib/pam ] && cp -a /var/lib/pam/. "$tmp/varlibpam/"
e=$tmp/etc
printf '%s\n%s\n%s\n%s\n' "$auth_line" "$unix_line" \
    'auth	requisite			pam_deny.so' 'auth	required			pam_permit.so' >"$e/pam.d/common-auth"
printf '%s\n%s\n%s\n' 'account	[success=1 new_authtok_reqd=done default=ignore]	pam_unix.so' \
    'account	requisite			pam_deny.so' 'account	required			pam_permit.so' >"$e/pam.d/common-account"
printf '@include common-auth\n@include common-account\n@include common-password\n' >"$e/pam.d/sha1crypt-test"
printf 'auth required pam_unix.so\naccount required pam_unix.so\n' >"$e/pam.d/unix-only"

# The users: wm00001 to wmNNNNN with passwords of their own, and wmlocked
# (a locked $sha1$ hash); root and unixuser have $6$ hashes.
python3 - "$n" >"$tmp/users" <<'EOF'
import secrets, sys
for i in range(1, int(sys.argv[1]) + 1):
    print(f"wm{i:05d}:{secrets.token_urlsafe(12)}")
print(f"wmlocked:{secrets.token_urlsafe(12)}")
EOF
unix_pw=unix-password
root_pw=root-password
sed -i '/^root:/d' "$e/shadow"
echo "root:$(openssl passwd -6 -salt wmrootsalt "$root_pw"):19000:0:99999:7:::" >>"$e/shadow"
echo "unixuser:x:60998:60999::/nonexistent:/usr/sbin/nologin" >>"$e/passwd"
echo "unixuser:$(openssl passwd -6 -salt wmunixsalt "$unix_pw"):19000:0:99999:7:::" >>"$e/shadow"
echo "wrapmig:x:60999:" >>"$e/group"

t0=$(date +%s%N)
"$cli" hash --batch --rounds 1000 --quiet --jobs "$jobs" <"$tmp/users" >"$tmp/hashed"
t_hash=$(( ($(date +%s%N) - t0) / 1000000 ))
# Each entry's day of the last change, some empty (no ageing) and some 0
# (a change required), so that the wrap is seen to keep them.
awk -F: -v e="$e" '{
    i = NR
    day = i % 7 == 0 ? "" : i % 11 == 0 ? 0 : 19000 + i % 500
    hash = $1 == "wmlocked" ? "!" $2 : $2
    print $1 ":x:" 61000 + i ":60999::/nonexistent:/usr/sbin/nologin" >> (e "/passwd")
    print $1 ":" hash ":" day ":0:99999:7:::" >> (e "/shadow")
}' "$tmp/hashed"
cp "$e/shadow" "$tmp/shadow.before"
# The shadow file after the install: the names in their order, each
# $sha1$ hash wrapped with its count and its salt (every byte), its lock
# kept, every other field and every other line as it was.
cat >"$tmp/check.py" <<'EOF'
import base64, re, sys
wrapped = re.compile(r"\$sha1-argon2id\$v=19\$m=19456,t=2,p=1,c=(\d+),s=([A-Za-z0-9+/]+)"
                     r"\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}")
sha1 = re.compile(r"\$sha1\$(\d+)\$([^$]*)\$[./0-9A-Za-z]{28}")
def lines(path):
    with open(path) as f:
        return [l.rstrip("\n").split(":") for l in f]
before, after = lines(sys.argv[1]), lines(sys.argv[2])
bad = 0
if [l[0] for l in before] != [l[0] for l in after]:
    print("the names or their order changed")
    bad += 1
for b, a in zip(before, after):
    lock = "!" if b[1].startswith("!") else ""
    old = sha1.fullmatch(b[1][len(lock):])
    if old is None:
        if a != b:
            print(f"{b[0]}: a line that was not $sha1$ changed")
            bad += 1
        continue
    new = wrapped.fullmatch(a[1][len(lock):]) if a[1].startswith(lock) else None
    if new is None or a[2:] != b[2:] or new[1] != old[1] or \
            base64.b64decode(new[2] + "=" * (-len(new[2]) % 4)) != old[2].encode():
        print(f"{b[0]}: {b[1]} {b[2:]} became {a[1]} {a[2:]}")
        bad += 1
print(bad)
EOF

export tmp moddir cli n jobs unix_pw root_pw t_hash days_line chage_line
unshare -m --propagation private bash -euo pipefail -c '
mount --bind "$tmp/etc" /etc
mount --bind "$tmp/varlibpam" /var/lib/pam 2>/dev/null || true
mount --bind "$tmp/security" "$moddir"
shim=$tmp/crypt_shim.so
fail=0
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
field() { awk -F: -v u="$1" "\$1 == u { print \$$2 }" /etc/shadow; }
signin() { printf "%s\n" "$3" | LD_PRELOAD=$shim pamtester "$1" "$2" authenticate >/dev/null 2>&1; }

# As docs/migration.md gives it: the days kept, the hashes wrapped and
# installed, the days put back.
(cd "$tmp" && bash -c "$days_line")
t0=$(date +%s%N)
"$cli" wrap --jobs "$jobs" /etc/shadow >"$tmp/wrapped"
t_wrap=$(ms $t0)
t0=$(date +%s%N)
chpasswd -e <"$tmp/wrapped"
t_chpasswd=$(ms $t0)
moved=$(awk -F: "NR == FNR { day[\$1] = \$3; next } (\$1 in day) && day[\$1] != \$3" \
    "$tmp/shadow.before" /etc/shadow | wc -l)
echo "note chpasswd -e set the day of the last change to today for $moved of $((n + 1)) entries"
t0=$(date +%s%N)
(cd "$tmp" && bash -c "$chage_line")
t_chage=$(ms $t0)

[ "$(wc -l <"$tmp/wrapped")" -eq $((n + 1)) ] &&
    echo "ok   wrap wrote $((n + 1)) lines" ||
    { echo "FAIL wrap wrote $(wc -l <"$tmp/wrapped") lines, not $((n + 1))"; fail=1; }
bad=$(python3 "$tmp/check.py" "$tmp/shadow.before" /etc/shadow)
if [ "$(tail -n 1 <<<"$bad")" = 0 ]; then
    echo "ok   every \$sha1\$ line holds its hash wrapped (count and salt kept), its lock and other fields kept; every other line untouched"
else
    echo "FAIL the shadow file after the install:"; head -n 20 <<<"$bad"; fail=1
fi

# A random sample of the users (all when there are 50 or fewer).
if [ "$n" -le 50 ]; then
    head -n "$n" "$tmp/users" >"$tmp/sample"
else
    head -n "$n" "$tmp/users" | shuf -n 50 >"$tmp/sample"
fi
k=$(wc -l <"$tmp/sample")
# A wrong password for one of them fails and leaves its line as it was.
other=$(head -n 1 "$tmp/sample")
line=$(grep "^${other%%:*}:" /etc/shadow)
signin sha1crypt-test "${other%%:*}" "not-${other#*:}" &&
    { echo "FAIL a wrong password signed a wrapped user in"; fail=1; } ||
    echo "ok   a wrong password for a wrapped user fails"
[ "$(grep "^${other%%:*}:" /etc/shadow)" = "$line" ] && echo "ok   ... and its line stays" ||
    { echo "FAIL a wrong password changed the line"; fail=1; }
# Each signs in with the old password through the stack, is moved to the
# system'"'"'s method with its day kept, and signs in through pam_unix alone.
t0=$(date +%s%N)
while IFS=: read -r name pw; do
    signin sha1crypt-test "$name" "$pw" || { echo "FAIL $name did not sign in with the old password"; fail=1; }
done <"$tmp/sample"
t_signin=$(ms $t0)
bad=0
while IFS=: read -r name pw; do
    day=$(awk -F: -v u="$name" "\$1 == u { print \$3 }" "$tmp/shadow.before")
    case "$(field "$name" 2)" in
    "\$y\$"*) ;;
    *) echo "FAIL $name: $(field "$name" 2 | cut -c1-20)... after the sign-in"; bad=1 ;;
    esac
    [ "$(field "$name" 3)" = "$day" ] || { echo "FAIL $name: the day $day became $(field "$name" 3)"; bad=1; }
    signin unix-only "$name" "$pw" || { echo "FAIL $name did not sign in through pam_unix alone"; bad=1; }
done <"$tmp/sample"
[ $bad = 0 ] && echo "ok   $k sampled users signed in with the old password; each is now \$y\$, its day kept, and signs in through pam_unix alone" ||
    fail=1
left=$(grep -c "^wm[0-9]*:\\\$sha1-argon2id\\\$" /etc/shadow || true)
[ "$left" -eq $((n - k)) ] && echo "ok   the $left others are still wrapped" ||
    { echo "FAIL $left wrapped lines, not $((n - k))"; fail=1; }

# The lock, and the users the wrap left out.
locked=$(grep "^wmlocked:" "$tmp/users")
signin sha1crypt-test wmlocked "${locked#*:}" &&
    { echo "FAIL the locked wrapped user signed in"; fail=1; } ||
    echo "ok   the locked wrapped user is refused"
for who in "root $root_pw" "unixuser $unix_pw"; do
    set -- $who
    [ "$(grep "^$1:" /etc/shadow)" = "$(grep "^$1:" "$tmp/shadow.before")" ] ||
        { echo "FAIL $1: the line changed"; fail=1; }
    signin sha1crypt-test "$1" "$2" && echo "ok   $1 (\$6\$, left out of the wrap) signs in" ||
        { echo "FAIL $1 did not sign in"; fail=1; }
done
# The wrapped ones left, the locked one among them.
audit=$("$cli" audit /etc/shadow 2>&1 | grep "^migration:" || true)
want="migration: 0 \$sha1\$, $((n - k + 1)) wrapped, 0 Argon2id (0 below its policy); $((n - k + 1)) left to migrate"
[ "$audit" = "$want" ] && echo "ok   sha1crypt audit: $audit" ||
    { echo "FAIL sha1crypt audit: \"$audit\", not \"$want\""; fail=1; }

echo
echo "$n users, --jobs $jobs, $(nproc) CPUs:"
printf "  %-44s %8d ms\n" "sha1crypt hash --batch (count 1000)" "$t_hash" \
    "sha1crypt wrap --jobs $jobs ($((n + 1)) lines)" "$t_wrap" \
    "chpasswd -e" "$t_chpasswd" "chage -d, one per entry" "$t_chage" \
    "$k sign-ins through the stack, upgrade on" "$t_signin"
echo "  wrap: $(( (n + 1) * 1000 / (t_wrap > 0 ? t_wrap : 1) )) lines a second; a sign-in: $(( t_signin / k )) ms"
exit $fail
'
