#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the Node.js package: packs it (the addon built for linux-x64, and
# for linux-arm64 with Debian's cross compiler), checks its TypeScript
# declarations with tsc --strict, installs the tarball into an empty
# project with no compiler, make or python3 on PATH and an empty npm cache
# used offline, and runs the node --test suite there against the installed
# package, and the migration's wrapped strings verify with it
# (tests/migration/verify_everywhere.sh). Then the install step's build
# from source, without the prebuilt addons: its refusal without the tools,
# and the build with them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

need=()
# libsodium's archive for both prebuilt addons, and argon2-cffi, which
# checks the $argon2id$ strings the tests make.
for pkg in cmake ninja-build g++ g++-aarch64-linux-gnu libsodium-dev python3-argon2; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
command -v node >/dev/null && command -v npm >/dev/null || need+=(nodejs npm)
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
# linux-arm64's libsodium archive: Debian's arm64 libsodium-dev unpacked
# into a folder of the build, not installed. Installing it brings
# libc6:arm64, whose loader then stands in for the cross toolchain's under
# qemu-user and hangs every threaded aarch64 program of the later steps.
sodium_arm64=$root/build-ci-sodium-arm64
if [ ! -f "$sodium_arm64/usr/lib/aarch64-linux-gnu/libsodium.a" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        dpkg --add-architecture arm64
        apt-get update -qq
    fi
    rm -rf "$sodium_arm64" && mkdir -p "$sodium_arm64/deb"
    (cd "$sodium_arm64/deb" && apt-get download -qq libsodium-dev:arm64)
    dpkg-deb -x "$sodium_arm64"/deb/libsodium-dev_*_arm64.deb "$sodium_arm64"
fi
export SHA1CRYPT_SODIUM_ROOT=$sodium_arm64
nodedir=$(node -p "require('path').resolve(process.execPath, '../../include/node')")
if [ ! -f "$nodedir/node_api.h" ] && [ ! -f /usr/include/node/node_api.h ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libnode-dev
fi
echo "node $(node --version), npm $(npm --version)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== Node.js: npm pack (warnings as errors)"
cd "$root/node"
rm -rf prebuilds deps build
# The dev dependencies (typescript, @types/node) from the registry; the
# package's own install step is not wanted here: pack builds the addon.
npm ci --ignore-scripts --no-audit --no-fund
SHA1CRYPT_WERROR=ON npm pack --pack-destination "$work" | tee "$work/pack.log"
grep -qx "prebuilt addons in the package: linux-arm64, linux-x64" "$work/pack.log" || {
    echo "node.sh: npm pack does not say it made both prebuilt addons" >&2; exit 1; }
tgz=$(echo "$work"/sha1crypt-*.tgz)
listing=$(tar tzf "$tgz")
for f in package/prebuilds/linux-x64/sha1crypt.node package/prebuilds/linux-arm64/sha1crypt.node \
    package/index.mjs package/index.d.ts package/deps/sha1crypt/lib/CMakeLists.txt; do
    grep -qx "$f" <<<"$listing" || { echo "node.sh: $f not in $(basename "$tgz")" >&2; exit 1; }
done

# Both addons (built with -DSHA1CRYPT_WITH_ARGON2=ON: npm pack fails
# without libsodium's archive): the right machine, libc alone needed
# (libsodium is linked in; on arm64 glibc's __stack_chk_guard lives in its loader, part of
# libc6 too), and only the module's entry points exported (the arm64 one
# cannot be run here).
for arch in x64:X86-64:libc.so.6 arm64:AArch64:ld-linux-aarch64.so.1,libc.so.6; do
    tag=${arch%%:*} rest=${arch#*:}
    machine=${rest%%:*} want=${rest#*:}
    so=prebuilds/linux-$tag/sha1crypt.node
    readelf -h "$so" | grep -q "Machine:.*$machine" || { echo "node.sh: $so is not $machine" >&2; exit 1; }
    needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | paste -sd, -)
    [ "$needed" = "$want" ] || { echo "node.sh: $so needs $needed" >&2; exit 1; }
    exported=$(nm -D --defined-only "$so" | awk '{print $3}')
    grep -qx napi_register_module_v1 <<<"$exported" &&
        ! grep -qvE '^(napi_register_module_v1|node_api_module_get_api_version_v1)$' <<<"$exported" || {
        echo "node.sh: $so exports $(echo $exported)" >&2; exit 1; }
done

ldd prebuilds/linux-x64/sha1crypt.node

echo "== Node.js: the lane pool's own test (bindings/lane_pool, no Node.js)"
cmake --build build/linux-x64 --target lane_pool_test
build/linux-x64/lane_pool_test

echo "== Node.js: the library calls behind each operation (the addon's counted test build)"
cmake --build build/linux-x64 --target sha1crypt_counted
SHA1CRYPT_COUNTED_ADDON=$PWD/build/linux-x64/sha1crypt_counted.node node --test test/library-calls.test.mjs

echo "== Node.js: tsc --strict on the declarations"
npx tsc -p test/types

# A PATH with node and npm and the few tools npm runs, but no compiler,
# make or python3.
shim=$work/bin
mkdir -p "$shim"
for tool in node npm npx sh env; do ln -s "$(command -v "$tool")" "$shim/$tool"; done
for tool in cc c++ gcc g++ make cmake python3; do
    if PATH=$shim command -v "$tool" >/dev/null; then
        echo "node.sh: $tool still on the install's PATH" >&2; exit 1
    fi
done

echo "== Node.js: install the tarball offline, with no compiler"
app=$work/app
mkdir -p "$app"
cd "$app"
echo '{ "name": "app", "version": "0.0.0", "private": true }' >package.json
PATH=$shim npm install --offline --cache "$work/empty-cache" --no-audit --no-fund "$tgz"
where=$(PATH=$shim node -p "require.resolve('sha1crypt')")
[ "$where" = "$app/node_modules/sha1crypt/index.js" ] || {
    echo "node.sh: sha1crypt resolved to $where" >&2; exit 1; }
cp -r "$root/node/test" "$app/test"
PATH=$shim SHA1CRYPT_VECTORS_DIR=$root/tests/vectors node --test test/

echo "== Node.js: the migration's wrapped strings (tests/migration), with the installed package"
bash "$root/tests/migration/verify_everywhere.sh" node "$app"

echo "== Node.js: the install step without a prebuilt addon"
src=$work/src
mkdir -p "$src"
tar xzf "$tgz" -C "$src"
rm -rf "$src/package/prebuilds"
if out=$(cd "$src/package" && PATH=$shim node scripts/install.js 2>&1); then
    echo "node.sh: the install step succeeded without a compiler" >&2; exit 1
fi
echo "$out"
grep -q "needs cmake" <<<"$out" || { echo "node.sh: the refusal does not say what it needs" >&2; exit 1; }
(cd "$src/package" && node scripts/install.js)
(cd "$src/package" && node -e "
  const s = require('.');
  const h = s.hashSync('pw', { setting: '\$sha1\$5\$abc\$' });
  if (h !== '\$sha1\$5\$abc\$PGu0KqT1aaMzauhFbEOKUvZv92sO') throw new Error(h);
  console.log('built from source:', h);")
