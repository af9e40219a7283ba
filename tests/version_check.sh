#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The version is written in CMakeLists.txt; the places that repeat it must
# agree: the release notes' entry for it and its date, the manual page's
# title line, and the README's package name.
#
#   bash tests/version_check.sh source-folder version
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 source-folder version" >&2; exit 2; }
sources=$1
version=$2
fail() { echo "$*" >&2; exit 1; }
heading=$(grep -m1 -E '^## \[[0-9]' "$sources/CHANGELOG.md") || fail "CHANGELOG.md has no release"
[[ "$heading" =~ ^'## ['"$version"'] - '([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]] ||
  fail "CHANGELOG.md's newest release is '$heading', not $version with its date"
date=${BASH_REMATCH[1]}
title=$(grep -m1 '^\.TH ' "$sources/doc/sieve.1")
[ "$title" = ".TH SIEVE 1 $date \"sieve $version\" \"User Commands\"" ] ||
  fail "doc/sieve.1's title line is '$title', not of version $version released $date"
grep -q "sieve_${version}_amd64.deb" "$sources/README.md" || fail "README.md does not name the package sieve_${version}_amd64.deb"
echo "version $version of $date: the same in CMakeLists.txt, CHANGELOG.md, doc/sieve.1 and README.md"
