#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ThreadSanitizer over `sha1crypt hash --batch`: a reader, worker threads
# and a writer sharing a bounded queue of chunks.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang, ThreadSanitizer, sha1crypt hash --batch"
cmake -S . -B build-ci-tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DSHA1CRYPT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHA1CRYPT_SANITIZE=thread
cmake --build build-ci-tsan --target sha1crypt_tool
bin=build-ci-tsan/tools/sha1crypt
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
input=$(mktemp)
trap 'rm -f "$input" "$input.out" "$input.err"' EXIT
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "u%d:pw%d\n", i, i;
             print "bad line"; print "last:pw" }' > "$input"
for jobs in 1 3 8; do
    n=0
    "$bin" hash --batch --jobs "$jobs" --rounds-hint 40 < "$input" > "$input.out" || n=$?
    [ "$n" -eq 3 ] || { echo "status $n, expected 3 (one bad line)"; exit 1; }
    [ "$(wc -l < "$input.out")" -eq 20001 ] || { echo "lines lost"; exit 1; }
    [ "$(head -1 "$input.out" | cut -d: -f1)$(tail -1 "$input.out" | cut -d: -f1)" = u0last ] ||
        { echo "order lost"; exit 1; }
done
# A writer that fails stops the reader and the workers.
n=0
"$bin" hash --batch --jobs 4 --rounds 1 < "$input" > /dev/full 2>/dev/null || n=$?
[ "$n" -eq 4 ] || { echo "status $n writing to /dev/full, expected 4"; exit 1; }
# A signal stops the chains in flight; a closed pipe with SIGPIPE ignored
# stops everything too. The signal's count keeps the batch running for
# minutes, so that it is still running a second later on the fastest
# machine (at 20000 the lanes finished it first).
n=0
"$bin" hash --batch --jobs 4 --rounds 2000000 < "$input" > "$input.out" 2> "$input.err" &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid" || n=$?
[ "$n" -eq 143 ] && grep -q "resume from line" "$input.err" ||
    { echo "status $n after SIGTERM, expected 143"; cat "$input.err"; exit 1; }
n=$(bash -c 'trap "" PIPE; "$0" hash --batch --jobs 4 --rounds 20000 < "$1" | head -1 > /dev/null;
             echo "${PIPESTATUS[0]}"' "$bin" "$input" 2> "$input.err")
[ "$n" -eq 4 ] || { echo "status $n after a broken pipe, expected 4"; cat "$input.err"; exit 1; }
rm -f "$input.out" "$input.err"
echo "1 passed, 0 failed"
