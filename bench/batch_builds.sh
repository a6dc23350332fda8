#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The batch of 32 jobs in every build that carries the lanes, side by side
# in one process: the Release library of BUILD_DIR (the reference), the
# library built as the Debian package builds it (build type None with
# dpkg-buildflags' flags), and modules linked from the static archive as
# the Python, Node.js, PostgreSQL and PAM modules link it (symbols kept
# local), each exporting the batch call as bench_hash_batch
# (bench/batch_entry.c). sha1crypt_batch_bench loads them all and shows
# each against the Release library; it exits 1 when one is more than 5%
# slower. Further arguments go to taskset's core list (default: 1).
#
# Usage: bash bench/batch_builds.sh BUILD_DIR [CORE]
# BUILD_DIR: a Release build configured with -DSHA1CRYPT_BUILD_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: batch_builds.sh BUILD_DIR [CORE]}
core=${2:-1}
work=$build/batch_builds
mkdir -p "$work"

cmake --build "$build" --target sha1crypt sha1crypt_static sha1crypt_batch_bench
release=$(ls "$build"/lib/libsha1crypt.so.? 2>/dev/null | head -1)
archive=$build/lib/static/libsha1crypt.a
[ -f "$release" ] || { echo "batch_builds: no shared library in $build/lib" >&2; exit 2; }
[ -f "$archive" ] || archive=$build/lib/libsha1crypt.a

# The Debian package's build of the library: build type None, the flags of
# dpkg-buildflags (debian/rules asks for every hardening option).
cflags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"
cppflags="-D_FORTIFY_SOURCE=2"
ldflags="-Wl,-z,relro -Wl,-z,now"
if command -v dpkg-buildflags >/dev/null; then
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cflags=$(dpkg-buildflags --get CXXFLAGS)
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    ldflags=$(dpkg-buildflags --get LDFLAGS)
fi
if [ ! -f "$work/none/build.ninja" ]; then
    cmake -S . -B "$work/none" -G Ninja -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_CXX_FLAGS="$cflags $cppflags" -DCMAKE_C_FLAGS="$cflags $cppflags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
fi
cmake --build "$work/none" --target sha1crypt
none=$(ls "$work"/none/lib/libsha1crypt.so.? | head -1)

# Modules from the archive, linked as each skin links it.
cc=${CC:-cc}
"$cc" -O2 -fPIC -Iinclude -c bench/batch_entry.c -o "$work/batch_entry.o"
link() { # name, extra flags
    local name=$1; shift
    "$cc" -shared -o "$work/$name.so" "$work/batch_entry.o" "$archive" \
        -Wl,--exclude-libs,ALL "$@"
}
link python
link node -s -lpthread
link postgres
link pam -Wl,-z,now -Wl,-z,relro

taskset -c "$core" "$build/bench/sha1crypt_batch_bench" \
    "release=$release" "none=$none" "python-module=$work/python.so" \
    "node-addon=$work/node.so" "postgres-module=$work/postgres.so" \
    "pam-module=$work/pam.so"
