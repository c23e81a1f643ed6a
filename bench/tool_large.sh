#!/usr/bin/env bash
# Peak memory and time of `tessel info` and `tessel predict --test` on a
# large synthetic LAS, measured with /usr/bin/time -v, and how soon Ctrl-C
# ends a run that is reading it; several binaries in the same run compare
# before and after.
#   bench/tool_large.sh ROWS TESSEL_BINARY...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rows="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_well.py" "$work/big.las" "$rows" 3
/usr/bin/python3 "$root/bench/make_well.py" "$work/train.las" 2000 4
echo "large well: $rows rows, $(du -m "$work/big.las" | cut -f1) MB; training well: 2000 rows"
measure() {
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time" || { tail -3 "$work/time"; return; }
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  echo "peak $((kb / 1024)) MB, wall $wall"
}
for tool in "$@"; do
  echo "$tool"
  echo "  info:                 $(measure "$tool" info "$work/big.las")"
  echo "  predict --test --out: $(measure "$tool" predict -q --train "$work/train.las" \
    --test "$work/big.las" --target DT --inputs GR,RHOB,NPHI --sigma 0.1 --out "$work/out.las")"
  rm -f "$work/out.las"
  # Ctrl-C one second into reading the large well: how long until the run
  # has ended.
  "$tool" predict -q --train "$work/big.las" --test "$work/train.las" --target DT \
    --inputs GR,RHOB,NPHI --sigma 0.1 >/dev/null 2>&1 &
  pid=$!
  sleep 1
  start=$(date +%s.%N)
  kill -INT "$pid"
  wait "$pid" || true
  echo "  Ctrl-C while reading:  ended $(echo "$(date +%s.%N) - $start" | bc) s after the signal"
done
