#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A machine with only a compiler, CMake and Ninja: GoogleTest, OpenSSL and
# Python hidden from the configure, which must still build the library and
# the command, leaving tests and benchmark out.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== build without the test dependencies"
cmake -S . -B "$work/build" -G Ninja -DSHA1CRYPT_WERROR=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON | tee "$work/configure.log"
grep -q 'sha1crypt: tests left out' "$work/configure.log"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt"
cmake --build "$work/build"
h=$(printf 'correct horse\n' | "$work/build/tools/sha1crypt" hash --stdin --rounds 1000)
printf 'correct horse\n' | "$work/build/tools/sha1crypt" verify --stdin "$h"
echo "minimal build: hashed and verified $h"
