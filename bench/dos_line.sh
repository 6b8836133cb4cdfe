#!/usr/bin/env bash
# bench/dos_line.sh BENCH_BUILD CORPUS_FILE
#
# One line for the benchmark's output: the size of the DOS build's
# ZORBEK.EXE, and its pack and unpack time in DOSBox for the first MiB of
# CORPUS_FILE (see bench/dos_line.cpp, which BENCH_BUILD holds as dos-line).
# The DOS build (Release) is made in BENCH_BUILD-dos.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
input=$2
dosbuild=$build-dos

for tool in dosbox g++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "dos: not measured: $tool is missing (scripts/install-test-deps.sh installs it)"
    exit 0
  fi
done

cmake -S "$root" -B "$dosbuild" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-dos.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZORBEK_BUILD_TESTS=OFF >"$dosbuild.log" 2>&1 &&
  cmake --build "$dosbuild" --target zorbek dos_runner -j "$(nproc)" >>"$dosbuild.log" 2>&1 ||
  { cat "$dosbuild.log" >&2; exit 1; }
rm -f "$dosbuild.log"

# The runs and their timing: bench/dos_line.cpp, through the test support's
# DOSBox backend.
"$build/bench/dos-line" dosbox "$dosbuild/tools/dos/RUNNER.EXE" "$dosbuild/src/ZORBEK.EXE" "$input"
