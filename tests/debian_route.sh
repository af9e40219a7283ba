#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The README's route as a new user meets it, in a fresh minbase root of a
# Debian release, made with debootstrap from the mirror this machine's apt
# sources name (kept for a week, and a fresh copy unpacked each run): the
# README's own commands, run as a user whose umask is 002 (trixie's login
# umask), from its package list to the uninstall, which must take away the
# ~/.local the install made, the build with the release's g++ printing no warning; then lintian
# on the package, the whole suite with the release's clang, warnings as
# errors, that release's clang-format over the tree and its clang-tidy over
# the program. What is cloned is this repository's committed HEAD. Needs
# root.
#
#   bash tests/debian_route.sh trixie|bookworm|forky [jobs]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 suite [jobs]" >&2; exit 2; }
suite=$1
jobs=${2:-$(nproc)}
repo=$(cd "$(dirname "$0")/.." && pwd)

# The README's command that begins with `start`, as the README writes it.
readme_command() {
  local line
  line=$(grep -m1 -F "    $1" "$repo/README.md") || { echo "README.md has no command '$1'" >&2; exit 1; }
  echo "${line#    }"
}

# The first Debian mirror this machine's apt sources name, security updates aside.
mirror=$({
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" { print $2 }'
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -nE 's/^deb (\[[^]]*\] )?([^ ]+).*/\2/p'
} | grep -v security | head -n 1 || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

# The minbase root, made with debootstrap once and kept outside the clone for
# the runs after: each run unpacks a fresh copy of it. One older than a week
# is made anew. apt's downloads are kept there too, so that a run installs
# from the mirror without fetching what the last run fetched.
cache=${SIEVE_CI_CACHE:-/var/cache/sieve-ci}
base="$cache/$suite-minbase.tar"
archives="$cache/$suite-archives"
mkdir -p "$cache" "$archives/partial"
root=$(mktemp -d "/tmp/sieve-$suite-XXXXXX")
chmod 755 "$root"  # the new system's /
cleanup() {
  for mount in var/cache/apt/archives dev/pts dev proc; do
    umount "$root/$mount" 2>/dev/null || umount -l "$root/$mount" 2>/dev/null || true
  done
  # Never remove the root while anything of this machine's is mounted in it.
  if grep -qF " $root/" /proc/mounts; then
    echo "$root is left: something is still mounted in it" >&2
    return
  fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
# Stopped from outside (CI ends early), it still cleans up.
trap 'exit 143' TERM

if [ ! -s "$base" ] || [ -n "$(find "$base" -mmin +10080)" ]; then
  echo "== a $suite root from $mirror, kept in $cache (at $SECONDS s)"
  made=$(mktemp -d "/tmp/sieve-$suite-base-XXXXXX")
  chmod 755 "$made"  # the new system's /, as the copies unpack it
  # A release newer than this machine's debootstrap (forky, on bookworm) is
  # made by the script of sid, as every testing release is.
  script=/usr/share/debootstrap/scripts/$suite
  [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
  debootstrap --variant=minbase "$suite" "$made" "$mirror" "$script" >"$made.log" 2>&1 ||
    { tail -20 "$made.log" >&2; rm -rf --one-file-system "$made"; exit 1; }
  tar -C "$made" -cf "$base.new" . && mv "$base.new" "$base"
  rm -rf --one-file-system "$made" "$made.log"
fi
echo "== a fresh copy of the $suite root made $(date -r "$base" '+%Y-%m-%d %H:%M') (at $SECONDS s)"
tar -C "$root" -xf "$base"
chmod 755 "$root"
mount --bind "$archives" "$root/var/cache/apt/archives"
# apt fetches as its own user, into the kept folder as into its own.
chown "$(chroot "$root" id -u _apt)" "$archives/partial"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
git clone -q --bare "$repo" "$root/srv/sieve.git"

# What a step prints goes to a log, shown when the step fails.
log=$(mktemp)
trap 'rm -f "$log"; cleanup' EXIT
quietly() {
  "$@" >"$log" 2>&1 && return
  grep -E 'error:|warning:|Failed|FAILED' "$log" | head -n 20 >&2 || true
  tail -n 40 "$log" >&2
  echo "failed: $*" >&2
  exit 1
}

# As root in the new system: what a user's machine has before the README
# (sudo, apt's lists), and a user who answers yes to apt.
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
# A testing release's Release file is valid for a week only, and the mirror
# may be older than that; a stable release's has no such date.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90valid"
in_root apt-get update -qq
in_root apt-get install -y -qq sudo >/dev/null
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"
in_root useradd -m -s /bin/bash user
echo 'user ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/user"
in_root chown -R user: /srv/sieve.git
as_user() { in_root runuser -u user -- env HOME=/home/user USER=user bash -euo pipefail -c "umask 002; cd ~; $1"; }

package=$(readme_command 'sudo dpkg -i')

echo "== the README's route, as a user with umask 002 (at $SECONDS s)"
quietly as_user "
$(readme_command 'sudo apt-get install cmake')
# The source, as the README says to get it: a clone, with git.
sudo apt-get install git
git clone -q /srv/sieve.git sieve && cd sieve
{ $(readme_command 'cmake --preset release &&'); } </dev/null >build.log 2>&1 || true
grep -q 'Start of Area' build.log || { cat build.log; exit 1; }
if grep -q 'warning:' build.log; then grep -B2 -A5 'warning:' build.log; exit 1; fi
listed=\$(printf '0 30\n0 0\n' | build/release/src/sieve 30 || true)
[[ \$listed == *\$': 2\t3\t5\t7\t11\t13\t17\t19\t23\t29\t'* ]] || { echo 'the built program did not list the primes below 30' >&2; exit 1; }
$(readme_command 'cmake --workflow --preset release')
$(readme_command 'sudo apt-get install file dpkg-dev')
$(readme_command '(cd build/release && cpack -G DEB)')
sudo apt-get install man-db  # as the README says where it speaks of man sieve
${package%%#*}
counted=\$(sieve 1000 </dev/null || true)
[[ \$counted == *' 168 prime numbers found in '* ]] || { echo 'the package: no count' >&2; exit 1; }
page=\$(MANPAGER=cat man sieve)
[[ \$page == *'find the primes below a limit'* ]] || { echo 'the package: no manual page' >&2; exit 1; }
dpkg -L sieve >package-files
$(readme_command 'sudo dpkg -r sieve')
while read -r path; do [ -d \"\$path\" ] || [ ! -e \"\$path\" ] || { echo \"left behind: \$path\" >&2; exit 1; }; done <package-files
[ ! -e /usr/share/doc/sieve ] || { echo 'left behind: /usr/share/doc/sieve' >&2; exit 1; }
$(readme_command 'cmake --install build/release --prefix ~/.local')
set +u; . ~/.profile; set -u
[ \"\$(command -v sieve)\" = ~/.local/bin/sieve ] || { echo 'sieve is not found on PATH' >&2; exit 1; }
[ \"\$(man -w sieve)\" = ~/.local/share/man/man1/sieve.1.gz ] || { echo 'man sieve: not the installed page' >&2; exit 1; }
(cd build/release && cpack -G DEB >/dev/null)
$(readme_command 'cmake --build build/release --target uninstall')
# The install made ~/.local: the uninstall takes it away.
[ ! -e ~/.local ] || { echo \"left behind: \$(find ~/.local)\" >&2; exit 1; }
"

echo "== lintian on the package made with umask 002 (at $SECONDS s)"
in_root apt-get install -y -qq lintian >/dev/null
built=$(cd "$root/home/user/sieve" && echo ${package#sudo dpkg -i })
status=0
tags=$(in_root lintian --fail-on error,warning,pedantic --display-info --pedantic "/home/user/sieve/$built" 2>&1) ||
  status=$?
grep -v 'running with root privileges' <<<"$tags" || true
[ "$status" -eq 0 ] || { echo "lintian finds errors, warnings or pedantic tags" >&2; exit 1; }

# clang-tidy reads the program's files here; bookworm's, on the machine that
# runs this, reads the tests, benchmarks and fuzz targets as well, which take
# nine tenths of its time. SIEVE_ROUTE_TIDY_ALL=1 has this release's read
# the tests and fuzz targets too, as for a release newer than CI's.
tidy_files=/src/
[ -z "${SIEVE_ROUTE_TIDY_ALL:-}" ] || tidy_files='/(src|tests)/'
echo "== the whole suite with $suite's clang (warnings are errors); its clang-format, and its clang-tidy over $tidy_files (at $SECONDS s)"
in_root apt-get install -y -qq clang clang-format clang-tidy >/dev/null
quietly as_user "
cd sieve
cmake --preset clang >/dev/null && cmake --build --preset clang -j $jobs >/dev/null && ctest --preset clang -j $jobs
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
run-clang-tidy -j $jobs -quiet -p build/release -extra-arg=-Wno-unknown-warning-option '$tidy_files' >tidy.log 2>&1 ||
  { cat tidy.log; exit 1; }
$([ -z "${SIEVE_ROUTE_TIDY_ALL:-}" ] || echo "cmake --preset fuzz >/dev/null && run-clang-tidy -j $jobs -quiet -p build/fuzz '/fuzz/' >tidy.log 2>&1 ||
  { cat tidy.log; exit 1; }")
"
in_root apt-get autoclean -qq  # the kept downloads: only what the mirror still has
echo "== $suite: the README's route, the package, and the checks all pass (at $SECONDS s)"
