// The CPU quota read from folders of made-up cgroup files: v1 and v2, nested, unlimited, fractional, missing.
// SPDX-License-Identifier: BSD-2-Clause
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using made_up_files = std::vector<std::pair<std::string, std::string>>;

// In a mountinfo line the fourth field is the part of the hierarchy that is mounted, the fifth is
// where, and the file system type follows the lone dash.
const std::string V2_MOUNT = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// Version 1 can mount controllers apart and names them in the last field. The name cpuset begins
// with cpu too, so only a whole name between commas may match.
const std::string V1_MOUNTS =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";

// Paths are written as on a real system and land below the scratch folder. In cpus, 0 means that
// no quota was found.
struct quota_case {
    const char* name;
    made_up_files files;
    unsigned cpus;
};

// Writes each file under a fresh folder, reads the quota there, removes the folder.
unsigned quota_among(const made_up_files& files) {
    // mkdtemp writes the name it chose over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char folder[] = "/tmp/sieve-cgroup-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        // The 0 returned next is also the answer for no quota, so without this a case that expects
        // 0 would pass.
        ADD_FAILURE() << "no scratch folder";
        return 0;
    }
    for (const auto& [path, text] : files) {
        // Joined as text because the path begins with a slash: the path operator / would drop the
        // folder and point at the real system's file.
        const std::filesystem::path file = std::string(folder) + path;
        std::filesystem::create_directories(file.parent_path());
        // The unnamed stream closes at the end of the statement, so the text is in the file before
        // the quota is read.
        std::ofstream(file) << text;
    }
    const unsigned cpus = quota_cpus(folder);
    std::filesystem::remove_all(folder);
    return cpus;
}

// A quota is the allowance divided by its period, rounded up: 150000 / 100000 gives 2 and 25000 /
// 100000 gives 1. The least of the nested ones counts: 800000 / 200000 is 4, 250000 / 50000 is 5
// and 700000 / 100000 is 7, so the answer is 4, though 250000 is the smallest allowance. Where the
// mount's root is the cgroup itself, as with /docker/x, the files lie right at the mount point, in
// whose name \040 stands for a space. A cgroup outside the mounted part gets 0, even with a limit
// at the mount point.
TEST(CpuQuota, ComesFromTheCgroupAndThoseAboveIt) {
    const quota_case cases[] = {
        {"v2, two CPUs",
         {{"/proc/self/cgroup", "0::/user.slice/job\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/user.slice/job/cpu.max", "200000 100000\n"}},
         2},
        {"v2, a fraction rounded up",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
         2},
        {"v2, less than one CPU",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/job/cpu.max", "25000 100000\n"}},
         1},
        {"v2, unlimited",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
         0},
        {"v2, unlimited below a parent's limit",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
         3},
        {"v2, the least of nested limits, periods apart",
         {{"/proc/self/cgroup", "0::/a/b/c\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/a/b/c/cpu.max", "800000 200000\n"},
          {"/sys/fs/cgroup/a/b/cpu.max", "250000 50000\n"},
          {"/sys/fs/cgroup/a/cpu.max", "700000 100000\n"}},
         4},
        {"v2, the cgroup's own namespace, mounted at its root",
         {{"/proc/self/cgroup", "0::/\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
         4},
        {"v1, cpu with cpuacct",
         {{"/proc/self/cgroup", "5:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n0::/\n"},
          {"/proc/self/mountinfo", V1_MOUNTS},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "200000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, unlimited",
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/x\n"},
          {"/proc/self/mountinfo", V1_MOUNTS},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "-1\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, the container's own cgroup mounted, a limit above it too",
         {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/x\n"},
          {"/proc/self/mountinfo",
           "37 36 0:33 /docker/x /sys/fs/cgroup/cpu\\040acct rw - cgroup cgroup rw,cpuacct,cpu\n"},
          {"/sys/fs/cgroup/cpu acct/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu acct/cpu.cfs_period_us", "100000\n"}},
         3},
        {"a cgroup outside the part of the hierarchy mounted",
         {{"/proc/self/cgroup", "0::/elsewhere\n"},
          {"/proc/self/mountinfo", "30 23 0:26 /mine /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
         0},
        {"no cgroup file", {{"/proc/self/mountinfo", V2_MOUNT}, {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
        {"no hierarchy mounted",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", V1_MOUNTS},
          {"/sys/fs/cgroup/job/cpu.max", "100000 100000\n"}},
         0},
        {"no limit file", {{"/proc/self/cgroup", "0::/job\n"}, {"/proc/self/mountinfo", V2_MOUNT}}, 0},
        {"a limit file that is not numbers",
         {{"/proc/self/cgroup", "0::/job\n"},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/sys/fs/cgroup/job/cpu.max", "two CPUs\n"}},
         0},
    };
    for (const quota_case& c : cases) {
        EXPECT_EQ(quota_among(c.files), c.cpus) << c.name;
    }
}

}  // namespace
