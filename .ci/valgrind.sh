#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
    -DSHA1CRYPT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHA1CRYPT_BUILD_TESTS=ON
cmake --build build-ci-valgrind

# Tests labelled valgrind start valgrind themselves (the ctgrind check);
# the scripted ones (Python, sh) would have memcheck run their interpreter,
# so the command is checked on its own below.
opts="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect"
opts+=" --track-origins=yes --num-callers=30"
if ! ctest --test-dir build-ci-valgrind -T memcheck -LE valgrind -E '^(cli|cli_faults|exports)$' \
        -j "$(nproc)" \
        --overwrite MemoryCheckCommand="$(command -v valgrind)" \
        --overwrite MemoryCheckCommandOptions="$opts" --output-on-failure; then
    for log in build-ci-valgrind/Testing/Temporary/MemoryChecker.*.log; do
        [ -s "$log" ] && { echo "--- $log"; cat "$log"; }
    done
    exit 1
fi

echo "== constant-time check (ctgrind) under memcheck"
ctest --test-dir build-ci-valgrind -L valgrind --output-on-failure

echo "== the sha1crypt command under memcheck"
# Each run must end with the status given; memcheck's 99 means an error.
vg=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
tool=build-ci-valgrind/tools/sha1crypt
stored='$sha1$1000$salty$'
expect() {
    local want=$1; shift
    local got=0
    "$@" >/dev/null 2>&1 || got=$?
    if [ "$got" != "$want" ]; then
        echo "exit status $got, not $want: ${*:2}"
        "$@" >/dev/null || true
        exit 1
    fi
}
h=$(echo 'hunter2' | "${vg[@]}" "$tool" hash --quiet --rounds 1000 --salt salty)
expect 0 sh -c 'echo hunter2 | "$@"' sh "${vg[@]}" "$tool" verify "$h"
expect 1 sh -c 'echo hunter3 | "$@"' sh "${vg[@]}" "$tool" verify "$h"
expect 0 sh -c 'echo pw | "$@"' sh "${vg[@]}" "$tool" hash
expect 0 sh -c 'head -c 1048576 /dev/zero | tr "\\0" x | "$@"' sh "${vg[@]}" "$tool" hash --rounds 5
expect 4 sh -c 'echo pw | "$@" >/dev/full' sh "${vg[@]}" "$tool" hash
expect 4 sh -c '"$@" <&-' sh "${vg[@]}" "$tool" hash
expect 4 sh -c '"$@" </dev/null' sh "${vg[@]}" "$tool" verify "$h"
expect 3 "${vg[@]}" "$tool" verify "$stored"
expect 1 "${vg[@]}" "$tool" info "$h"
expect 0 "${vg[@]}" "$tool" info --min-rounds 1000 --min-salt-size 5 "$h"
echo "sha1crypt command: clean"
