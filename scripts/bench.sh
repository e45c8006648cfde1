#!/usr/bin/env bash
# Runs every benchmark executable of a build folder, then prints one summary table of the
# figures they report against their references (scripts/benchsummary.py; the counters it
# reads are described in bench/CMakeLists.txt). Extra arguments go to every benchmark, for
# example --benchmark_filter=Cast. Pin the run to a few processors on a shared machine:
#   taskset -c 2-5 scripts/bench.sh build
set -euo pipefail
build=${1:-build}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_counters_tabular=true --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" || status=1
done
python3 "$(dirname "$0")/benchsummary.py" "$out"/*.json
exit $status
