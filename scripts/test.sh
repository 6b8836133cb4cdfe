#!/usr/bin/env bash
# Builds everything and runs every test: installs what the tests need (the
# build tools and the four independent implode peers), builds the Windows
# and the DOS programs with their own tests, then runs the whole suite twice,
# once plainly (with the sweep in which every system call of a run fails in
# turn, and with zorbek.exe under Wine and ZORBEK.EXE in DOSBox) and once
# under AddressSanitizer and UBSan, then the fuzzers for a bounded time, then
# an install into a temporary prefix, then the Debian packages: made,
# linted, installed, used and purged.
# A failed, skipped or missing test fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-test-deps.sh
jobs=$(nproc)

run_suite() { # build dir, cmake options...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DZORBEK_WERROR=ON -DZORBEK_BUILD_TESTS=ON "$@"
    cmake --build "$dir" -j "$jobs"
    local log="$dir/ctest.log"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error 2>&1 | tee "$log"
    if grep -Eq '\*\*\*Skipped|Not Run|Disabled' "$log"; then
        echo "test.sh: tests were skipped or not run in $dir" >&2
        return 1
    fi
}

# The Windows build, cross-built with mingw-w64, and its tests under Wine come
# first, and the DOS build with the checks of its link: the release suite then
# runs zorbek.exe beside the Linux build, and the DOS programs in DOSBox. It
# also builds the benchmark, which is never run here, so that it keeps building.
run_suite build/test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
run_suite build/test-dos -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake
run_suite build/test-release -DCMAKE_BUILD_TYPE=Release -DZORBEK_WINDOWS_BUILD="$PWD/build/test-windows" \
    -DZORBEK_DOS_BUILD="$PWD/build/test-dos" -DZORBEK_BUILD_BENCH=ON
run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEK_SANITIZE=address,undefined
bash scripts/run-fuzzers.sh 60
bash scripts/check-install.sh
bash scripts/check-deb.sh
echo "test.sh: all tests passed"
