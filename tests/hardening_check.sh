#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks that a built program carries the hardening Debian's packages have:
# a position-independent executable, full RELRO with immediate binding, the
# stack protector and _FORTIFY_SOURCE's checked calls.
#
#   bash tests/hardening_check.sh build/release/src/sieve
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 program" >&2; exit 2; }
program=$1
failed=0
expect() {  # what, then a command that succeeds when the program has it
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "has: $what"
  else
    echo "lacks: $what" >&2
    failed=1
  fi
}
header=$(readelf -hW "$program")
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")
expect "a position-independent executable" grep -q 'Position-Independent Executable' <<<"$header"
expect "immediate binding (-z now)" grep -qE 'BIND_NOW|Flags:.* NOW' <<<"$dynamic"
expect "read-only relocations (-z relro)" grep -q GNU_RELRO <<<"$segments"
expect "the stack protector" grep -q __stack_chk_fail <<<"$symbols"
expect "_FORTIFY_SOURCE's checked calls" grep -qE '__[a-z]+_chk' <<<"$symbols"
exit $failed
