#!/bin/sh
# SPDX-License-Identifier: MIT
# The example program: the command of docs/building.md gives the hash string
# that Python's hmac computes for it, and a password longer than the
# program's buffer is refused rather than hashed cut short.
# Usage: example_program.sh PROGRAM [EMULATOR...]
set -u
prog=$1
shift
fail() { echo "example_program.sh: $*" >&2; exit 1; }

out=$(printf 'correct horse\n' | "$@" "$prog" '$sha1$24680$abcd$') ||
    fail "the documented command failed"
[ "$out" = '$sha1$24680$abcd$eQLt7iuRgvz/CFhh/Z7ZZ2V9Zzvi
verify: ok' ] || fail "unexpected output: $out"

# A CRLF line end is not part of the password.
out=$(printf 'correct horse\r\n' | "$@" "$prog" '$sha1$24680$abcd$' | head -n 1)
[ "$out" = '$sha1$24680$abcd$eQLt7iuRgvz/CFhh/Z7ZZ2V9Zzvi' ] ||
    fail "a CRLF line gave $out"

long=$(head -c 1500 /dev/zero | tr '\0' a)
if out=$(printf '%s\n' "$long" | "$@" "$prog" '$sha1$5$ab$' 2>&1); then
    fail "a 1500-byte password was hashed: $out"
fi
case $out in
*"password longer than"*) ;;
*) fail "a 1500-byte password: $out" ;;
esac
