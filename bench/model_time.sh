#!/usr/bin/env bash
# Wall time of `tessel predict --sigma auto` with the trend model (trend and
# width chosen together) beside another build's `--sigma auto` (the GRNN
# alone, e.g. a build of the commit before the trend model), on the splits
# of bench/model_wells.py, each run 3 times, the fastest kept.
#   bench/model_time.sh NEW_TESSEL OLD_TESSEL [THREADS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
new="$1"; old="$2"; threads="${3:-1}"
d="$root/examples/data"
best() {  # fastest of 3 runs of "$@", in seconds
  local b=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
echo "| split | inputs | trend model auto s | GRNN alone --sigma auto s | ratio |"
echo "|---|---|---:|---:|---:|"
for ins in GR,RHOB,NPHI GR,NPHI; do
  while IFS='|' read -r label train test extra; do
    # shellcheck disable=SC2206
    args=(predict --train "$d/$train.las" --test "$d/$test.las" --target DT --inputs "$ins"
          --sigma auto --threads "$threads" -q $extra)
    a=$(best "$new" "${args[@]}")
    b=$(best "$old" "${args[@]}")
    printf '| %s | %s | %.3f | %.3f | %.2f |\n' "$label" "$ins" "$a" "$b" "$(echo "$a / $b" | bc -l)"
  done <<'CASES'
L07-04 -> L07-05|L07-04|L07-05|
L07-05 -> L07-04|L07-05|L07-04|
L07-04 deeper -> shallower|L07-04|L07-04|--train-depth 3928.55: --test-depth :3928.5
L07-05 deeper -> shallower|L07-05|L07-05|--train-depth 3681.5: --test-depth :3681.49
CASES
done
