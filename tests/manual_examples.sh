#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the commands of the manual page's EXAMPLES as they stand there, with
# the built program first on PATH: each that the page says "prints" something
# must print exactly that, and every other must end with the program's
# status, 1, or with 0, under set -e, and write nothing to standard error. A
# block that starts with the search line is a terminal's screen, not a
# command.
#
#   bash tests/manual_examples.sh doc/sieve.1 build/release/src
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 manual-page program-folder" >&2; exit 2; }
page=$1
export PATH="$(cd "$2" && pwd):$PATH"
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT

# Each .nf ... .fi block of the section into a file of its own, its troff
# escapes undone, and beside it whether the page says "prints" after it.
sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$page" | awk -v dir="$blocks" '
  /^\.nf/ { n++; inside = 1; next }
  /^\.fi/ { inside = 0; next }
  inside && /^\.ta/ { next }
  inside {
    gsub(/\\\(aq/, "\047"); gsub(/\\e/, "\\"); gsub(/\\-/, "-"); gsub(/\\&/, "")
    print > (dir "/" n); next
  }
  /^prints$/ { print n > (dir "/" n ".prints") }
'
count=$(find "$blocks" -type f ! -name '*.prints' | wc -l)
[ "$count" -ge 4 ] || { echo "found $count example blocks in $page" >&2; exit 1; }
ran=0
for ((n = 1; n <= count; n++)); do
  block="$blocks/$n"
  [ -e "$block" ] || continue
  if [ -e "$block.prints" ]; then
    # The block after this one is what it prints.
    expected="$blocks/$((n + 1))"
    actual=$(cd "$blocks" && bash -c "$(cat "$block")" 2>&1 || true)
    if [ "$actual" != "$(cat "$expected")" ]; then
      echo "the example" >&2; cat "$block" >&2
      echo "printed" >&2; echo "$actual" >&2
      echo "where the page says" >&2; cat "$expected" >&2
      exit 1
    fi
    rm -f "$expected"
    ran=$((ran + 1))
  elif ! head -n 1 "$block" | grep -q '^Searching prime numbers'; then
    status=0
    errors=$(cd "$blocks" && bash -e -c "$(cat "$block")" 2>&1 >/dev/null) || status=$?
    if [ "$status" -gt 1 ] || [ -n "$errors" ]; then
      echo "the example ended with $status: $(cat "$block")" >&2; echo "$errors" >&2; exit 1
    fi
    ran=$((ran + 1))
  fi
done
echo "the manual page's $ran examples do what it says"
