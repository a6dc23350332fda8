#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ThreadSanitizer over the tests that hash from many threads at once: the
# reentrant C API and the C++ interface.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang, ThreadSanitizer, threaded tests"
cmake -S . -B build-ci-tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DSHA1CRYPT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHA1CRYPT_BUILD_TESTS=ON -DSHA1CRYPT_SANITIZE=thread
cmake --build build-ci-tsan --target test_threads test_threads_shared
# halt_on_error: a race fails the test rather than being only reported.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-ci-tsan -R '^threads' --output-on-failure -j "$(nproc)" \
    --no-tests=error
