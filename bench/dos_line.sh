#!/usr/bin/env bash
# bench/dos_line.sh BENCH_BUILD CORPUS_FILE
#
# One line for the benchmark's output: the size of the DOS build's
# ZORBEK.EXE, and its pack and unpack time in DOSBox for the first MiB of
# CORPUS_FILE. The DOS build (Release) is made in BENCH_BUILD-dos. Each run is
# a DOSBox session of its own, timed here, less a session that runs nothing
# (DOSBox's own start and end); beside that, the time that the emulated
# machine's BIOS clock gave the run (18.2 ticks a second), which depends
# little on the host: DOSBox runs a 386 at a fixed 1,000,000 cycles a
# millisecond, and its clock falls behind the wall's when the host can't keep
# up. Medians of three rounds.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/cross_line.sh" "$@"
dosbuild=$build-dos
rounds=3
need_tools dos dosbox g++
cross_build "$dosbuild" toolchain-dos.cmake zorbek dos_runner

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
head -c 1048576 "$input" >"$scratch/IN"

# One DOSBox session in $scratch/s: RUNNER.EXE runs the lines given as
# arguments in C:\T, which holds copies of the files named in $files. Prints
# the session's wall time in nanoseconds.
files=()
session() {
  local s=$scratch/s
  rm -rf "$s"
  mkdir -p "$s/C/BIN" "$s/C/T" "$s/C/RES"
  cp "$dosbuild/tools/dos/RUNNER.EXE" "$dosbuild/src/ZORBEK.EXE" "$s/C/BIN/"
  local f
  for f in "${files[@]}"; do cp "$scratch/$f" "$s/C/T/"; done
  printf '%s\r\n' "$@" >"$s/C/CASES.TXT"
  printf '%s\n' '[sdl]' 'output=surface' '[dosbox]' 'memsize=16' '[cpu]' 'core=dynamic' 'cputype=386' \
    'cycles=fixed 1000000' '[mixer]' 'nosound=true' '[speaker]' 'pcspeaker=false' '[autoexec]' \
    "mount c \"$s/C\"" 'c:' 'C:\BIN\RUNNER.EXE C:\CASES.TXT C:\RES' 'exit' >"$s/dosbox.conf"
  local start end
  start=$(date +%s%N)
  (cd "$s" && HOME=$s SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 600 dosbox -conf "$s/dosbox.conf" >/dev/null 2>&1) || true
  end=$(date +%s%N)
  [[ -f $s/C/RES/DONE ]] || { echo "dos: DOSBox did not finish the runs" >&2; exit 1; }
  echo $((end - start))
}

# The ticks of run $1 of the last session, which must have ended with status 0.
ticks_of() {
  local type code ticks
  read -r type code ticks <"$scratch/s/C/RES/$1.ST"
  [[ $type == 0 && $code == 0 ]] || { echo "dos: run $1 failed ($type $code)" >&2; exit 1; }
  echo "$ticks"
}

# Each round: a session that runs nothing, one that packs, one that unpacks.
empty=() pack=() unpack=() pack_ticks=() unpack_ticks=()
for ((i = 0; i < rounds; i++)); do
  files=()
  empty+=("$(session)")
  files=(IN)
  pack+=("$(session 'P C:\T C:\BIN\ZORBEK.EXE INFILE=IN OUTFILE=PKG.EXE')")
  pack_ticks+=("$(ticks_of P)")
  cp "$scratch/s/C/T/PKG.EXE" "$scratch/PKG.EXE"
  files=(IN PKG.EXE)
  unpack+=("$(session 'U C:\T C:\T\PKG.EXE INFILE=IN OUTFILE=OUT')")
  unpack_ticks+=("$(ticks_of U)")
  cmp -s "$scratch/s/C/T/OUT" "$scratch/IN" || { echo "dos: round trip FAILED" >&2; exit 1; }
done

median() { printf '%s\n' "$@" | sort -n | sed -n "$((rounds / 2 + 1))p"; }
base=$(median "${empty[@]}")
seconds() { awk -v t="$1" -v b="$base" 'BEGIN { printf "%.2f", (t - b) / 1e9 }'; }
clock() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 18.2065 }'; }

printf 'dos: ZORBEK.EXE %d bytes; %s, first %d bytes: pack %s s, unpack %s s in DOSBox, its own start taken off (by the emulated clock of its 386 at 1,000,000 cycles/ms: %s s, %s s); median of %d runs\n' \
  "$(stat -c %s "$dosbuild/src/ZORBEK.EXE")" "$(basename "$input")" "$(stat -c %s "$scratch/IN")" \
  "$(seconds "$(median "${pack[@]}")")" "$(seconds "$(median "${unpack[@]}")")" \
  "$(clock "$(median "${pack_ticks[@]}")")" "$(clock "$(median "${unpack_ticks[@]}")")" "$rounds"
