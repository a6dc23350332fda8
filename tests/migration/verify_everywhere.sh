#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One set of wrapped strings, verified by every skin: N name:password pairs
# hashed by `sha1crypt hash --batch`, wrapped in Argon2id by
# `sha1crypt wrap --batch --jobs J`, and each wrapped string verified with
# its password in Python (verify_many), Node.js (verifyMany) and SQL
# (sha1crypt_verify), with a few wrong passwords that must fail; in each,
# verify_and_upgrade's $argon2id$ strings are checked by argon2-cffi.
#
#   verify_everywhere.sh make              make the strings (once per DIR)
#   verify_everywhere.sh python PY...      verify with each interpreter PY,
#                                          sha1crypt importable in it
#   verify_everywhere.sh node APP          verify with the package installed
#                                          in the project APP
#   verify_everywhere.sh sql               verify in the server of PGHOST,
#                                          PGPORT, PGUSER, PGDATABASE, the
#                                          extension installed there
#
# Each skin's step makes the strings first if DIR holds none, so the CI
# scripts of the skins, run one after the other, verify the same strings.
# Environment:
#   SHA1CRYPT_MIGRATION_DIR   where the strings are kept (default
#                             build-ci-migration in the source tree)
#   SHA1CRYPT_MIGRATION_N     pairs (default 200)
#   SHA1CRYPT_MIGRATION_JOBS  cores for wrap and each skin's verifies
#                             (default: nproc, at most 4)
#   SHA1CRYPT_MIGRATION_ROUNDS  the $sha1$ count (default 1000: low, so
#                             that Argon2id is the cost measured)
#   SHA1CRYPT_CLI             the sha1crypt command (default: built with
#                             CMake into DIR/build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=${SHA1CRYPT_MIGRATION_DIR:-$root/build-ci-migration}
n=${SHA1CRYPT_MIGRATION_N:-200}
jobs=${SHA1CRYPT_MIGRATION_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
rounds=${SHA1CRYPT_MIGRATION_ROUNDS:-1000}
wrong=5      # rows whose password is also tried wrong
upgrades=3   # rows verified and upgraded

say() { echo "verify_everywhere: $*"; }
fail() { echo "verify_everywhere: $*" >&2; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

make_strings() {
    data=$dir/n$n
    [ -f "$data/rows.tsv" ] && return 0
    local cli=${SHA1CRYPT_CLI:-}
    if [ -z "$cli" ]; then
        cmake -S "$root" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DSHA1CRYPT_WITH_ARGON2=ON >/dev/null
        cmake --build "$dir/build" --target sha1crypt_tool -j "$jobs" >/dev/null
        cli=$dir/build/tools/sha1crypt
    fi
    local tmp=$data.tmp
    rm -rf "$tmp"
    mkdir -p "$tmp"
    # Passwords of printable ASCII (colons, quotes and spaces among them)
    # and a few non-ASCII ones; no tab, backslash or line break, so that a
    # row is one line of COPY's text format as it is.
    /usr/bin/python3 - "$n" >"$tmp/pairs.txt" <<'PY'
import secrets, string, sys
alphabet = "".join(c for c in string.printable[:95] if c not in "\t\\")
for i in range(int(sys.argv[1])):
    pw = "".join(secrets.choice(alphabet) for _ in range(8 + i % 17))
    if i % 50 == 7:
        pw += "\u00e9\u6f22"
    print(f"user{i}:{pw}")
PY
    local t
    t=$(now)
    "$cli" hash --batch --quiet --rounds "$rounds" --jobs "$jobs" <"$tmp/pairs.txt" >"$tmp/sha1.txt"
    say "hash --batch: $n \$sha1\$ hashes at count $rounds in $(since "$t") s on $jobs cores"
    t=$(now)
    "$cli" wrap --batch --jobs "$jobs" <"$tmp/sha1.txt" >"$tmp/wrapped.txt"
    say "wrap --batch --jobs $jobs: $n wrapped in $(since "$t") s"
    # password <tab> wrapped string, in the pairs' order, every name once.
    /usr/bin/python3 - "$tmp" "$n" <<'PY'
import sys
tmp, n = sys.argv[1], int(sys.argv[2])
def split(name):
    with open(f"{tmp}/{name}", encoding="utf-8") as f:
        return [line.rstrip("\n").split(":", 1) for line in f]
pairs, sha1, wrapped = split("pairs.txt"), split("sha1.txt"), split("wrapped.txt")
if not len(pairs) == len(sha1) == len(wrapped) == n:
    sys.exit(f"{len(pairs)} pairs, {len(sha1)} hashes, {len(wrapped)} wrapped; {n} wanted")
for (name, pw), (n1, h), (n2, w) in zip(pairs, sha1, wrapped):
    if not (name == n1 == n2 and h.startswith("$sha1$") and w.startswith("$sha1-argon2id$")):
        sys.exit(f"{name}: {n1}:{h[:20]}... wrapped as {n2}:{w[:24]}...")
with open(f"{tmp}/rows.tsv", "w", encoding="utf-8") as f:
    for (_, pw), (_, w) in zip(pairs, wrapped):
        f.write(f"{pw}\t{w}\n")
PY
    mv "$tmp" "$data"
}

# Each skin writes password <tab> upgraded string lines; argon2-cffi must
# accept every one.
check_upgrades() {
    local file=$1
    [ "$(wc -l <"$file")" -eq "$upgrades" ] || fail "$(wc -l <"$file") upgraded strings in $file, $upgrades wanted"
    /usr/bin/python3 "$here/check_argon2id.py" "$file"
}

case "${1:-}" in
    make | python | node | sql) ;;
    *) fail "usage: $0 make | python PY... | node APP | sql" ;;
esac
make_strings
case "$1" in
    make) ;;
    python)
        shift
        [ $# -gt 0 ] || fail "python: no interpreter given"
        for py in "$@"; do
            out=$(mktemp)
            "$py" "$here/verify_python.py" "$data/rows.tsv" "$jobs" "$wrong" "$upgrades" "$out"
            check_upgrades "$out"
            rm -f "$out"
        done
        ;;
    node)
        [ $# -eq 2 ] || fail "node: the project directory APP wanted"
        out=$(mktemp)
        (cd "$2" && UV_THREADPOOL_SIZE=$jobs node "$here/verify_node.mjs" "$data/rows.tsv" "$wrong" "$upgrades" "$out")
        check_upgrades "$out"
        rm -f "$out"
        ;;
    sql)
        out=$(mktemp)
        psql=(psql -X -q -v ON_ERROR_STOP=1 -At)
        t=$(now)
        "${psql[@]}" <<SQL
SET client_min_messages = warning;
CREATE EXTENSION IF NOT EXISTS sha1crypt;
DROP TABLE IF EXISTS migration_rows;
CREATE TABLE migration_rows (id serial, pw text NOT NULL, hash text NOT NULL);
SQL
        "${psql[@]}" -c '\copy migration_rows (pw, hash) FROM pstdin' <"$data/rows.tsv"
        "${psql[@]}" <<SQL
ALTER TABLE migration_rows SET (parallel_workers = $jobs);
ANALYZE migration_rows;
SQL
        # The verifies spread over the table's parallel workers.
        set -- $("${psql[@]}" -F ' ' <<SQL
SET max_parallel_workers_per_gather = $(( jobs - 1 ));
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SELECT count(*), count(*) FILTER (WHERE sha1crypt_verify(pw, hash)) FROM migration_rows;
SQL
)
        [ "$1" -eq "$n" ] && [ "$2" -eq "$n" ] || fail "sql: $2 of $1 rows verified, $n wanted"
        say "sql: $n wrapped strings verified in $(since "$t") s on $jobs cores (COPY included)"
        bad=$("${psql[@]}" -c "SELECT count(*) FILTER (WHERE sha1crypt_verify(pw || 'x', hash))
            + count(*) FILTER (WHERE sha1crypt_verify('', hash)) FROM migration_rows WHERE id <= $wrong")
        [ "$bad" -eq 0 ] || fail "sql: $bad wrong passwords verified"
        "${psql[@]}" -F $'\t' -c "SELECT pw, (u).new_hash FROM (SELECT pw, sha1crypt_verify_and_upgrade(pw, hash) AS u
            FROM migration_rows WHERE id <= $upgrades ORDER BY id) s WHERE (u).verified" >"$out"
        say "sql: $(( 2 * wrong )) wrong passwords refused, $upgrades upgraded"
        "${psql[@]}" -c "DROP TABLE migration_rows"
        check_upgrades "$out"
        rm -f "$out"
        ;;
esac
