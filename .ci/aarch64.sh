#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: cross build for aarch64 with Debian's g++-aarch64-linux-gnu and every
# test run under qemu-user, so that the ARMv8 SHA-1 path and the portable
# one are both checked on that architecture. GoogleTest is built from source
# for the target. OpenSSL for aarch64 is not installed (that needs a
# multiarch arm64 package set); the tests that use it as an oracle are left
# out there and run in the native builds.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in cmake ninja-build g++-aarch64-linux-gnu qemu-user googletest; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

echo "== aarch64 cross build, tests under qemu-user"
cmake -S . -B build-ci-aarch64 -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DSHA1CRYPT_WERROR=ON \
    -DSHA1CRYPT_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DSHA1CRYPT_BUILD_BENCH=OFF -DSHA1CRYPT_BUILD_TESTS=ON
cmake --build build-ci-aarch64
ctest --test-dir build-ci-aarch64 --output-on-failure -j "$(nproc)"
