#!/usr/bin/env bash
# bench/windows_line.sh BENCH_BUILD CORPUS_FILE
#
# One line for the benchmark's output: the size of the Windows build's
# zorbek.exe, and its pack and unpack time for CORPUS_FILE under Wine next to
# the Linux build's zorbek (BENCH_BUILD/src/zorbek), both measured here, in
# this run. The Windows build is cross-built (Release) in BENCH_BUILD-windows.
# Times are the median of five whole runs; Wine's are with a running
# wineserver, so they include Wine's process start but not its first boot.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/cross_line.sh" "$@"
winbuild=$build-windows
rounds=5
need_tools windows x86_64-w64-mingw32-g++-posix wine wineserver
cross_build "$winbuild" toolchain-mingw-w64.cmake zorbek

prefix=$winbuild/wine-prefix
sh "$root/scripts/wine-prefix.sh" "$prefix" start
trap 'sh "$root/scripts/wine-prefix.sh" "$prefix" stop' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; sh "$root/scripts/wine-prefix.sh" "$prefix" stop' EXIT
cp "$input" "$scratch/IN"
cp "$build/src/zorbek" "$scratch/zorbek"
cp "$winbuild/src/zorbek.exe" "$scratch/ZORBEK.EXE"

# Median wall time in seconds of $rounds runs of "$@" in the scratch
# directory, each after removing the file it writes ($1).
median() {
  local out=$1
  shift
  local times=()
  for ((i = 0; i < rounds; i++)); do
    rm -f "$scratch/$out"
    local start end
    start=$(date +%s%N)
    (cd "$scratch" && "$@" >/dev/null)
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((rounds / 2 + 1))p" |
    awk '{ printf "%.3f", $1 / 1e9 }'
}

lin_pack=$(median LPKG ./zorbek INFILE=IN OUTFILE=LPKG)
rm -f "$scratch/LPKG"
(cd "$scratch" && ./zorbek INFILE=IN OUTFILE=LPKG >/dev/null)
lin_unpack=$(median LOUT ./LPKG INFILE=IN OUTFILE=LOUT)
win_pack=$(median WPKG.EXE wine ZORBEK.EXE INFILE=IN OUTFILE=WPKG.EXE)
rm -f "$scratch/WPKG.EXE"
(cd "$scratch" && wine ZORBEK.EXE INFILE=IN OUTFILE=WPKG.EXE >/dev/null)
win_unpack=$(median WOUT wine WPKG.EXE INFILE=IN OUTFILE=WOUT)
cmp -s "$scratch/LOUT" "$input" && cmp -s "$scratch/WOUT" "$input" ||
  { echo "windows: round trip FAILED" >&2; exit 1; }

exe_size=$(stat -c %s "$scratch/ZORBEK.EXE")
lin_size=$(stat -c %s "$scratch/zorbek")
printf 'windows: zorbek.exe %d bytes (Linux zorbek %d); %s (%d bytes): pack %s s under Wine, %s s on Linux; unpack %s s under Wine, %s s on Linux (median of %d runs)\n' \
  "$exe_size" "$lin_size" "$(basename "$input")" "$(stat -c %s "$input")" \
  "$win_pack" "$lin_pack" "$win_unpack" "$lin_unpack" "$rounds"
