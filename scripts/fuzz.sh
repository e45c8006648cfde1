#!/usr/bin/env bash
# Runs every libFuzzer target of a build folder for a bounded time. A target's seed
# folders (relative to tests/data) are listed in fuzz/<name>.seeds.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
testdata="$root/tests/data"
status=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  corpus="$build/fuzz/corpus_$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -f "$root/fuzz/$name.seeds" ]; then
    while read -r dir; do
      [ -n "$dir" ] && [ "${dir#\#}" = "$dir" ] && [ -d "$testdata/$dir" ] && seeds+=("$testdata/$dir")
    done < "$root/fuzz/$name.seeds"
  fi
  echo "== fuzz $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=1048576 -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 "$corpus" "${seeds[@]}" || status=1
done
exit $status
