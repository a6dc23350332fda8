#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library, shared and static, with `cmake --install --prefix`
# into a prefix the configure never saw, and builds a consumer against each
# install through CMake's package, through pkg-config in CMake, and with a
# bare compiler line from pkg-config alone.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kind in shared static; do
    shared=ON
    [ "$kind" = static ] && shared=OFF
    prefix=$work/prefix-$kind
    cmake -S . -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DSHA1CRYPT_BUILD_TESTS=OFF -DSHA1CRYPT_WERROR=ON
    cmake --build "$work/build-$kind"
    cmake --install "$work/build-$kind" --prefix "$prefix"
    # The library is C++ inside; a static archive still needs only libc.
    cc -o "$work/plain-$kind" tests/consumer/main.c \
        $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs --static sha1crypt)
    LD_LIBRARY_PATH="$prefix/lib" "$work/plain-$kind"
    echo "consumer: $kind library with a bare pkg-config compile line: ok"
    for finder in cmake pkg-config; do
        pc=OFF
        [ "$finder" = pkg-config ] && pc=ON
        out=$work/consumer-$kind-$finder
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig" \
            cmake -S tests/consumer -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
            -DUSE_PKG_CONFIG=$pc
        cmake --build "$out"
        for exe in consumer_c consumer_cpp; do
            LD_LIBRARY_PATH="$prefix/lib:$prefix/lib64" "$out/$exe"
        done
        echo "consumer: $kind library through $finder: ok"
    done
done
