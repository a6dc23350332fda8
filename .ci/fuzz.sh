#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: builds the libFuzzer targets with clang (ASan and UBSan) and runs each
# for a bounded time (45 s each) from the committed seed corpus, up to four
# at once.
# Any crash, sanitizer report, failed check or hang fails the script; the
# input that caused it is left in build-fuzz/artifacts/. Each differential
# target runs every input on each SHA-1 path and batch plan of the CPU and
# says which ones, and on how many inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=45
targets=(crypt_sha1 hash_batch hash_r parse_verify sha1_diff shadow_line batch_lines verdict stop_batch)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSHA1CRYPT_WERROR=ON -DSHA1CRYPT_BUILD_FUZZ=ON \
    -DSHA1CRYPT_BUILD_TESTS=OFF -DSHA1CRYPT_BUILD_EXAMPLES=OFF
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

out=build-fuzz/fuzz-run
rm -rf "$out"
mkdir -p "$out" build-fuzz/artifacts

run_target() {
    local t=$1
    mkdir -p "$out/corpus/$t"
    # New inputs go to a scratch directory; the committed seeds stay as
    # they are.
    if build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$t"- \
        "$out/corpus/$t" fuzz/corpus/"$t" >"$out/$t.log" 2>&1; then
        echo "fuzz $t: $(grep -E '^#[0-9]+.*DONE' "$out/$t.log" | tail -1)"
        # The differential targets' tally of SHA-1 paths and batch plans.
        grep -E '^(SHA-1 paths|batch plans) run' "$out/$t.log" | sed "s/^/fuzz $t: /" || true
    else
        echo "fuzz $t: FAILED"
        tail -n 60 "$out/$t.log"
        return 1
    fi
}

cores=$(nproc)
parallel=$((cores < 4 ? cores : 4))
running=0
failed=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_target "$t" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
