#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs a build into a prefix and removes it again with the build's
# `uninstall` target, as the README says: the files are there, then gone with
# every folder the install made, and the uninstall says what it did and is
# harmless the second time. Into an empty prefix; one with an empty `bin`
# made before; one that holds a file of its own in a folder the install
# shares; and one not there yet, below a folder not there either: the
# uninstall leaves each as it was, the last two folders gone.
#
#   bash tests/install_check.sh build/release
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 build-folder" >&2; exit 2; }
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
# The build's record of where it last installed, as it was before.
record="$build/install_prefix.txt"
[ ! -e "$record" ] || cp "$record" "$scratch/record"
restore() {
  if [ -e "$scratch/record" ]; then cp "$scratch/record" "$record"; else rm -f "$record"; fi
  rm -rf "$scratch"
}
trap restore EXIT
fail() { echo "$*" >&2; exit 1; }

uninstall() { cmake --build "$build" --target uninstall 2>&1; }

for case in empty empty-bin shared new; do
  top="$scratch/$case"
  prefix="$top/prefix"
  mkdir -p "$top"
  case $case in
    empty) mkdir "$prefix" ;;
    empty-bin) mkdir -p "$prefix/bin" ;;
    shared) mkdir -p "$prefix/bin" && echo mine >"$prefix/bin/other" ;;
    new) prefix="$top/made/prefix" ;;
  esac
  before=$(cd "$top" && find . | sort)
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for file in bin/sieve share/man/man1/sieve.1.gz share/doc/sieve/copyright share/doc/sieve/changelog.gz; do
    [ -s "$prefix/$file" ] || fail "$case: the install did not put $file"
  done
  # From another folder: the target finds the prefix without being told.
  said=$(cd "$scratch" && uninstall)
  grep -qx "Removed $prefix/bin/sieve" <<<"$said" || fail "$case: the uninstall did not say it removed the program: $said"
  grep -qx "Removed the empty folder $prefix/share" <<<"$said" || fail "$case: no word of the folder share: $said"
  after=$(cd "$top" && find . | sort)
  [ "$after" = "$before" ] || fail "$case: $top holds $after, not $before as before the install"
  said=$(uninstall)
  grep -qx "Nothing of sieve's was found below $prefix: nothing was removed." <<<"$said" ||
    fail "$case: the second uninstall said: $said"
  [ "$(cd "$top" && find . | sort)" = "$before" ] || fail "$case: the second uninstall changed $top"
done
echo "the install and the uninstall leave each prefix as it was"
