#!/usr/bin/env bash
# Builds the Python module in Release (the bench preset's folder) and runs
# its benchmark pinned to one core: tessel.predict beside the C++ call and
# beside numpy, printed as a Markdown table.
#   python/bench/run.sh [ROWS] [ROUNDS]      (defaults 20000 and 5)
# TESSEL_BENCH_BUILD picks the build folder (default build/bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${TESSEL_BENCH_BUILD:-$root/build/bench}"

"$root/scripts/install-deps"
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
(cd "$root" && cmake --preset bench -B "$build" -DTESSEL_BUILD_PYTHON=ON >/dev/null)
cmake --build "$build" --target tessel_python tessel_python_reference

pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c 0)
# numpy's OpenBLAS gets this machine's own kernel and one thread, as the
# library has one core.
echo "$(date +%Y-%m-%d), $(lscpu | grep 'Model name' | sed 's/  */ /g')"
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 \
  PYTHONPATH="$build/python/module" "${pin[@]}" \
  /usr/bin/python3 "$root/python/bench/bench_predict.py" "$@"
