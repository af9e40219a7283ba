#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# A configure with GoogleTest hidden from CMake, as on a machine without
# libgtest-dev: the configure says what is missing, the program alone builds
# and lists the primes with status 1, and the test command fails, saying why
# there are no tests.
#
#   bash tests/no_gtest_check.sh build-folder [jobs]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 build-folder [jobs]" >&2; exit 2; }
build=$1
jobs=${2:-$(nproc)}
sources=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "$*" >&2; exit 1; }
rm -rf "$build"
mkdir -p "$build"
configured=$(cmake -S "$sources" -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)
grep -q 'without its tests (Debian package: libgtest-dev)' <<<"$configured" ||
  { echo "$configured" >&2; fail "the configure did not say that GoogleTest is missing"; }
cmake --build "$build" -j "$jobs" >/dev/null
status=0
listed=$(printf '0 30\n0 0\n' | "$build/src/sieve" 30 | tr '\t' ' ') || status=$?
[ "$status" -eq 1 ] || fail "the program ended with $status, not 1"
[[ "$listed" == *": 2 3 5 7 11 13 17 19 23 29 "* ]] || fail "unexpected listing: $listed"
if said=$(ctest --test-dir "$build" --output-on-failure 2>&1); then
  fail "the test command passed with no tests to run"
fi
grep -q 'GoogleTest was not found' <<<"$said" || { echo "$said" >&2; fail "the test command did not say why"; }
echo "without GoogleTest the program builds and runs, and the test command says why there are no tests"
