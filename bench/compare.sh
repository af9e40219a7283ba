#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times whole runs of sieve beside Debian's primesieve, alternating the two, and
# prints the median wall time of each and their ratio, on every core, on one,
# and on 1, 2, 4, ... of them; then sieve beside its floors on 2, 4 and every
# CPU, idle, busy and shared; then under a two-CPU quota. Usage:
# bench/compare.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}

# Debian's primesieve and time, installed where they are missing and this
# runs as root; otherwise it stops: no figure is printed for a command that
# cannot run.
missing=()
command -v primesieve >/dev/null || missing+=(primesieve)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/compare.sh needs ${missing[*]}: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq && apt-get install -y -qq "${missing[@]}"
fi
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
sieve=build/bench/src/sieve

# Wall time of one run of a shell command, in seconds. The clock is bash's
# own, and the command runs in a subshell that execs it: calling date(1) and
# sh(1) around each run cost milliseconds here, as much as a whole run with the
# default limit. Where on_cpus names CPUs, the subshell takes them before it
# execs, so that every process of a pipeline runs on them alone.
# Where in_cgroup names a cgroup's process list, the subshell joins it, and
# so every process of the pipeline too.
export LC_ALL=C  # a decimal point in $EPOCHREALTIME
on_cpus=""
in_cgroup=""
wall() {
  local start end
  start=$EPOCHREALTIME
  (
    if [ -n "$on_cpus" ]; then taskset -pc "$on_cpus" "$BASHPID" >/dev/null; fi
    if [ -n "$in_cgroup" ]; then echo "$BASHPID" >"$in_cgroup"; fi
    eval "exec $1"
  ) >/dev/null 2>&1 || {
    local status=$?
    # The program's own status is 1; 126 and 127 mean it never ran.
    if [ "$status" -ge 126 ] && [ "$status" -le 127 ]; then
      echo "bench/compare.sh: '$1' could not run (status $status)" >&2
      kill -TERM $$
    fi
  }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# compare NAME OURS THEIRS [LIMIT]: runs both commands alternately, prints the medians and ours / theirs.
compare() {
  local ours=() theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$(wall "$2")")
    theirs+=("$(wall "$3")")
  done
  local a b
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-58s sieve %.3f s  peer %.3f s  ratio %.2f%s\n' "$1" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "${4:+ (at most $4)}"
}

cpus=$(nproc)
compare "count to 2147483647, every core" "$sieve 2147483647 </dev/null" "primesieve 2147483647 -c" 1.2
compare "count to 2147483647, one core" "taskset -c 0 $sieve 2147483647 </dev/null" \
  "taskset -c 0 primesieve 2147483647 -t1 -c" 1.25
compare "count to 14000000" "$sieve </dev/null" "primesieve 14000000 -c" 1.2
compare "list the primes below 100000000" "printf '0 100000000\n0 0\n' | $sieve 100000000" \
  "primesieve 100000000 -t1 -p" 0.3

# Thread scaling: sieve on the first N CPUs (it runs a thread on each CPU it
# may use) against primesieve with N threads on the same CPUs.
for n in 1 2 4 8 16 32 64; do
  [ "$n" -le "$cpus" ] || break
  compare "count to 2147483647, $n threads" "taskset -c 0-$((n - 1)) $sieve 2147483647 </dev/null" \
    "taskset -c 0-$((n - 1)) primesieve 2147483647 -t$n -c" 1.0
done

# Beside floors that are not primesieve, in each state of the machine: idle,
# where a CPU with nothing to run halts and takes a while to wake; busy,
# with a `nice -n 19` loop on every CPU, so that none halts and every thread
# of the run takes a CPU from a loop; and shared, with a loop of the same
# priority on every CPU, as a build or a second job would be, which each
# thread of the run shares its CPU with. The floors: the full listing against a
# bare writer of the same bytes, the best of 16, 32 and 64 KiB writes
# (bench/bare_writer.cpp); the pass against its 52,548 progress lines written
# alone, each its own write(2), and written while the other CPUs write a
# table of the same size in fresh memory, as the pass must.
busy_loops=()
start_busy_loops() {  # NICENESS
  for ((cpu = 0; cpu < $(nproc --all); cpu++)); do
    taskset -c "$cpu" nice -n "$1" bash -c 'while :; do :; done' &
    busy_loops+=($!)
  done
}
stop_busy_loops() {
  [ ${#busy_loops[@]} -eq 0 ] || kill "${busy_loops[@]}" 2>/dev/null || true
  busy_loops=()
}
trap stop_busy_loops EXIT
trap 'exit 1' TERM

# best_bare: the bare writer into `| cat` at the least median of its three
# write sizes, alternating with nothing else; echoes that command, which takes
# the count of progress lines to write as one more argument.
best_bare() {
  local best="" best_time=""
  for size in 16384 32768 65536; do
    local times=()
    for _ in $(seq "$runs"); do
      times+=("$(wall "build/bench/bench/bare_writer 1098710164 $size </dev/null | cat >/dev/null")")
    done
    local m
    m=$(printf '%s\n' "${times[@]}" | median)
    if [ -z "$best" ] || awk -v a="$m" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then
      best="build/bench/bench/bare_writer 1098710164 $size"
      best_time=$m
    fi
  done
  echo "$best"
}

# floors STATE CPUS: sieve beside its floors on the first CPUS CPUs. On fewer
# than every CPU only the listing into a pipe is held to a bound: there the
# pass is its sieving, and below three CPUs the listing is one thread's. The
# pass and then a bare writer, into one `cat`, is what a listing that cost
# nothing to make would take after the pass.
floors() {
  local state="$1, $2 CPUs" bare bare_pipe all=""
  local listing="printf '0 2147483647\n0 0\n' | $sieve 2147483647"
  if [ "$2" -eq "$cpus" ]; then all=1; else on_cpus=0-$(($2 - 1)); fi
  bare=$(best_bare)
  bare_pipe="$bare </dev/null | cat >/dev/null"
  compare "$state: the full listing to /dev/null / bare pipe" "$listing >/dev/null" "$bare_pipe" "${all:+0.5}"
  compare "$state: the full listing into a pipe / bare pipe" "$listing | cat >/dev/null" "$bare_pipe" 1.10
  compare "$state: the same / the pass, then a bare pipe" "$listing | cat >/dev/null" \
    "cat <(printf '0 0\n' | $sieve 2147483647; exec $bare 0 </dev/null) >/dev/null"
  compare "$state: count to 2147483647 / its lines alone" "$sieve 2147483647 </dev/null >/dev/null" \
    "build/bench/bench/lines_alone >/dev/null" "${all:+1.12}"
  compare "$state: count to 2147483647 / lines beside a table" "$sieve 2147483647 </dev/null >/dev/null" \
    "build/bench/bench/lines_alone 105097565 2147483647 >/dev/null" "${all:+1.25}"
  compare "$state: the same at a pipe" "$sieve 2147483647 </dev/null | cat >/dev/null" \
    "build/bench/bench/lines_alone | cat >/dev/null" "${all:+1.12}"
  on_cpus=""
}
# Where the listing changes its threads: on two CPUs it is one thread's, on
# four or more three writers' into a pipe and every CPU's to /dev/null.
floor_cpus=()
for n in 2 4; do
  [ "$n" -ge "$cpus" ] || floor_cpus+=("$n")
done
floor_cpus+=("$cpus")
for n in "${floor_cpus[@]}"; do floors idle "$n"; done
start_busy_loops 19
for n in "${floor_cpus[@]}"; do floors busy "$n"; done
stop_busy_loops
start_busy_loops 0
for n in "${floor_cpus[@]}"; do floors shared "$n"; done
stop_busy_loops

# Under a quota of two CPUs' time, as `docker run --cpus=2` sets, with every
# CPU in the affinity mask: each run beside the same run on two CPUs of
# affinity. The quota's cgroup is made where this machine lets it be, in
# cgroup v2 or v1's cpu hierarchy; elsewhere the figures are left out.
quota_cgroup=""
make_quota_cgroup() {
  local v2=/sys/fs/cgroup v1=/sys/fs/cgroup/cpu
  if grep -qw cpu "$v2/cgroup.controllers" 2>/dev/null && echo +cpu >"$v2/cgroup.subtree_control" 2>/dev/null &&
    mkdir -p "$v2/sieve-bench" 2>/dev/null && echo "200000 100000" >"$v2/sieve-bench/cpu.max" 2>/dev/null; then
    quota_cgroup=$v2/sieve-bench
    in_cgroup=$quota_cgroup/cgroup.procs
  elif [ -w "$v1" ] && mkdir -p "$v1/sieve-bench" 2>/dev/null &&
    echo 100000 >"$v1/sieve-bench/cpu.cfs_period_us" && echo 200000 >"$v1/sieve-bench/cpu.cfs_quota_us"; then
    quota_cgroup=$v1/sieve-bench
    in_cgroup=$quota_cgroup/tasks
  fi
}
make_quota_cgroup
if [ -n "$quota_cgroup" ]; then
  quota_line() {  # NAME COMMAND: under the quota / on two CPUs of affinity
    local quota=() two=()
    for _ in $(seq "$runs"); do
      in_cgroup=$in_quota
      quota+=("$(wall "$2")")
      in_cgroup=""
      on_cpus=0-1
      two+=("$(wall "$2")")
      on_cpus=""
    done
    local a b
    a=$(printf '%s\n' "${quota[@]}" | median)
    b=$(printf '%s\n' "${two[@]}" | median)
    printf '%-58s quota %.3f s  2 CPUs %.3f s  ratio %.2f (at most 1.10)\n' "$1" "$a" "$b" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
  }
  in_quota=$in_cgroup
  listing="printf '0 2147483647\n0 0\n' | $sieve 2147483647"
  quota_line "two-CPU quota: count to 2147483647" "$sieve 2147483647 </dev/null >/dev/null"
  quota_line "two-CPU quota: the full listing to /dev/null" "$listing >/dev/null"
  quota_line "two-CPU quota: the full listing into a pipe" "$listing | cat >/dev/null"
  in_cgroup=""
  rmdir "$quota_cgroup" 2>/dev/null || true
else
  echo "two-CPU quota: no cgroup can be made here (no write access): its figures are left out"
fi

# The plain pass against the fast one on one thread, inside one process each, by Google Benchmark.
build/bench/bench/sieve_bench --benchmark_filter='/200000000' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median/ { gsub(/"/, "", $1); t[$1] = $3 }
           END { printf "%-58s plain %.0f ms  fast %.0f ms  plain / fast %.1f (at least 20)\n",
                 "fill the table to 200000000, one thread", t["plain_pass/200000000_median"],
                 t["fast_pass_one_thread/200000000_median"],
                 t["plain_pass/200000000_median"] / t["fast_pass_one_thread/200000000_median"] }'

# Peak resident memory against the table's (limit >> 4) + 1 bytes, every core.
peak_kb=$({ /usr/bin/time -f %M "$sieve" 2147483647 </dev/null >/dev/null || true; } 2>&1 | tail -n 1)
table_kb=$(( ((2147483647 >> 4) + 1) / 1024 ))
printf '%-58s %d KiB, table %d KiB, over the table %d KiB (at most 8192)\n' \
  "peak resident at 2147483647" "$peak_kb" "$table_kb" "$((peak_kb - table_kb))"
