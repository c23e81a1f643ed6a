#!/usr/bin/env bash
# Peak memory of `tessel predict` on a large synthetic training well, at one
# thread and at several, measured with /usr/bin/time -v in the same run.
#   bench/tool_memory.sh TESSEL_BINARY [ROWS] [THREADS...]
# The well is written by bench/make_well.py into a scratch folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="$1"
rows="${2:-1000000}"
shift $(( $# >= 2 ? 2 : 1 ))
threads=("$@")
[ ${#threads[@]} -eq 0 ] && threads=(1 15)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_well.py" "$work/train.las" "$rows" 0
/usr/bin/python3 "$root/bench/make_well.py" "$work/test.las" 20000 1
echo "training well: $rows rows, $(du -m "$work/train.las" | cut -f1) MB; test well: 20000 rows"
for t in "${threads[@]}"; do
  /usr/bin/time -v "$tool" predict -q --train "$work/train.las" --test "$work/test.las" \
    --target DT --inputs GR,RHOB,NPHI --sigma 0.05 --threads "$t" >"$work/out" 2>"$work/time"
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  echo "threads $t: peak $((kb / 1024)) MB, wall $wall"
done
