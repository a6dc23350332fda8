#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sha1crypt(3): installed with a page for every function of the version
# script and no other, each pointing at it, every one named in its NAME
# section and its synopsis; every constant of the header described in it;
# rendered by man without warnings.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-ci-man3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHA1CRYPT_BUILD_TESTS=OFF \
    -DSHA1CRYPT_BUILD_BENCH=OFF -DSHA1CRYPT_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$prefix" >/dev/null

man3=$(find "$prefix" -type d -path '*/man/man3')
page=$man3/sha1crypt.3
exports=$(nm -D --defined-only "$build"/lib/libsha1crypt.so | awk '$2 == "T" {print $3}' \
    | sed 's/@.*//' | sort -u)
status=0
links=$(cd "$man3" && ls | grep -v '^sha1crypt\.3$' | sed 's/\.3$//' | sort)
if [ "$links" != "$exports" ]; then
    printf 'link pages differ from the exported functions:\n%s\n' \
        "$(diff <(echo "$links") <(echo "$exports") || true)"
    status=1
fi
# The NAME section: from ".SH NAME" to the line that starts with "\-".
names=$(sed -n '/^\.SH NAME/,/^\\-/p' "$page" | tr ',\n' '  ')
for fn in $exports; do
    link=$man3/$fn.3
    if [ ! -f "$link" ] || [ "$(cat "$link")" != ".so man3/sha1crypt.3" ]; then
        echo "no link page for $fn"
        status=1
    fi
    case " $names " in *" $fn "*) ;; *) echo "$fn not in the NAME section"; status=1 ;; esac
    grep -q "^\.BI\? \"[^\"]*$fn(" "$page" || { echo "$fn not in the synopsis"; status=1; }
done
# Every public macro of the header, but for its own plumbing.
for c in $(sed -n 's/^#define \(SHA1CRYPT_[A-Z0-9_]*\).*/\1/p' include/sha1crypt.h | sort -u); do
    case $c in SHA1CRYPT_H | SHA1CRYPT_API | SHA1CRYPT_NODISCARD | SHA1CRYPT_NOEXCEPT) continue ;; esac
    grep -q "\b$c\b" "$page" || { echo "$c not described"; status=1; }
done
if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "man warns: $warnings"
        status=1
    fi
    MANPATH="$prefix/share/man" MANWIDTH=80 man 3 sha1crypt_verify_max | head -3
fi
[ "$status" = 0 ] && echo "man3: ok"
exit "$status"
