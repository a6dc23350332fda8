#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the Python package: builds the abi3 wheel with Debian's python3,
# installs it into a fresh venv and runs the tests there, against the
# installed package; then, when the python3 first on PATH is another
# interpreter, installs python/ from source into a venv of that one and runs
# the tests again. libsodium-dev's archive is linked into the module
# (Argon2id); python3-argon2 checks its strings independently. With Debian's mypy at hand, the installed package's type
# hints are checked too. Last, each interpreter's package verifies the migration's
# wrapped strings (tests/migration/verify_everywhere.sh). Offline: every
# dependency is a Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

need=()
for pkg in python3-dev python3-setuptools python3-pytest python3-venv python3-pip \
    python3-wheel cmake ninja-build gcc libsodium-dev python3-argon2; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# The type check is optional: without python3-mypy it is left out.
if ! dpkg -s python3-mypy >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3-mypy ||
        echo "python.sh: python3-mypy not installed; no type check"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the suite with the venv's interpreter from outside the source tree,
# so that the installed package is the one imported. pytest's exit status 5
# means it collected no test: a broken suite here, never a pass.
run_tests() {
    local py=$1
    local where
    where=$(cd "$work" && "$py" -c 'import sha1crypt, os; print(os.path.dirname(sha1crypt.__file__))')
    case "$where" in
        "$root"/*) echo "python.sh: sha1crypt imported from the source tree ($where)" >&2; exit 1 ;;
    esac
    echo "testing sha1crypt installed in $where"
    local rc=0
    (cd "$work" && "$py" -m pytest -q -p no:cacheprovider "$root/python/tests") || rc=$?
    if [ "$rc" -eq 5 ]; then
        echo "python.sh: pytest collected no test" >&2
        exit 1
    fi
    return "$rc"
}

# A clean build for each interpreter: pip builds in python/build.
clean() { rm -rf python/build python/sha1crypt.egg-info; }

echo "== Python: abi3 wheel with /usr/bin/python3"
clean
/usr/bin/python3 -m pip wheel --no-build-isolation --no-deps -w "$work/dist" ./python
wheel=$(echo "$work"/dist/sha1crypt-*-cp38-abi3-*.whl)
[ -f "$wheel" ] || { echo "python.sh: no cp38-abi3 wheel in $work/dist" >&2; ls "$work/dist" >&2; exit 1; }
echo "built $(basename "$wheel")"

# --system-site-packages: pytest comes from Debian's python3-pytest.
/usr/bin/python3 -m venv --system-site-packages "$work/venv-debian"
"$work/venv-debian/bin/pip" install --no-index --no-deps "$wheel"
status=0
run_tests "$work/venv-debian/bin/python" || status=1
pythons=("$work/venv-debian/bin/python")

# The hints accept what the calls accept: typing_usage.py passes mypy
# --strict and runs.
if dpkg -s python3-mypy >/dev/null 2>&1; then
    echo "== Python: type hints (mypy --strict)"
    (cd "$work" && venv-debian/bin/python -m mypy --strict --cache-dir "$work/mypy" -p sha1crypt &&
        venv-debian/bin/python -m mypy --strict --cache-dir "$work/mypy" \
            "$root/python/tests/typing_usage.py" &&
        venv-debian/bin/python "$root/python/tests/typing_usage.py") || status=1
fi

path_py=$(command -v python3)
if [ "$(readlink -f "$path_py")" != "$(readlink -f /usr/bin/python3)" ]; then
    echo "== Python: pip install ./python with $path_py ($("$path_py" --version))"
    clean
    "$path_py" -m venv "$work/venv-path"
    venv_py=$work/venv-path/bin/python
    # An interpreter without pytest, or without wheel (which setuptools
    # before 70.1 needs to build any wheel), borrows Debian's pure-Python
    # ones: a .pth file adds Debian's dist-packages after the venv's own.
    if ! "$venv_py" -c 'import pytest, wheel' 2>/dev/null; then
        site=$("$venv_py" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
        echo /usr/lib/python3/dist-packages >"$site/debian-dist-packages.pth"
        echo "pytest and wheel from Debian's dist-packages for $path_py"
    fi
    "$work/venv-path/bin/pip" install --no-build-isolation --no-deps ./python
    run_tests "$venv_py" || status=1
    pythons+=("$venv_py")
fi
clean

# The wrapped strings the Node.js and PostgreSQL steps verify too, with
# each interpreter's installed package.
echo "== Python: the migration's wrapped strings (tests/migration)"
(cd "$work" && bash "$root/tests/migration/verify_everywhere.sh" python "${pythons[@]}") || status=1
exit "$status"
