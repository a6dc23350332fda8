#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the batch calls on x86-64 CPUs without the SHA extensions, under
# qemu-user: Nehalem (SSE4.2, no AVX: the portable and ssse3 paths, one
# chain at a time) and Haswell (AVX2, no SHA: the avx2 path's eight lanes). test_batch runs on
# every path the emulated CPU reports, and the batch fuzz corpus is
# replayed. aarch64 is covered by .ci/aarch64.sh, which runs all tests.
#
# Usage: bash .ci/batch_qemu.sh [BUILD_DIR]   (default build-ci-gcc; it is
# configured and built first when it holds no build yet)
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(uname -m)" = x86_64 ] || { echo "batch_qemu: not x86-64, skipped"; exit 0; }
build=${1:-build-ci-gcc}

need=()
for pkg in cmake ninja-build g++ libgtest-dev libssl-dev qemu-user; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
        -DSHA1CRYPT_WERROR=ON -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target test_batch replay_hash_batch

for cpu in Nehalem Haswell; do
    echo "== batch calls under qemu-x86_64 -cpu $cpu"
    # qemu's TCG warns about model features it does not emulate (TSX,
    # x2apic, ...); none of them matters here.
    qemu-x86_64 -cpu "$cpu" "$build/tests/test_batch" --gtest_brief=1 \
        2> >(grep -v "TCG doesn't support requested feature" >&2)
    qemu-x86_64 -cpu "$cpu" "$build/fuzz/replay_hash_batch" fuzz/corpus/hash_batch \
        2> >(grep -v "TCG doesn't support requested feature" >&2)
done
