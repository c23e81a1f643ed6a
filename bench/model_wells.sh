#!/usr/bin/env bash
# The trend model on the wells beside scikit-learn (bench/model_wells.py):
# installs python3-sklearn from Debian's packages when it is missing,
# builds tessel_model_wells in the bench build and prints the tables for
# bench/RESULTS.md.
#   bench/model_wells.sh [THREADS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSEL_BENCH_BUILD:-$root/build/bench}"
"$root/scripts/install-deps"
if [ ! -e /usr/lib/python3/dist-packages/sklearn/__init__.py ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y python3-sklearn
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get install -y python3-sklearn
  else
    echo "model_wells.sh: install python3-sklearn (apt-get) first" >&2
    exit 1
  fi
fi
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target tessel_model_wells
/usr/bin/python3 "$root/bench/model_wells.py" "$build" "${1:-1}"
