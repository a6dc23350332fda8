#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, built as a user would build them and checked as the
# system sees them once installed:
#   - dpkg-buildpackage -us -uc -b in a clean clone of HEAD, with the build
#     dependencies that `apt-get build-dep ./` installs;
#   - lintian: no error and no warning (the warnings kept are overridden,
#     each with its reason, in debian/*.lintian-overrides);
#   - apt-get install of the packages, then: the command from /usr/bin, C
#     and C++ programs built against the installed headers with pkg-config
#     and with find_package and run without LD_LIBRARY_PATH, CREATE
#     EXTENSION in a throwaway PostgreSQL cluster, the PAM module found by
#     libpam in its folder through the namespace test, and the PAM profile
#     through pam-auth-update, the prerm and dpkg -r (.ci/debian_pam.sh);
#   - apt-get purge, after which no file of the packages is left;
#   - a second build of the same commit in another directory, without the
#     tests, whose packages unpack to the same files, byte for byte, with
#     the same names, modes, owners and times.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
packages=(libsha1crypt1 libsha1crypt-dev sha1crypt libpam-sha1crypt postgresql-15-sha1crypt)
version=$(sed -n 's/^    VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
export PG_CONFIG=/usr/lib/postgresql/15/bin/pg_config

work=$(mktemp -d)
installed=no
# known_packages: in known, the packages that dpkg knows (debian_pam.sh
# removes libpam-sha1crypt with dpkg -r; with no conffiles, dpkg then
# forgets it).
known_packages() {
    known=()
    for pkg in "${packages[@]}"; do
        if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$'; then
            known+=("$pkg")
        fi
    done
}
cleanup() {
    if declare -F cluster_stop >/dev/null; then
        cluster_stop
    fi
    # A failed run takes its packages with it, so that the next run and the
    # other CI steps see the machine as it was.
    if [ "$installed" = yes ]; then
        known_packages
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${known[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step() {
    echo "== Debian packages: $1 (${SECONDS}s)"
}

step "tools"
need=()
for pkg in debhelper dpkg-dev lintian git pamtester openssl util-linux python3 passwd; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ! dpkg -s postgresql-common >/dev/null 2>&1; then
    # The server comes with the package's dependencies; it must not make
    # a cluster of its own, the tests make theirs.
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq postgresql-common
    sed -i 's/^#* *create_main_cluster *=.*/create_main_cluster = false/' \
        /etc/postgresql-common/createcluster.conf
fi
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
id sha1crypt-ci >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin sha1crypt-ci

# clone DIR: a clean checkout of the commit under test.
clone() {
    git clone -q --no-checkout "$root" "$1"
    git -C "$1" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
}

# build DIR NAME [DEB_BUILD_OPTIONS]: the packages of a clean clone in
# DIR/NAME, written to DIR.
build() {
    local dir=$1 name=$2 options=${3-}
    mkdir -p "$dir"
    clone "$dir/$name"
    if ! (cd "$dir/$name" && DEB_BUILD_OPTIONS="$options" \
            dpkg-buildpackage -us -uc -b -j"$jobs") >"$dir/build.log" 2>&1; then
        tail -n 80 "$dir/build.log" >&2
        echo "debian.sh: dpkg-buildpackage failed in $dir" >&2
        exit 1
    fi
    grep -E '^(100% tests passed|[0-9]+% tests passed)|^Total Test time' "$dir/build.log" || true
}

step "build dependencies"
clone "$work/deps"
if ! (cd "$work/deps" && dpkg-checkbuilddeps) >/dev/null 2>&1; then
    (cd "$work/deps" && { DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./ ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./; }; })
fi

step "dpkg-buildpackage -us -uc -b from a clean clone"
build "$work/a" sha1crypt
debs=()
for pkg in "${packages[@]}"; do
    deb=$work/a/${pkg}_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || { echo "debian.sh: $deb was not built" >&2; exit 1; }
    debs+=("$deb")
done

step "lintian"
status=0
lintian --info --pedantic --fail-on error,warning "$work"/a/*.changes >"$work/lintian.log" 2>&1 ||
    status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" = 0 ] || { echo "debian.sh: lintian reports errors or warnings" >&2; exit 1; }

for deb in "${debs[@]}"; do
    echo "-- $(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
    dpkg-deb -c "$deb" | awk '{ $2 = ""; $4 = ""; $5 = ""; print }'
done

step "apt-get install"
# Packages of the same version left by an earlier run would not be
# replaced: they go first.
known_packages
[ ${#known[@]} = 0 ] ||
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${known[@]}" >/dev/null 2>&1 || true
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
# Every file on the system is the package's own.
dpkg --verify "${packages[@]}"

# loads_packaged_library EXE: the loader finds the package's library for
# EXE (through /lib or /usr/lib, one folder on a merged /usr).
loads_packaged_library() {
    local found
    found=$(ldd "$1" | awk '$1 == "libsha1crypt.so.1" { print $3 }')
    if [ -z "$found" ] || [ "$(readlink -f "$found")" != "$(readlink -f "$libdir/libsha1crypt.so.1")" ]; then
        ldd "$1" >&2
        echo "debian.sh: $1 does not load $libdir/libsha1crypt.so.1" >&2
        exit 1
    fi
}

step "the command from /usr/bin"
got=$(/usr/bin/sha1crypt --version)
[ "$got" = "sha1crypt $version" ] || { echo "debian.sh: --version says '$got'" >&2; exit 1; }
if readelf -d /usr/bin/sha1crypt | grep -q 'R\(UN\)\?PATH'; then
    echo "debian.sh: /usr/bin/sha1crypt carries an RPATH" >&2
    exit 1
fi
loads_packaged_library /usr/bin/sha1crypt
# From tests/vectors/scheme_vectors.inc, computed with Python's hmac.
known='$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'
got=$(printf 'password\n' | /usr/bin/sha1crypt hash --stdin --quiet --rounds 24680 --salt abcd)
[ "$got" = "$known" ] || { echo "debian.sh: hash gave $got, not $known" >&2; exit 1; }
stored=$(printf 'correct horse\n' | /usr/bin/sha1crypt hash --stdin --quiet --rounds 5000)
printf 'correct horse\n' | /usr/bin/sha1crypt verify --stdin --quiet "$stored"
status=0
printf 'correct horsf\n' | /usr/bin/sha1crypt verify --stdin --quiet "$stored" || status=$?
[ "$status" = 1 ] || { echo "debian.sh: a wrong password gave status $status, not 1" >&2; exit 1; }
echo "sha1crypt --version, hash and verify: ok"

step "programs built against the installed package"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
consumer=$work/consumer
cp -r tests/consumer "$consumer"
# runs_installed EXE: EXE runs and loads the packaged library.
runs_installed() {
    loads_packaged_library "$1"
    "$1"
}
# The system's folders: pkg-config adds no -I or -L for them.
got=$(pkg-config --modversion sha1crypt)/$(pkg-config --cflags --libs sha1crypt | xargs)
[ "$got" = "$version/-lsha1crypt" ] ||
    { echo "debian.sh: pkg-config gives $got for the packaged sha1crypt.pc" >&2; exit 1; }
cc -o "$consumer/plain_c" "$consumer/main.c" $(pkg-config --cflags --libs sha1crypt)
runs_installed "$consumer/plain_c"
c++ -std=c++20 -o "$consumer/plain_cpp" "$consumer/main.cpp" $(pkg-config --cflags --libs sha1crypt)
runs_installed "$consumer/plain_cpp"
# The static archive: a C program that needs no libsha1crypt.so at all.
cc -o "$consumer/static_c" "$consumer/main.c" -l:libsha1crypt.a
if readelf -d "$consumer/static_c" | grep -q libsha1crypt; then
    echo "debian.sh: the static link still needs libsha1crypt.so" >&2
    exit 1
fi
"$consumer/static_c"
for finder in cmake pkg-config; do
    pc=OFF
    [ "$finder" = pkg-config ] && pc=ON
    cmake -S "$consumer" -B "$consumer/build-$finder" -G Ninja -DUSE_PKG_CONFIG=$pc >/dev/null
    cmake --build "$consumer/build-$finder" >/dev/null
    if [ "$finder" = cmake ]; then
        grep -qx "sha1crypt_DIR:PATH=$libdir/cmake/sha1crypt" "$consumer/build-$finder/CMakeCache.txt" ||
            { echo "debian.sh: find_package did not take $libdir/cmake/sha1crypt" >&2; exit 1; }
    fi
    runs_installed "$consumer/build-$finder/consumer_c"
    runs_installed "$consumer/build-$finder/consumer_cpp"
done
echo "pkg-config, find_package and the static archive: ok"

step "CREATE EXTENSION sha1crypt in a throwaway cluster"
# shellcheck source=../postgres/test/cluster.sh
. postgres/test/cluster.sh
cluster_start
psql=("$("$PG_CONFIG" --bindir)/psql" -X -v ON_ERROR_STOP=1 -qAt)
got=$("${psql[@]}" -c "CREATE EXTENSION sha1crypt" \
    -c "SELECT extversion FROM pg_extension WHERE extname = 'sha1crypt'" \
    -c "SELECT sha1crypt_verify('password', '$known'), sha1crypt('password', '$known') = '$known'" \
    -c "SELECT setting FROM pg_config WHERE name = 'PKGLIBDIR'")
expected=$(printf '%s\n%s\n%s' "$version" "t|t" /usr/lib/postgresql/15/lib)
[ "$got" = "$expected" ] ||
    { printf 'debian.sh: the extension gave\n%s\nnot\n%s\n' "$got" "$expected" >&2; cluster_log; exit 1; }
cluster_stop
echo "CREATE EXTENSION sha1crypt $version: ok"

step "the PAM module through pam.d"
bash pam/test/namespace_test.sh --installed
unshare -m --propagation private bash .ci/debian_pam.sh

step "apt-get purge"
known_packages
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${known[@]}" >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; exit 1; }
installed=no
left=0
checked=0
for deb in "${debs[@]}"; do
    while IFS= read -r entry; do
        path=${entry#.}
        path=${path%/}
        [ -n "$path" ] || continue
        checked=$((checked + 1))
        [ -L "$path" ] || [ -e "$path" ] || continue
        # A folder may stay if another package has it too, or if it is one
        # of a merged /usr's links (/lib to usr/lib).
        if [ "${entry%/}" != "$entry" ] &&
            { [ -L "$path" ] || dpkg-query -S "$path" >/dev/null 2>&1; }; then
            continue
        fi
        echo "debian.sh: $path is left after the purge" >&2
        left=$((left + 1))
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done
for pkg in "${packages[@]}"; do
    if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$'; then
        echo "debian.sh: $pkg is still known to dpkg after the purge" >&2
        left=$((left + 1))
    fi
done
if grep -l pam_sha1crypt /etc/pam.d/* 2>/dev/null; then
    echo "debian.sh: pam.d still names pam_sha1crypt after the purge" >&2
    left=$((left + 1))
fi
[ "$left" = 0 ] || exit 1
echo "purge: none of the $checked packaged paths is left"

step "a second build in another directory, without the tests"
build "$work/b" elsewhere nocheck
# manifest DEB: every member of the package, control and data, with its
# mode, owner, size, time, link target and content checksum.
manifest() {
    local deb=$1 dir
    dir=$(mktemp -d "$work/unpacked.XXXXXX")
    for part in ctrl fsys; do
        dpkg-deb --$part-tarfile "$deb" | tar -tv --full-time --numeric-owner | sed "s|^|$part |"
        mkdir "$dir/$part"
        dpkg-deb --$part-tarfile "$deb" | tar -x -C "$dir/$part"
        (cd "$dir/$part" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum |
            sed "s|^|$part |")
    done
    rm -rf "$dir"
}
differ=0
count=0
for first in "$work"/a/*.deb; do
    second=$work/b/$(basename "$first")
    count=$((count + 1))
    if [ ! -f "$second" ]; then
        echo "debian.sh: the second build made no $(basename "$first")" >&2
        differ=1
        continue
    fi
    if ! diff -u <(manifest "$first") <(manifest "$second") >"$work/manifest.diff"; then
        echo "debian.sh: $(basename "$first") differs between the two builds:" >&2
        cat "$work/manifest.diff" >&2
        differ=1
    elif cmp -s "$first" "$second"; then
        echo "$(basename "$first"): identical .deb files"
    else
        echo "$(basename "$first"): the same contents (the .deb files differ in packing only)"
    fi
done
[ "$(ls "$work"/b/*.deb | wc -l)" = "$count" ] ||
    { echo "debian.sh: the two builds made different sets of packages" >&2; differ=1; }
[ "$differ" = 0 ] || exit 1
step "done"
