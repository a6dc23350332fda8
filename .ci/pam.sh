#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the PAM module: built with warnings as errors, its exports and
# links checked, the harness run through libpam (every result, timing of
# unknown users, cost against the C call, the memory scan), the harness
# again under AddressSanitizer, and pamtester through the documented
# Debian stack in a private mount namespace: the module's cases, then a
# shadow file wrapped by sha1crypt wrap and installed with chpasswd -e.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in libpam0g-dev pamtester cmake ninja-build gcc g++ clang libssl-dev libsodium-dev openssl \
    pkg-config python3 python3-argon2 util-linux; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

echo "== PAM: harness vectors up to date"
python3 pam/test/make_pam_vectors.py --check

echo "== PAM: g++, warnings as errors"
cmake -S . -B build-ci-pam -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=Release -DSHA1CRYPT_WERROR=ON -DSHA1CRYPT_BUILD_PAM=ON \
    -DSHA1CRYPT_BUILD_TESTS=ON -DSHA1CRYPT_BUILD_TOOLS=ON -DSHA1CRYPT_BUILD_EXAMPLES=OFF
cmake --build build-ci-pam --target pam_sha1crypt pam_harness sha1crypt_tool
so=build-ci-pam/pam/pam_sha1crypt.so
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "pam_sm_acct_mgmt pam_sm_authenticate pam_sm_chauthtok pam_sm_setcred " ]; then
    echo "pam.sh: $so exports more or less than the PAM entry points: $exported" >&2
    exit 1
fi
if ldd "$so" | grep -q 'libstdc++\|libsha1crypt\|libcrypt\.'; then
    echo "pam.sh: $so links the C++ runtime, libsha1crypt.so or libcrypt:" >&2
    ldd "$so" >&2
    exit 1
fi
ctest --test-dir build-ci-pam -L pam --no-tests=error --output-on-failure

echo "== PAM: the harness under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S . -B build-ci-pam-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DSHA1CRYPT_WERROR=ON -DSHA1CRYPT_SANITIZE=address,undefined \
    -DSHA1CRYPT_BUILD_PAM=ON -DSHA1CRYPT_BUILD_TESTS=ON -DSHA1CRYPT_BUILD_TOOLS=OFF \
    -DSHA1CRYPT_BUILD_EXAMPLES=OFF
cmake --build build-ci-pam-asan --target pam_sha1crypt pam_harness
# libpam unloads the module at pam_end: leaks of its allocations would be
# reported without their stacks, and the module has none to report.
ctest --test-dir build-ci-pam-asan -R "^pam_cases$" --no-tests=error --output-on-failure

echo "== PAM: pamtester through the Debian stack, in a private mount namespace"
bash pam/test/namespace_test.sh build-ci-pam
# 300 users wrapped on 2 processes, 50 of them signing in.
bash pam/test/wrap_migration_test.sh build-ci-pam 300 2
