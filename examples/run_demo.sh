#!/usr/bin/env bash
# Chooses the kernel width for the sonic (DT) by cross-validation on well
# L07-04, predicts DT of well L07-05 from L07-04 with that width, then
# measures how well L07-04 covers L07-05, all with the tessel tool. First installs what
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
echo "== tessel sigma: the kernel width for DT from GR, RHOB, NPHI, by cross-validation on L07-04"
"$tessel" sigma --train "$data/L07-04.las" --target DT --inputs GR,RHOB,NPHI \
  --plot "$out/L07-04_sigma.svg"
echo
echo "== tessel predict: DT of L07-05 from GR, RHOB, NPHI of L07-04, the width chosen alike"
"$tessel" predict --train "$data/L07-04.las" --test "$data/L07-05.las" \
  --target DT --inputs GR,RHOB,NPHI --sigma auto \
  --out "$out/L07-05_predicted.las" --plot "$out/L07-05_predicted.svg"
echo
echo "== tessel density: coverage of L07-05 by L07-04"
"$tessel" density --base "$data/L07-04.las" --probe "$data/L07-05.las" \
  --inputs GR,RHOB,NPHI --sigma 0.1 \
  --out "$out/L07-05_coverage.las" --plot "$out/L07-05_coverage.svg"
echo
echo "Outputs in $out:"
ls -1 "$out"
