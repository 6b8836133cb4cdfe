#!/usr/bin/env bash
# bench/dos_line.sh BENCH_BUILD CORPUS_FILE
#
# One line for the benchmark's output: the size of the DOS build's
# ZORBEK.EXE, and its pack and unpack time in DOSBox for the first MiB of
# CORPUS_FILE (see bench/dos_line.cpp, which BENCH_BUILD holds as dos-line).
# The DOS build (Release) is made in BENCH_BUILD-dos.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/cross_line.sh" "$@"
dosbuild=$build-dos
need_tools dos dosbox g++
cross_build "$dosbuild" toolchain-dos.cmake zorbek dos_runner

# The runs and their timing: bench/dos_line.cpp, through the test support's
# DOSBox backend.
"$build/bench/dos-line" dosbox "$dosbuild/tools/dos/RUNNER.EXE" "$dosbuild/src/ZORBEK.EXE" "$input"
