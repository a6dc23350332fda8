#!/usr/bin/env bash
# Memcheck over the whole test suite: any invalid read or write, use of
# uninitialised memory or definite/indirect leak fails the run. Valgrind
# hides SHA-NI from CPUID, so under it the library picks a path it can run.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v valgrind >/dev/null 2>&1 || [ ! -f /usr/include/valgrind/memcheck.h ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind
fi

echo "== valgrind memcheck over the test suite"
cmake -S . -B build-ci-valgrind -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
    -DSHA1CRYPT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-ci-valgrind

# Tests labelled valgrind start valgrind themselves (the ctgrind check).
opts="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect"
opts+=" --track-origins=yes --num-callers=30"
if ! ctest --test-dir build-ci-valgrind -T memcheck -LE valgrind -j "$(nproc)" \
        --overwrite MemoryCheckCommand="$(command -v valgrind)" \
        --overwrite MemoryCheckCommandOptions="$opts" --output-on-failure; then
    for log in build-ci-valgrind/Testing/Temporary/MemoryChecker.*.log; do
        [ -s "$log" ] && { echo "--- $log"; cat "$log"; }
    done
    exit 1
fi

echo "== constant-time check (ctgrind) under memcheck"
ctest --test-dir build-ci-valgrind -L valgrind --output-on-failure
