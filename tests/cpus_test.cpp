// The CPUs the process may use, against what the kernel shows of its affinity, on all CPUs and on fewer, within its
// quota. SPDX-License-Identifier: BSD-2-Clause
#include "cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cpu_quota.h"

namespace {

// How many CPUs /proc/self/status lists as allowed ("0-3,8,10-11").
unsigned allowed_cpus_shown() {
    std::ifstream status("/proc/self/status");
    const std::string key = "Cpus_allowed_list:";
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(key)) {
            continue;
        }
        std::istringstream ranges(line.substr(key.size()));
        unsigned count = 0;
        for (std::string range; std::getline(ranges, range, ',');) {
            const std::size_t dash = range.find('-');
            const unsigned long first = std::stoul(range);
            const unsigned long last = dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
            count += static_cast<unsigned>(last - first + 1);
        }
        return count;
    }
    return 0;
}

// What the process may use, of `allowed` CPUs: no more than its quota.
unsigned within_quota(unsigned allowed) {
    const unsigned quota = quota_cpus();
    return quota != 0 && quota < allowed ? quota : allowed;
}

// On the CPUs the test was given, and on the first one and two of them.
TEST(Cpus, CountsTheAffinityMask) {
    cpu_set_t given;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    EXPECT_EQ(usable_cpus(), within_quota(allowed_cpus_shown()));
    for (const int fewer : {1, 2}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < fewer; ++cpu) {
            if (CPU_ISSET(cpu, &given)) {
                CPU_SET(cpu, &some);
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(allowed_cpus_shown(), static_cast<unsigned>(CPU_COUNT(&some)));
        EXPECT_EQ(usable_cpus(), within_quota(allowed_cpus_shown())) << fewer;
        cpu_set_t but_this_one;
        EXPECT_EQ(cpus_but_this_one(but_this_one), CPU_COUNT(&some) > 1) << fewer;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);
}

}  // namespace
