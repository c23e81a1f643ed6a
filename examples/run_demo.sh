#!/usr/bin/env bash
# Predicts the sonic (DT) of well L07-05 from well L07-04 with the tessel
# tool, then measures how well L07-04 covers L07-05. First installs what
# the machine lacks (scripts/install-deps), then builds the tool when
# needed (the release preset, into build/release of the repository, the
# folder scripts/check also uses).
#
#   examples/run_demo.sh [OUTPUT_FOLDER]      default: out/demo
#   TESSEL_BUILD_DIR=...                      another build folder than build/release
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSEL_BUILD_DIR:-$root/build/release}"
out="${1:-$root/out/demo}"
data="$root/examples/data"

"$root/scripts/install-deps"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset release -B "$build" >/dev/null)
fi
cmake --build "$build" --target tessel
tessel="$build/tools/tessel"

mkdir -p "$out"
echo "== tessel predict: DT of L07-05 from GR, RHOB, NPHI of L07-04"
"$tessel" predict --train "$data/L07-04.las" --test "$data/L07-05.las" \
  --target DT --inputs GR,RHOB,NPHI --sigma 0.1 \
  --out "$out/L07-05_predicted.las" --plot "$out/L07-05_predicted.svg"
echo
echo "== tessel density: coverage of L07-05 by L07-04"
"$tessel" density --base "$data/L07-04.las" --probe "$data/L07-05.las" \
  --inputs GR,RHOB,NPHI --sigma 0.1 \
  --out "$out/L07-05_coverage.las" --plot "$out/L07-05_coverage.svg"
echo
echo "Outputs in $out:"
ls -1 "$out"
