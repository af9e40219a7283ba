#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks that another build of the program (for another processor, or run on
# an emulated one) prints the same bytes as this machine's own build, seconds
# masked, and ends with status 1, over a few whole runs.
#
#   bash tests/same_output.sh build/release/src/sieve qemu-aarch64 -L /usr/aarch64-linux-gnu build/arm64/src/sieve
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 reference-program other-command..." >&2; exit 2; }
reference=$1
shift
other=("$@")

# The seconds of the summary are the one figure that may differ.
mask() { sed -E 's/ found in [0-9]+ secs\./ found in N secs./'; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
check() {  # the input (printf %b), then the program's arguments
  local input=$1 status
  shift
  printf '%b' "$input" | "$reference" "$@" | mask >"$scratch/want"
  printf '%b' "$input" | "${other[@]}" "$@" >"$scratch/got"
  status=$?
  if ! mask <"$scratch/got" | cmp -s - "$scratch/want" || [ "$status" -ne 1 ]; then
    echo "differs: sieve $* with input '$input' (status $status)" >&2
    failed=1
  else
    echo "same: sieve $* with input '$input'"
  fi
}

check ''
check '' 2147483647
check '0 2000000\n0 0\n' 2000000
check '5 30\n30 30\n' 100
check '0 100000000\n0 0\n' 100000000
# Areas that start and end inside table words, and cross 10^k.
check '7 8\n1001 1037\n9990 10010\n99999989 100000007\n999999937 1000000009\n0 0\n' 1000000010
exit $failed
