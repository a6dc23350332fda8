#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sha1crypt(3): installed with a page for every exported function, each
# pointing at it, and rendered by man without warnings.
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
exports=$(nm -D --defined-only "$build"/lib/libsha1crypt.so | awk '$2 == "T" {print $3}' \
    | sed 's/@.*//' | sort -u)
status=0
for fn in $exports; do
    page=$man3/$fn.3
    if [ ! -f "$page" ] || [ "$(cat "$page")" != ".so man3/sha1crypt.3" ]; then
        echo "no link page for $fn"
        status=1
    fi
    grep -q "^\.BI \"[^\"]*$fn(" man/sha1crypt.3 || { echo "$fn not in the synopsis"; status=1; }
done
if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$man3/sha1crypt.3" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "man warns: $warnings"
        status=1
    fi
    MANPATH="$prefix/share/man" MANWIDTH=80 man 3 sha1crypt_verify_max | head -3
fi
[ "$status" = 0 ] && echo "man3: ok"
exit "$status"
