// The CPUs a process's CPU quota (its cgroup's cpu.max, or cpu.cfs_quota_us over cpu.cfs_period_us) gives it.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The quota of the CPU time this process may use, as whole CPUs, rounded up:
// the least of the limits of its cgroup and of each cgroup above it, cgroup
// v2's `cpu.max` or v1's `cpu.cfs_quota_us` over `cpu.cfs_period_us`, the
// cgroup found through /proc/self/cgroup and /proc/self/mountinfo. 0 where
// there is no quota: no limit, or files missing or unreadable. `root` is put
// before every path read, "" for the system's own (a test's folder of
// made-up files otherwise).
unsigned quota_cpus(const char* root = "");
