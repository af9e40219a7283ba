#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the Debian package from a release build, and checks it as a user of
# it would meet it: lintian finds no error, it installs, `sieve` and `man
# sieve` work from it, and removing it leaves none of its files behind. Needs
# root, for dpkg.
#
#   bash tests/package_check.sh build/release
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 release-build-folder" >&2; exit 2; }
build=$1
if dpkg -s sieve >/dev/null 2>&1; then
  echo "a package named sieve is installed already: remove it first" >&2
  exit 1
fi
rm -f "$build"/sieve_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package="$build/sieve_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "no $package" >&2; exit 1; }
dpkg-deb --contents "$package"
# Errors and warnings fail; notes and pedantic tags are shown.
status=0
tags=$(lintian --fail-on error,warning --display-info --pedantic "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$tags" || true
[ "$status" -eq 0 ] || { echo "lintian reports errors or warnings" >&2; exit 1; }

files=$(mktemp)
trap 'rm -f "$files"; dpkg -r sieve >/dev/null 2>&1 || true' EXIT
dpkg -i "$package" >/dev/null
dpkg -L sieve >"$files"
counted=$(sieve 1000 </dev/null | tr '\r' '\n' | grep 'prime numbers found' || true)
[[ "$counted" == " 168 prime numbers found in "*" secs." ]] || { echo "sieve from the package: $counted" >&2; exit 1; }
page=$(MANPAGER=cat MANWIDTH=80 man sieve 2>&1 || true)
[[ "$page" == *"find the primes below a limit"* ]] || { echo "man sieve: $page" >&2; exit 1; }
dpkg -r sieve >/dev/null
left=0
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$files"
[ "$left" -eq 0 ]
echo "the package installs, runs, shows its manual page, and leaves nothing behind"
