#!/usr/bin/env bash
# Installs the library, shared and static, and builds a consumer project
# against each install through CMake's package and through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kind in shared static; do
    shared=ON
    [ "$kind" = static ] && shared=OFF
    prefix=$work/prefix-$kind
    cmake -S . -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DSHA1CRYPT_BUILD_TESTS=OFF -DSHA1CRYPT_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX="$prefix"
    cmake --build "$work/build-$kind"
    cmake --install "$work/build-$kind"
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
