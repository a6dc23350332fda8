#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A machine with only a compiler, CMake and Ninja: GoogleTest, OpenSSL and
# Python hidden from the configure. The default configure builds the
# library and the command, and nothing that needs them; asking for the
# tests or the benchmark stops with each missing dependency named with its
# Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# libsodium is looked for with find_path and find_library: the system's
# directories are hidden from those.
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
      "-DCMAKE_IGNORE_PATH=/usr/include;/usr/lib/$(gcc -print-multiarch);/lib/$(gcc -print-multiarch)")

echo "== build without the test dependencies"
cmake -S . -B "$work/build" -G Ninja -DSHA1CRYPT_WERROR=ON "${hide[@]}"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt"
cmake --build "$work/build"
# The bench folder is configured for the verify loop that the bindings'
# benchmarks build on demand: nothing in it, nor in tests, is built.
built=$(find "$work/build/tests" "$work/build/bench" -type f -perm -u+x 2>/dev/null || true)
if [ -n "$built" ]; then
    echo "minimal: the default build made tests or the benchmark: $built"
    exit 1
fi
h=$(printf 'correct horse\n' | "$work/build/tools/sha1crypt" hash --stdin --rounds 1000)
printf 'correct horse\n' | "$work/build/tools/sha1crypt" verify --stdin "$h"
echo "minimal build: hashed and verified $h"
# Built without libsodium, the Argon2id calls say so.
if out=$(printf 'u:%s\n' "$h" | "$work/build/tools/sha1crypt" wrap --batch 2>&1) ||
    ! grep -q 'built without Argon2id (libsodium)' <<<"$out"; then
    echo "minimal: wrap without libsodium: $out"
    exit 1
fi
echo "minimal build: wrap says it was built without Argon2id"

echo "== tests and benchmark asked for without their dependencies"
expect_refusal() {
    local option=$1; shift
    if cmake -S . -B "$work/build-$option" -G Ninja "${hide[@]}" "-D$option=ON" \
        >"$work/$option.log" 2>&1; then
        echo "minimal: -D$option=ON configured without its dependencies"
        exit 1
    fi
    local want
    for want in "$@"; do
        grep -qF "$want" "$work/$option.log" || {
            cat "$work/$option.log"
            echo "minimal: no '$want' in the refusal of -D$option=ON"
            exit 1
        }
    done
    echo "minimal: -D$option=ON names what is missing"
}
expect_refusal SHA1CRYPT_BUILD_TESTS "GoogleTest not found: apt-get install libgtest-dev" \
    "OpenSSL not found: apt-get install libssl-dev" "Python 3 not found: apt-get install python3" \
    "apt-get install libsodium-dev"
expect_refusal SHA1CRYPT_WITH_ARGON2 "libsodium not found: apt-get install libsodium-dev"
expect_refusal SHA1CRYPT_BUILD_BENCH "OpenSSL not found: apt-get install libssl-dev"
