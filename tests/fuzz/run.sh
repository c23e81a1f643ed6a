#!/usr/bin/env bash
# Builds the fuzz targets with clang under the address and undefined-
# behaviour sanitizers, in a build folder of their own, and runs each one
# for SECONDS (default 10), starting from the seeds in tests/fuzz/seeds/.
# New inputs are kept in tests/fuzz/corpus-<target>/ (ignored by git),
# crashes in the build folder's artifacts/. Exits non-zero on a finding.
#
#   tests/fuzz/run.sh 30
#   TESSEL_FUZZ_BUILD_DIR=/tmp/fz tests/fuzz/run.sh 300
set -euo pipefail
seconds=${1:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TESSEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSEL_BUILD_FUZZ=ON -DTESSEL_SANITIZE=ON \
  -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_TOOLS=OFF -DTESSEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_text_file fuzz_well fuzz_las

mkdir -p "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in text_file well las; do
  corpus=$here/corpus-$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$corpus" "$here/seeds/$target"
done
