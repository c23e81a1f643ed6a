#!/usr/bin/env bash
# Builds the benchmarks in Release (the bench preset), runs them pinned to
# one core and prints the table of library-to-reference ratios.
#   bench/run.sh                          all benchmarks, full sizes
#   bench/run.sh --benchmark_filter=grnn  extra arguments go to the binary
# TESSEL_BENCH_BUILD picks the build folder (default build/bench);
# TESSEL_BENCH_ROWS and TESSEL_BENCH_LOAD_ROWS shrink the inputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BENCH_BUILD:-$root/build/bench}"

"$root/scripts/install-deps"
# A folder configured with another generator before the presets used
# Ninja cannot be configured again with Ninja: let it start afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target tessel_bench

out="$build/bench/results.json"
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c 0)
"${pin[@]}" "$build/bench/tessel_bench" --benchmark_out="$out" --benchmark_out_format=json "$@"

echo
echo "$(date +%Y-%m-%d), $(lscpu | grep 'Model name' | sed 's/  */ /g')"
python3 "$root/bench/table.py" "$out"
echo
/usr/bin/python3 "$root/bench/sparse_lu_scipy.py" table "$out"
echo
/usr/bin/python3 "$root/bench/krylov_scipy.py" table "$out"
