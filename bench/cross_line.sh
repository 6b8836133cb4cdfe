# The start that the lines of the cross builds share (windows_line.sh,
# dos_line.sh), sourced with their arguments BENCH_BUILD CORPUS_FILE: sets
# root (the top of the source tree), build and input, and defines two helpers.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
input=$2

# need_tools LINE TOOL...: when a TOOL is missing, says that LINE is not
# measured and ends the script with status 0 (a missing tool is no failure of
# the benchmark).
need_tools() {
  local line=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$line: not measured: $tool is missing (scripts/install-test-deps.sh installs it)"
      exit 0
    fi
  done
}

# cross_build DIR TOOLCHAIN TARGET...: configures the Release build of
# cmake/TOOLCHAIN in DIR and builds the TARGETs; shows the log only when a
# step fails, and then ends the script with status 1.
cross_build() {
  local dir=$1 toolchain=$2
  shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DZORBEK_BUILD_TESTS=OFF >"$dir.log" 2>&1 &&
    cmake --build "$dir" --target "$@" -j "$(nproc)" >>"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  rm -f "$dir.log"
}
