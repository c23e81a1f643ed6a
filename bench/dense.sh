#!/usr/bin/env bash
# The dense factorizations, splines and GRNN/density kernels on each
# instruction-set path, beside their peers, in one run pinned to one core;
# prints the table of bench/RESULTS.md ("Dense kernels and paths").
#   bench/dense.sh [BUILD]     BUILD: a Release build folder with the
#                              benchmarks (default build/release)
# Installs OpenBLAS (serial) when missing; the benchmark loads it and
# Debian's reference LAPACK side by side by path, so the system's choice of
# LAPACK (update-alternatives) is left as it was.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
openblas=/usr/lib/x86_64-linux-gnu/openblas-serial/libopenblas.so.0

"$root/scripts/install-deps"
if [ ! -e "$openblas" ]; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo -n)
  # Installing OpenBLAS makes it the system's LAPACK; put back what was
  # chosen before.
  before=$(update-alternatives --query liblapack.so.3-x86_64-linux-gnu 2>/dev/null |
           sed -n 's/^Value: //p')
  blas_before=$(update-alternatives --query libblas.so.3-x86_64-linux-gnu 2>/dev/null |
                sed -n 's/^Value: //p')
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends libopenblas0-serial >/dev/null
  [ -n "$before" ] && "${as_root[@]}" update-alternatives --set \
    liblapack.so.3-x86_64-linux-gnu "$before" >/dev/null
  [ -n "$blas_before" ] && "${as_root[@]}" update-alternatives --set \
    libblas.so.3-x86_64-linux-gnu "$blas_before" >/dev/null
fi
cmake --build "$build" --target tessel_dense_bench tessel_bench >/dev/null

pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "${TESSEL_BENCH_CORE:-0}")
out="$build/bench"
# Repetitions of the library and of its reference take turns, so a load
# that comes and goes on a shared machine falls on both alike.
kernels='^kernels-.*(library|reference)'
for isa in avx512 avx2; do
  filter='.'
  [ "$isa" = avx2 ] && filter='^(dense/(lu|qr|sterf)|dense/svd/.*/tessel|kernel-isa)'
  TESSEL_ISA=$isa "${pin[@]}" "$out/tessel_dense_bench" --benchmark_filter="$filter" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/dense-$isa.json" --benchmark_out_format=json >/dev/null
  TESSEL_ISA=$isa "${pin[@]}" "$out/tessel_bench" --benchmark_filter="$kernels|^spline" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/kernels-$isa.json" --benchmark_out_format=json >/dev/null
done
echo "$(date +%Y-%m-%d), $(lscpu | grep 'Model name' | sed 's/  */ /g')"
python3 "$root/bench/dense_table.py" "$out"
