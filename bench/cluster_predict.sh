#!/usr/bin/env bash
# Builds the tool and the Python module (Release, the release preset's
# folder unless TESSEL_BENCH_BUILD names another) and runs
# bench/cluster_predict.py: tessel.distributed.predict on 1, 2, 4, 8 and 14
# worker processes beside the tool's threads, printed as a Markdown table.
#   bench/cluster_predict.sh [--rows N] [--test N] [--workers 1,2,...] [--tool-threads 1,14]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BENCH_BUILD:-$root/build/release}"

"$root/scripts/install-deps"
[ -f "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" --target tessel tessel_python
echo "$(lscpu | grep 'Model name' | sed 's/  */ /g')"
PYTHONPATH="$build/python/module" /usr/bin/python3 "$root/bench/cluster_predict.py" \
  "$build/tools/tessel" "$@"
