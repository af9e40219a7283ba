// The CPUs the process may run on, from its affinity mask and its CPU quota.
// SPDX-License-Identifier: BSD-2-Clause
#include "cpus.h"

#include <algorithm>

#include "cpu_quota.h"

unsigned usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return 1;
    }
    const auto allowed = static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
    // Read once a run: its files take tens of microseconds to read, and a
    // run asks for its CPUs a few times (design.md, "State").
    static const unsigned quota = quota_cpus();
    return quota != 0 ? std::min(allowed, quota) : allowed;
}

bool cpus_but_this_one(cpu_set_t& cpus) {
    const int own = sched_getcpu();
    if (own < 0 || own >= CPU_SETSIZE || sched_getaffinity(0, sizeof cpus, &cpus) != 0 || !CPU_ISSET(own, &cpus)) {
        return false;
    }
    CPU_CLR(own, &cpus);
    return CPU_COUNT(&cpus) > 0;
}
