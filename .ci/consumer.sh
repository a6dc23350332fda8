#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the library, shared and static, with `cmake --install --prefix`
# into a prefix the configure never saw, and builds a consumer against each
# install through CMake's package (in a C and C++ project, and in a C-only
# one), through pkg-config in CMake, and with bare compiler lines from
# pkg-config alone, and the README's C and C++ examples. The consumer sets
# no language standard: the compilers' defaults (C++17 for g++ 12) must do,
# the package bringing C++20 along.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Below C++20 the C++ header stops with a message that says what it needs.
if c++ -std=c++17 -fsyntax-only -Iinclude tests/consumer/main.cpp 2>"$work/cxx17.log"; then
    echo "consumer: sha1crypt.hpp compiled as C++17"
    exit 1
fi
grep -q 'sha1crypt.hpp needs C++20' "$work/cxx17.log" ||
    { cat "$work/cxx17.log"; echo "consumer: no clear error below C++20"; exit 1; }

for kind in shared static; do
    shared=ON
    [ "$kind" = static ] && shared=OFF
    prefix=$work/prefix-$kind
    cmake -S . -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DSHA1CRYPT_WERROR=ON
    cmake --build "$work/build-$kind"
    cmake --install "$work/build-$kind" --prefix "$prefix"
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig"
    export LD_LIBRARY_PATH="$prefix/lib:$prefix/lib64"
    # The library is C++ inside; a static archive still needs only libc.
    cc -o "$work/plain-$kind" tests/consumer/main.c \
        $(pkg-config --cflags --libs --static sha1crypt)
    "$work/plain-$kind"
    # pkg-config's flags carry no standard; C++ asks for C++20 itself.
    c++ -std=c++20 -o "$work/plain-cpp-$kind" tests/consumer/main.cpp \
        $(pkg-config --cflags --libs --static sha1crypt)
    "$work/plain-cpp-$kind"
    echo "consumer: $kind library with bare pkg-config compile lines: ok"
    if [ "$kind" = shared ]; then
        # The README's C and C++ examples, as a reader copies them: each
        # compiles without a warning and runs.
        awk '/^```c$/ { f = 1; next } f && /^```/ { exit } f' README.md >"$work/readme.c"
        awk '/^```c\+\+$/ { f = 1; next } f && /^```/ { exit } f' README.md >"$work/readme.cpp"
        [ -s "$work/readme.c" ] && [ -s "$work/readme.cpp" ] ||
            { echo "consumer: README.md has no C or no C++ example"; exit 1; }
        cc -Wall -Wextra -Wpedantic -Werror -o "$work/readme-c" "$work/readme.c" \
            $(pkg-config --cflags --libs sha1crypt)
        c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$work/readme-cpp" "$work/readme.cpp" \
            $(pkg-config --cflags --libs sha1crypt)
        "$work/readme-c"
        "$work/readme-cpp"
        echo "consumer: the README's C and C++ examples: ok"
    fi
    for finder in cmake cmake-c-only pkg-config; do
        pc=OFF c_only=OFF exes="consumer_c consumer_cpp"
        [ "$finder" = pkg-config ] && pc=ON
        [ "$finder" = cmake-c-only ] && c_only=ON exes=consumer_c
        out=$work/consumer-$kind-$finder
        cmake -S tests/consumer -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
            -DUSE_PKG_CONFIG=$pc -DC_ONLY=$c_only
        cmake --build "$out"
        for exe in $exes; do
            "$out/$exe"
        done
        echo "consumer: $kind library through $finder: ok"
    done
    unset PKG_CONFIG_PATH LD_LIBRARY_PATH
done
