#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the Debian package from a release build, and checks it as a user of
# it would meet it: lintian finds no error, warning or pedantic fault, it
# holds the release notes, it installs, `sieve` and `man sieve` work from it,
# and removing it leaves none of its files behind. Then that it is
# reproducible: a second build, from a copy of the same sources in another
# folder, made later and with another umask, gives the same bytes, and
# SOURCE_DATE_EPOCH dates it where it is set. Needs root, for dpkg.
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
version=$(sed -n 's/^SIEVE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
version_epoch=$(sed -n 's/^SIEVE_VERSION_EPOCH:INTERNAL=//p' "$build/CMakeCache.txt")
release=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
distribution=unstable
[ "$version" = "$release" ] || distribution=UNRELEASED
package="$build/sieve_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "no $package" >&2; exit 1; }
dpkg-deb --contents "$package"
# Errors, warnings and pedantic tags fail; notes are shown.
status=0
tags=$(lintian --fail-on error,warning,pedantic --display-info --pedantic "$package" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$tags" || true
[ "$status" -eq 0 ] || { echo "lintian reports errors, warnings or pedantic tags" >&2; exit 1; }
notes=$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/doc/sieve/changelog.gz | gzip -dc)
[[ "$notes" == "sieve ($version) $distribution; urgency=medium"* ]] ||
  { echo "the package's changelog.gz does not begin with the release notes of $version:" >&2; echo "$notes" >&2; exit 1; }

files=$(mktemp)
copy=$(mktemp -d /tmp/sieve-second-copy-XXXXXX)
trap 'rm -rf "$files" "$copy"; dpkg -r sieve >/dev/null 2>&1 || true' EXIT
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

# The second build: the sources the first was made from, committed or not,
# without the tests, whose build does not change the program.
sources=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
git -C "$sources" ls-files -z --cached --others --exclude-standard | (cd "$sources" && tar --null -T - -c) |
  tar -x -C "$copy"
# Without git's history, the copy says its version as a source archive does.
printf '%s\n%s\n' "$version" "$version_epoch" >"$copy/VERSION"
sleep 1  # so that "now" is not the first build's second
(
  cd "$copy"
  umask 002
  cmake --preset release -DSIEVE_TESTS=OFF >/dev/null
  cd build/release
  cpack -G DEB >/dev/null
) || { echo "the second build failed" >&2; exit 1; }
second="$copy/build/release/$(basename "$package")"
cmp "$package" "$second" || { echo "two builds of the same sources give packages with different bytes" >&2; exit 1; }
(cd "$copy/build/release" && SOURCE_DATE_EPOCH=1700000000 cpack -G DEB >/dev/null)
dates=$( (ar tv "$second" | awk '{ print $4, $5, $7 }'; dpkg-deb --fsys-tarfile "$second" | tar -tv --utc |
  awk '{ print $4, $5 }') | sort -u)
[ "$dates" = $'2023-11-14 22:13
Nov 14 2023' ] || { echo "SOURCE_DATE_EPOCH is not every date in the package: $dates" >&2; exit 1; }
echo "the package is reproducible: the same bytes from a second build, dated by SOURCE_DATE_EPOCH where it is set"
