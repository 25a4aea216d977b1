#!/usr/bin/env bash
# Fuzzes the document engine with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer): builds build-fuzz/, writes the seed files and
# runs every target for SECONDS each (default 600). The corpus grows in
# build-fuzz/corpus/ from run to run; crashes, hangs (over 10 s), leaks and
# out-of-memory inputs land in build-fuzz/findings/ and make the script fail.
#   ./scripts/fuzz.sh [SECONDS] [TARGET...]     (targets: open save)
#   ./scripts/fuzz.sh --check [TARGET...]
# --check is the test command's short pass: a fixed random seed, a fixed
# number of inputs per target (at most 90 s each) and a fresh corpus, so that
# it explores much the same inputs on every machine (written files carry the
# time and a random ID) and passes or fails with the code rather than by
# chance. New faults are searched for by the long, random runs.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then
    check=1
    seconds=90
else
    seconds=${1:-600}
fi
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(open save); fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQUIRN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

seeds=build-fuzz/seeds
rm -rf "$seeds"
python3 fuzz/make-seeds.py "$seeds"
mkdir -p build-fuzz/findings

# A small quarantine keeps MuPDF's many reallocations cheap; huge requests
# fail as they do without the sanitizer (MuPDF then reports an error).
export ASAN_OPTIONS=allocator_may_return_null=1:max_malloc_fill_size=0:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rc=0
declare -A checkRuns=([open]=2500 [save]=800)
for t in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$t
    bounds=(-max_total_time="$seconds")
    if [ $check -eq 1 ]; then
        corpus=build-fuzz/check-corpus/$t
        rm -rf "$corpus"
        bounds+=(-seed=1 -runs="${checkRuns[$t]}")
        echo "fuzz_$t: ${checkRuns[$t]} inputs, seed 1"
    else
        echo "fuzz_$t: ${seconds} s"
    fi
    mkdir -p "$corpus"
    log=build-fuzz/fuzz-$t.log
    if ! build-fuzz/fuzz/fuzz_"$t" "${bounds[@]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix=build-fuzz/findings/"$t"- "$corpus" "$seeds" \
        >"$log" 2>&1; then
        rc=1
        echo "fuzz_$t FOUND A FAULT (input in build-fuzz/findings/):"
        grep -E "ERROR|SUMMARY|FINDING|Test unit written" "$log" | head -20
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/fuzz_$t /"
done
exit $rc
