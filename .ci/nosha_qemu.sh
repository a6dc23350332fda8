#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The SHA-1 paths of x86-64 CPUs without the SHA extensions, run under
# qemu-user on emulated CPUs: Haswell (AVX2 and BMI2, no SHA: avx2 chosen,
# ssse3 and portable tested beside it), Nehalem (SSSE3 only: ssse3 chosen)
# and qemu64 (not even SSSE3: the portable path alone). Each run also checks
# which paths detection listed and chose, and runs the batch calls (the
# avx2 path's eight lanes on Haswell) and the batch fuzz corpus. qemu's
# TCG does not emulate the SHA extensions, so no emulated CPU has both them
# and AVX2: the sha_ni_avx2 batch plan runs in the native test runs only,
# as do the AVX-512 plans (nor does TCG emulate AVX-512). The lists below
# show that these CPUs never get the AVX-512 plans; test_batch says that it
# skipped them.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -m)" != x86_64 ]; then
    echo "nosha_qemu: not an x86-64 host, skipped"
    exit 0
fi

need=()
for pkg in cmake ninja-build g++ libgtest-dev libssl-dev libsodium-dev python3-argon2 qemu-user; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# Usage: bash .ci/nosha_qemu.sh [BUILD_DIR]; a Release build directory,
# configured here when it holds no build yet.
build=${1:-build-ci-nosha}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHA1CRYPT_WERROR=ON \
        -DSHA1CRYPT_BUILD_TESTS=ON
fi
cmake --build "$build" --target test_sha1 test_sha1_paths test_crypt_sha1 \
    test_batch replay_hash_batch

# qemu-user with the warnings about host features TCG lacks left out.
emulate() {
    local cpu=$1; shift
    qemu-x86_64 -cpu "$cpu" "$@" 2> >(grep -v "TCG doesn't support requested feature" >&2)
}

# cpu, the paths detection must list, the one it must choose
runs=(
    "Haswell|portable ssse3 avx2|avx2"
    "Nehalem|portable ssse3|ssse3"
    "qemu64|portable|portable"
)
for run in "${runs[@]}"; do
    IFS='|' read -r cpu paths active <<<"$run"
    echo "== qemu-x86_64 -cpu $cpu: expecting paths '$paths', active $active"
    out=$(emulate "$cpu" "$build/tests/test_sha1_paths" --gtest_brief=1 2>&1) || {
        echo "$out"
        exit 1
    }
    echo "$out" | grep -E '^SHA-1 paths:|^batch plans:|PASSED|FAILED'
    if ! echo "$out" | grep -qxF "SHA-1 paths: $paths; active: $active"; then
        echo "nosha_qemu: detection on $cpu did not give '$paths' with $active active"
        exit 1
    fi
    # The batch calls too: eight AVX2 lanes on Haswell, single chains of
    # the ssse3 and portable paths elsewhere; and the batch fuzz corpus.
    for t in test_sha1 test_crypt_sha1 test_batch; do
        emulate "$cpu" "$build/tests/$t" --gtest_brief=1
    done
    emulate "$cpu" "$build/fuzz/replay_hash_batch" fuzz/corpus/hash_batch
done
echo "nosha_qemu: passed"
