#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Throughput of `sha1crypt hash --batch` with J jobs pinned to J cores
# (J = 1, 2, 4, 8), as lines hashed per second and as a ratio to one job,
# and its peak memory over 1,000,000 lines at count 1.
#
# Usage: bench/cli_batch_bench.sh [SHA1CRYPT] [ROUNDS] [LINES_PER_JOB] [REPEATS]
#   SHA1CRYPT      the command (default: build/tools/sha1crypt)
#   ROUNDS         count of every hash (default 100000, ~8 ms on SHA-NI)
#   LINES_PER_JOB  lines per job, so that each run lasts about as long
#   REPEATS        runs per job count; the fastest is kept (a shared
#                  machine only slows a run)
# Needs taskset (util-linux) and GNU time (/usr/bin/time).
set -euo pipefail

bin=${1:-build/tools/sha1crypt}
rounds=${2:-100000}
per_job=${3:-200}
repeats=${4:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lines() { # N: N name:password lines
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "user%d:password %d\n", i, i }'
}

now() { date +%s.%N; }

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-), $(nproc) CPUs"
echo "count $rounds, $per_job lines per job, best of $repeats"
base=""
for j in 1 2 4 8; do
    [ "$j" -le "$(nproc)" ] || break
    n=$((per_job * j))
    lines "$n" > "$tmp/in"
    best=""
    for _ in $(seq "$repeats"); do
        t0=$(now)
        taskset -c "0-$((j - 1))" "$bin" hash --batch --jobs "$j" \
            --rounds "$rounds" < "$tmp/in" > "$tmp/out"
        t1=$(now)
        [ "$(wc -l < "$tmp/out")" -eq "$n" ] || { echo "lines lost" >&2; exit 1; }
        best=$(awk -v a="$best" -v b="$(awk -v x="$t1" -v y="$t0" 'BEGIN { print x - y }')" \
            'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    rate=$(awk -v n="$n" -v t="$best" 'BEGIN { printf "%.1f", n / t }')
    [ -n "$base" ] || base=$rate
    awk -v j="$j" -v r="$rate" -v b="$base" 'BEGIN {
        printf "jobs %d: %8.1f lines/s  %.2fx one job  (%.2f of linear)\n",
            j, r, r / b, r / b / j }'
done

lines 1000000 > "$tmp/in"
/usr/bin/time -f "%M %e" -o "$tmp/time" "$bin" hash --batch --rounds 1 \
    < "$tmp/in" > "$tmp/out"
read -r kib secs < "$tmp/time"
echo "1000000 lines at count 1, default jobs: peak RSS $((kib / 1024)) MiB, ${secs} s, $(wc -l < "$tmp/out") lines out"
