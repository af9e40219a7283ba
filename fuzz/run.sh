#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the fuzz targets with clang and runs each for a fixed time from the
# seed corpus, as many side by side as there are CPUs; any finding fails the
# run. Usage: fuzz/run.sh [seconds per target] [targets at a time]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
at_once=${2:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
work=$(mktemp -d)
keep_work=no
trap '[ "$keep_work" = yes ] || rm -rf "$work"' EXIT

# One target's run; its log and its status are left in the scratch folder.
fuzz_target() {
  local target=$1
  # New inputs go to a scratch copy; the checked-in seeds stay as they are.
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  local status=0
  build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

targets=(fuzz_number_text fuzz_area_dialogue fuzz_sieve_pass fuzz_threaded_listing)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true
  done
  echo "$target: ${seconds} s"
  fuzz_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  if [ "$(cat "$work/$target.status")" != 0 ]; then
    tail -n 40 "$work/$target.log"
    echo "$target: finding; the input that caused it is kept under $work" >&2
    failed=1
  else
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$work/$target.log" || true)"
  fi
done
if [ "$failed" -ne 0 ]; then
  keep_work=yes
  exit 1
fi
