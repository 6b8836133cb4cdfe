#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# their own build folder and runs each one for a bounded time, all at once,
# on a copy of its seed corpus in a temporary folder, so the repository is
# left as it was. Any finding (a crash, a failed check, a sanitizer report, a
# leak, a timeout, running out of memory) fails the run; the inputs that
# caused it are kept under the build folder's findings/ and printed.
#
# Usage: scripts/run-fuzzers.sh [SECONDS]
#   SECONDS   time per target (default 60; or FUZZ_SECONDS)
#   FUZZ_BUILD_DIR   build folder (default build/fuzzers)
# Needs cmake, clang and libclang-rt-14-dev (scripts/install-test-deps.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD_DIR:-$root/build/fuzzers}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(explode roundtrip search arguments)

# Per-target options. The explode and round-trip inputs are allowed to be
# larger than libFuzzer's default so that streams span several reads.
declare -A options=(
    [explode]="-max_len=16384"
    [roundtrip]="-max_len=8192"
    [search]="-max_len=4096"
    [arguments]="-max_len=256 -dict=$root/fuzz/arguments.dict"
)

fail() { printf 'run-fuzzers: %s\n' "$*" >&2; exit 1; }

echo "run-fuzzers: building the fuzz targets in $build"
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORBEK_BUILD_FUZZERS=ON -DZORBEK_SANITIZE=address,undefined -DZORBEK_BUILD_TESTS=OFF \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail "configure failed"; }
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzzer}" >"$build/build.log" 2>&1 \
    || { cat "$build/build.log"; fail "build failed"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zorbek-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR=$work/tmp # the arguments target makes its scratch tree here
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings=$build/findings
rm -rf "$findings"

echo "run-fuzzers: running ${targets[*]} for ${seconds}s each"
declare -A pids
for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
    cp "$root/fuzz/corpus/$t"/* "$work/$t/corpus/"
    # shellcheck disable=SC2086 # the options are words
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" ${options[$t]} \
        "$work/$t/corpus" >"$work/$t/log" 2>&1 &
    pids[$t]=$!
done

failed=0
summary=()
for t in "${targets[@]}"; do
    status=0
    wait "${pids[$t]}" || status=$?
    log=$work/$t/log
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    seeds=$(find "$root/fuzz/corpus/$t" -type f | wc -l)
    corpus=$(find "$work/$t/corpus" -type f | wc -l)
    found=$(find "$work/$t/artifacts" -type f | wc -l)
    verdict=ok
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        verdict="FINDING (exit status $status)"
        failed=1
        mkdir -p "$findings/$t"
        cp "$work/$t/artifacts"/* "$findings/$t/" 2>/dev/null || true
        cp "$log" "$findings/$t/log"
        echo "==== $t: the last lines of its log"
        tail -n 60 "$log"
        for f in "$findings/$t"/*; do
            [ "$(basename "$f")" = log ] && continue
            echo "==== $t: input $(basename "$f") ($(stat -c %s "$f") bytes)"
            od -A d -t x1 "$f" | head -n 20
        done
    fi
    summary+=("$(printf '%-10s %10s executions  corpus %3d -> %5d  %s' \
        "$t" "${executions:-?}" "$seeds" "$corpus" "$verdict")")
done

echo "run-fuzzers: summary (${seconds}s per target)"
printf '  %s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    fail "findings kept in $findings"
fi
echo "run-fuzzers: no findings"
