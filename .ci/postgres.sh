#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the PostgreSQL extension: installs Debian's PostgreSQL 15 server
# and its PGXS development files, checks that the extension's version is
# the project's and that a build without the server headers names their
# package, builds the extension (and on the way the static library, with
# the project's CMake) with warnings as errors, checks what the module
# exports and links, installs it, and runs the pg_regress suite and
# test/server_tests.sh (the cross-interface table of refusals among them)
# and the migration's wrapped strings (tests/migration/verify_everywhere.sh)
# against a throwaway cluster: initdb into a
# temporary directory as the unprivileged user sha1crypt-ci, the server on a
# Unix socket in that directory only, stopped at the end whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."

export PG_CONFIG=/usr/lib/postgresql/15/bin/pg_config
need=()
for pkg in postgresql-15 postgresql-server-dev-15 cmake ninja-build g++ libsodium-dev make python3; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    # No cluster of the package's own: the tests make theirs.
    if ! dpkg -s postgresql-common >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq postgresql-common
    fi
    sed -i 's/^#* *create_main_cluster *=.*/create_main_cluster = false/' \
        /etc/postgresql-common/createcluster.conf
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
id sha1crypt-ci >/dev/null 2>&1 ||
    useradd --system --no-create-home --shell /usr/sbin/nologin sha1crypt-ci

echo "== PostgreSQL: generated tests and the documented example up to date"
python3 postgres/test/make_vector_tests.py --check
python3 - <<'PY'
import re, sys
sql = open("postgres/sql/upgrade_on_login.sql", encoding="utf-8").read()
m = re.search(r"-- begin docs/postgresql.md example\n(.*?)-- end docs/postgresql.md example\n", sql, re.S)
if m is None:
    sys.exit("postgres/sql/upgrade_on_login.sql has no docs/postgresql.md example markers")
if m.group(1) not in open("docs/postgresql.md", encoding="utf-8").read():
    sys.exit("docs/postgresql.md does not hold the upgrade-on-login example of postgres/sql/upgrade_on_login.sql")
sql = open("postgres/sql/argon2.sql", encoding="utf-8").read()
example = re.search(r"-- begin docs/argon2.md example\n(.*?)-- end docs/argon2.md example\n", sql, re.S).group(1)
if example not in open("docs/argon2.md", encoding="utf-8").read():
    sys.exit("docs/argon2.md does not hold the login() example of postgres/sql/argon2.sql")
PY
control=$(sed -n "s/^default_version = '\(.*\)'/\1/p" postgres/sha1crypt.control)
grep -q "^    VERSION $control\$" CMakeLists.txt ||
    { echo "postgres.sh: the extension's version $control is not the library's" >&2; exit 1; }
[ -f "postgres/sha1crypt--$control.sql.in" ] ||
    { echo "postgres.sh: no install script postgres/sha1crypt--$control.sql.in for version $control" >&2; exit 1; }

echo "== PostgreSQL: a build without the server headers names their package"
fake=$(mktemp -d)
printf '#!/bin/sh\ncase "$1" in --version) echo "PostgreSQL 15.0";; *) echo %s/none;; esac\n' "$fake" >"$fake/pg_config"
chmod +x "$fake/pg_config"
if out=$(make -C postgres PG_CONFIG="$fake/pg_config" 2>&1) || ! grep -q 'apt-get install postgresql-server-dev-15' <<<"$out"; then
    echo "postgres.sh: make without the server headers did not name postgresql-server-dev-15:" >&2
    echo "$out" >&2
    exit 1
fi
rm -rf "$fake"

echo "== PostgreSQL: build and install"
make -C postgres clean >/dev/null
make -C postgres PG_CFLAGS=-Werror
make -C postgres install
so=postgres/sha1crypt.so
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -Ev '^(Pg_magic_func|_PG_init|pg_sha1crypt.*|pg_finfo_pg_sha1crypt.*)$' || true)
if [ -n "$exported" ]; then
    echo "postgres.sh: $so exports more than its SQL functions: $exported" >&2
    exit 1
fi
if ldd "$so" | grep -q 'libstdc++\|libcrypt\.'; then
    echo "postgres.sh: $so links the C++ runtime or libcrypt:" >&2
    ldd "$so" >&2
    exit 1
fi

echo "== PostgreSQL: pg_regress and server tests against a throwaway cluster"
# shellcheck source=../postgres/test/cluster.sh
. postgres/test/cluster.sh
trap cluster_stop EXIT
cluster_start
if ! make -C postgres installcheck; then
    cat postgres/regression.diffs >&2 || true
    exit 1
fi
bash postgres/test/server_tests.sh

echo "== PostgreSQL: the migration's wrapped strings (tests/migration)"
bash tests/migration/verify_everywhere.sh sql
