#!/usr/bin/env bash
# Checks the model of the sleeping and waking protocol (sleep_wake.pml) with
# Spin, every interleaving of each of its uses: the protocol as built must
# lose no wake-up and write each stretch once, in order; the variant that
# loads the bit before it stores must be caught losing one, and the one that
# takes a stretch's turn in two steps writing one twice, so that the check is
# seen to work.
# Usage: tests/sleep_wake_model.sh   (needs spin and a C compiler)
# SPDX-License-Identifier: BSD-2-Clause
set -euo pipefail
model=$(cd "$(dirname "$0")" && pwd)/sleep_wake.pml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints Spin's verdict on one use of the protocol; its errors in `errors`.
check() {
  rm -f pan pan.* ./*.trail
  spin -a "$@" "$model" >/dev/null
  cc -O2 -w -o pan pan.c
  local report
  report=$(./pan -n -m100000)
  errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' <<<"$report")
  local verdict="errors: $errors"
  grep -q '^pan:1: invalid end state' <<<"$report" && verdict='a thread left asleep'
  grep -q '^pan:1: assertion violated' <<<"$report" && verdict='an assertion fails'
  printf '%-28s %s states, %s\n' "$*" "$(awk '/states, stored/ { print $1 }' <<<"$report")" "$verdict"
}

failed=0
for use in -DGATE -DLISTING -DLENDING -DNEWS; do
  check "$use"
  [ "$errors" = 0 ] || { echo "the protocol loses a wake-up in $use" >&2; failed=1; }
  check "$use" -DLOST_WAKE
  [ "$errors" != 0 ] || { echo "the lost wake-up of $use went unseen: the check itself is broken" >&2; failed=1; }
done
check -DLISTING -DTWO_STEP_TAKE
[ "$errors" != 0 ] || { echo "a stretch taken in two steps went unseen: the check itself is broken" >&2; failed=1; }
exit "$failed"
