#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark of the extension, in one run against a throwaway cluster (as
# test/cluster.sh starts it; as root the server runs as sha1crypt-ci):
#   1. SELECT sha1crypt_verify(...) at the default count (1300000), timed
#      by psql's \timing, against sha1crypt_verify called from C (the
#      project's bench/verify_loop.c, built in build-lib/ with the
#      extension's static archive):
#      the ratio is the cost of the SQL call, the server round trip
#      included;
#   2. 10,000 rows verified at count 10,000, with 4 parallel workers (and
#      the leader) against none.
# Medians of several runs. Needs the extension built and installed:
#   make -C postgres && make -C postgres install && postgres/bench.sh
set -euo pipefail
cd "$(dirname "$0")"
: "${PG_CONFIG:=pg_config}"
export PG_CONFIG
bindir=$("$PG_CONFIG" --bindir)
psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1)
runs=${RUNS:-15}

[ -f build-lib/lib/libsha1crypt.a ] || { echo "bench.sh: build the extension first (make)" >&2; exit 1; }
. test/cluster.sh
trap cluster_stop EXIT
"${CMAKE:-cmake}" --build build-lib --target sha1crypt_verify_loop >/dev/null
verify_loop=(build-lib/bench/verify_loop --each 'correct horse')
cluster_start
"${psql[@]}" -c "CREATE EXTENSION sha1crypt"

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# psql's "Time: X ms" lines of a script, as numbers.
sql_times() { "${psql[@]}" -c '\timing on' "$@" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'; }

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"

stored=$("${psql[@]}" -At -c "SELECT sha1crypt('correct horse', '\$sha1\$1300000\$benchslt\$')")
echo "== 1. one verify at count 1300000: SQL against C ($runs calls each, C before and after)"
c1=$("${verify_loop[@]}" "$stored" "$runs" | median)
args=()
for _ in $(seq "$runs"); do args+=(-c "SELECT sha1crypt_verify('correct horse', '$stored')"); done
s=$(sql_times "${args[@]}" | median)
c2=$("${verify_loop[@]}" "$stored" "$runs" | median)
c=$(echo "$c1 $c2" | awk '{print ($1 + $2) / 2}')
printf 'C sha1crypt_verify:        %8.2f ms (medians %.2f, %.2f)\n' "$c" "$c1" "$c2"
printf 'SELECT sha1crypt_verify(): %8.2f ms\n' "$s"
printf 'SQL / C:                   %8.3f\n' "$(echo "$s $c" | awk '{print $1 / $2}')"

echo "== 2. 10,000 rows verified at count 10000: 4 parallel workers against none (3 runs each)"
"${psql[@]}" <<'SQL'
CREATE TABLE ids AS SELECT i FROM generate_series(1, 10000) i;
SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
CREATE TABLE logins AS SELECT i, 'pw' || i AS pw,
    sha1crypt('pw' || i, '$sha1$10000$' || lpad(i::text, 8, '0') || '$') AS hash FROM ids;
ANALYZE logins;
SQL
query="SELECT count(*) FILTER (WHERE sha1crypt_verify(pw, hash)) FROM logins"
par="-c parallel_setup_cost=0 -c parallel_tuple_cost=0 -c min_parallel_table_scan_size=0"
launched=$(PGOPTIONS="$par -c max_parallel_workers_per_gather=4" "${psql[@]}" -At \
    -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) $query" | sed -n 's/.*Workers Launched: //p')
serial=$(PGOPTIONS="$par -c max_parallel_workers_per_gather=0" sql_times -c "$query" -c "$query" -c "$query" | median)
parallel=$(PGOPTIONS="$par -c max_parallel_workers_per_gather=4" sql_times -c "$query" -c "$query" -c "$query" | median)
printf 'no workers:  %9.1f ms\n' "$serial"
printf '4 workers:   %9.1f ms (workers launched: %s)\n' "$parallel" "$launched"
printf 'speedup:     %9.2f\n' "$(echo "$serial $parallel" | awk '{print $1 / $2}')"
