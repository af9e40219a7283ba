#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The source archive as a user gets it, as `make distcheck` checks one: made
# by the build's `dist` target twice, the same bytes; its checksum checked; it
# holds exactly the commit's files and VERSION; unpacked into a folder that
# nothing may write to but the build folder the README's commands make (a
# read-only bind mount where this runs as root, whom permissions do not stop);
# built, run and tested there with the README's own commands; installed into
# a staged prefix, run from there, and uninstalled, with nothing left; and
# the unpacked tree the same as the archive afterwards.
#
#   bash tests/dist_check.sh build/release [jobs]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 configured-build-folder [jobs]" >&2; exit 2; }
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
repo=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "$*" >&2; exit 1; }
readme_command() {
  local line
  line=$(grep -m1 -F "    $1" "$repo/README.md") || fail "README.md has no command '$1'"
  echo "${line#    }"
}

scratch=$(mktemp -d)
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted/build" "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
  chmod -R u+w "$scratch" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

rm -f "$build"/sieve-*.tar.gz "$build"/sieve-*.tar.gz.sha256
cmake --build "$build" --target dist >/dev/null
archives=("$build"/sieve-*.tar.gz)
[ ${#archives[@]} -eq 1 ] || fail "the dist target made ${#archives[@]} archives"
archive=${archives[0]}
name=$(basename "$archive" .tar.gz)
(cd "$build" && sha256sum --quiet -c "$name.tar.gz.sha256") || fail "the archive's checksum does not hold"
first=$(sha256sum <"$archive")
sleep 1  # so that "now" is not the first archive's second
cmake --build "$build" --target dist >/dev/null
[ "$(sha256sum <"$archive")" = "$first" ] || fail "two archives of the same commit differ"

held=$(tar -tzf "$archive" | grep -v '/$' | sed "s|^$name/||" | sort)
tracked=$( (git -C "$repo" ls-files; echo VERSION) | sort)
[ "$held" = "$tracked" ] || fail "the archive does not hold exactly the commit's files: $(diff <(echo "$tracked") <(echo "$held"))"

tar -xzf "$archive" -C "$scratch"
tree="$scratch/$name"
mkdir "$tree/build"
if [ "$(id -u)" -eq 0 ]; then
  mount --bind "$tree" "$tree" && mounted=$tree
  mount -o remount,bind,ro "$tree"
  mkdir -p "$scratch/build" && mount --bind "$scratch/build" "$tree/build"
else
  chmod -R a-w "$tree" && chmod u+w "$tree/build"
fi
touch "$tree/written" 2>/dev/null && fail "the unpacked tree can be written to"

echo "== the README's build and run, then its test command, in the unpacked archive"
(
  cd "$tree"
  export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
  # A compiler cache, where one is used, takes paths relative to the tree, as
  # it takes them relative to a clone.
  export CCACHE_BASEDIR=$tree
  out=$(eval "$(readme_command 'cmake --preset release &&')" <<<'1 1' 2>&1) || true
  [[ $out == *'Searching prime numbers to : 14000000'*'End   of Area (exit = 1): ' ]] ||
    fail "the README's build and run did not run the program: ${out: -400}"
  CTEST_PARALLEL_LEVEL=$jobs eval "$(readme_command 'cmake --workflow --preset release')" >"$scratch/tests.log" 2>&1 ||
    { tail -40 "$scratch/tests.log"; fail "the README's test command failed in the unpacked archive"; }
  grep -q 'version_agrees .*Passed' "$scratch/tests.log" || fail "no version_agrees in the tests"
  stage="$scratch/stage"
  cmake --install build/release --prefix "$stage/usr/local" >/dev/null
  [[ $("$stage/usr/local/bin/sieve" 100 </dev/null || true) == *' 25 prime numbers found in '* ]] ||
    fail "the staged install's program did not count"
  cmake --build build/release --target uninstall >/dev/null 2>&1
  [ ! -e "$stage" ] || fail "the uninstall left $(find "$stage")"
)
if [ -n "$mounted" ]; then
  umount "$tree/build" "$tree"
  mounted=""
fi
rm -rf "$tree/build" 2>/dev/null || { chmod u+w "$tree" && rm -rf "$tree/build"; }
(cd "$scratch" && tar -dzf "$archive" >/dev/null) || fail "the build changed the unpacked tree"
echo "$name.tar.gz: the same bytes twice, its checksum, the commit's files, built, tested, installed and removed read-only"
