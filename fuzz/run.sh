#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a fixed time from the
# seed corpus; any finding fails the run. Usage: fuzz/run.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fuzz_number_text fuzz_area_dialogue fuzz_sieve_pass; do
  # New inputs go to a scratch copy; the checked-in seeds stay as they are.
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  echo "$target: ${seconds} s"
  if ! build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "$target: finding; the input that caused it is kept under $work" >&2
    trap - EXIT
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$work/$target.log" || true
done
