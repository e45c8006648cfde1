#!/usr/bin/env bash
# Runs every benchmark executable of a build folder. Each reports its figures beside a
# reference measured in the same run.
set -euo pipefail
build=${1:-build}
status=0
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || status=1
done
exit $status
