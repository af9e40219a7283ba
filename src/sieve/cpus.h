// The CPUs the process may run on, for the pass's and the listing's threads.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <sched.h>

// How many CPUs this process may use: those its affinity mask allows, no
// more than its CPU quota gives (cpu_quota.h); at least 1.
unsigned usable_cpus();

// Sets `cpus` to those this process may run on but the calling thread's
// present one, and says whether that leaves any: false, too, where the system
// cannot say which CPU that is, or it is not among them.
bool cpus_but_this_one(cpu_set_t& cpus);
