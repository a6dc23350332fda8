#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: cross build for another Linux architecture with Debian's
# g++-ARCH-linux-gnu and every test run under qemu-user.
#   aarch64  the ARMv8 SHA-1 path and the portable one, on that architecture
#   s390x    a big-endian machine: the byte order of every load and store
#            of words (the portable path alone runs there)
# GoogleTest is built from source for the target. OpenSSL for the target is
# not installed (that needs a multiarch package set); the tests that use it
# as an oracle are left out there and run in the native builds.
# Usage: .ci/cross.sh ARCH, with cmake/ARCH-linux-gnu.cmake its toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: .ci/cross.sh ARCH (aarch64, s390x)}
toolchain=cmake/$arch-linux-gnu.cmake
[ -f "$toolchain" ] || { echo "cross.sh: no $toolchain" >&2; exit 2; }

need=()
for pkg in cmake ninja-build "g++-$arch-linux-gnu" qemu-user googletest; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

echo "== $arch cross build, tests under qemu-user"
build=build-ci-$arch
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DSHA1CRYPT_WERROR=ON \
    -DSHA1CRYPT_GTEST_SOURCE_DIR=/usr/src/googletest -DSHA1CRYPT_BUILD_TESTS=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --no-tests=error
