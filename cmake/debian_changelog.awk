# SPDX-License-Identifier: BSD-2-Clause
# Turns the release notes, CHANGELOG.md, into a Debian changelog: an entry a
# release, newest first, its sections as items and their points under them,
# rewrapped to 79 columns. What is not released yet is left out, but in a
# build between releases, whose version `snapshot` is not `release`, the
# newest: there it is the first entry, UNRELEASED, dated `snapshot_epoch`.
#
#   awk -v package=sieve -v maintainer='Name <address>' [-v snapshot=1.0.0+git20261230.abcdef0 \
#       -v release=1.0.0 -v snapshot_epoch=SECONDS] -f debian_changelog.awk CHANGELOG.md
function flush(  words, n, i, line, prefix) {
  if (text == "") return
  n = split(text, words, " ")
  line = first
  prefix = first
  for (i = 1; i <= n; i++) {
    if (line != prefix && length(line) + 1 + length(words[i]) > 79) {
      print line
      line = next_prefix
      prefix = next_prefix
    }
    line = line (line == prefix ? "" : " ") words[i]
  }
  print line
  text = ""
}
function end_entry() {
  flush()
  if (in_entry) printf "\n -- %s  %s\n", maintainer, date
  in_entry = 0
}
function start_entry(version, date_command) {
  date_command | getline date
  close(date_command)
  if (entries++) print ""
  printf "%s (%s) %s; urgency=medium\n\n", package, version, version == snapshot && version != release ? "UNRELEASED" : "unstable"
  in_entry = 1
  in_section = 0
}
BEGIN { between = snapshot != "" && snapshot != release }
# A build between releases: the changes not released yet are its entry.
/^## \[Unreleased\]$/ {
  end_entry()
  if (between) start_entry(snapshot, "date -u -R -d @" snapshot_epoch)
  between = 0
  next
}
/^## \[/ {
  end_entry()
  if ($0 !~ /^## \[[^]]*\] - [0-9]+-[0-9]+-[0-9]+$/) next
  if (between) {
    start_entry(snapshot, "date -u -R -d @" snapshot_epoch)
    print "  * A build between releases."
    end_entry()
    between = 0
  }
  version = $2
  gsub(/[][]/, "", version)
  start_entry(version, "date -u -R -d " $4)
  next
}
!in_entry { next }
/^### / { flush(); print "  * " substr($0, 5) ":"; in_section = 1; next }
/^$/ { flush(); next }
/^- / {
  flush()
  first = in_section ? "    - " : "  * "
  next_prefix = in_section ? "      " : "    "
  text = substr($0, 3)
  next
}
{
  if (text == "") { first = "  * "; next_prefix = "    " }
  line = $0
  sub(/^ +/, "", line)
  text = text (text == "" ? "" : " ") line
}
END { end_entry() }
