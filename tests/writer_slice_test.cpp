// The writers' slice: asked for and given back without touching the thread's policy, nice or flags.
// SPDX-License-Identifier: BSD-2-Clause
#include "writer_slice.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace {

// The kernel's struct sched_attr, first form, read here on its own.
struct attributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

constexpr std::uint64_t RESET_ON_FORK = 1;

bool read_own(attributes& own) {
    own = {};
    return syscall(SYS_sched_getattr, 0, &own, sizeof own, 0) == 0;
}

bool write_own(attributes own) {
    own.size = sizeof own;
    return syscall(SYS_sched_setattr, 0, &own, 0) == 0;
}

struct slice_case {
    const char* name;
    std::uint32_t policy;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t flags;
    std::uint64_t runtime;
};

// Each case on a thread of its own, so that the test's threads keep theirs.
void run_on_thread(const slice_case& c) {
    std::thread([&c] {
        attributes set{};
        set.policy = c.policy;
        set.nice = c.nice;
        set.priority = c.priority;
        set.flags = c.flags;
        set.runtime = c.runtime;
        if (!write_own(set)) {
            return;  // a policy the scheduler refuses here (real-time, unprivileged) is not tried
        }
        attributes before{};
        ASSERT_TRUE(read_own(before)) << c.name;
        const bool asks = c.policy == SCHED_OTHER || c.policy == SCHED_BATCH;
        // Kernels before 6.12 report no slice, and keep their own.
        const bool slices = before.runtime != 0;

        const slice_before asked = ask_for_slice(WRITER_SLICE_NS);
        EXPECT_EQ(asked.asked, asks) << c.name;
        attributes during{};
        ASSERT_TRUE(read_own(during)) << c.name;
        EXPECT_EQ(during.policy, before.policy) << c.name;
        EXPECT_EQ(during.nice, before.nice) << c.name;
        EXPECT_EQ(during.priority, before.priority) << c.name;
        EXPECT_EQ(during.flags & RESET_ON_FORK, before.flags & RESET_ON_FORK) << c.name;
        if (asks && slices) {
            EXPECT_EQ(during.runtime, WRITER_SLICE_NS) << c.name;
            // The writers started afterwards run on the slice asked for.
            std::uint64_t inherited = 0;
            std::thread([&inherited] {
                attributes own{};
                inherited = read_own(own) ? own.runtime : 0;
            }).join();
            EXPECT_EQ(inherited, c.flags & RESET_ON_FORK ? before.runtime : WRITER_SLICE_NS) << c.name;
        } else {
            EXPECT_EQ(during.runtime, before.runtime) << c.name;
        }

        give_back_slice(asked);
        attributes after{};
        ASSERT_TRUE(read_own(after)) << c.name;
        EXPECT_EQ(after.runtime, before.runtime) << c.name;
        EXPECT_EQ(after.policy, before.policy) << c.name;
        EXPECT_EQ(after.nice, before.nice) << c.name;
    }).join();
}

TEST(WriterSlice, KeepsPolicyNiceAndFlags) {
    attributes probe{};
    if (!read_own(probe)) {
        GTEST_SKIP() << "no sched_getattr here";
    }
    const slice_case cases[] = {
        {"normal", SCHED_OTHER, probe.nice, 0, 0, 0},
        {"normal, a slice of its own", SCHED_OTHER, probe.nice, 0, 0, 5'000'000},
        {"batch, nice 7", SCHED_BATCH, 7, 0, 0, 0},
        {"idle", SCHED_IDLE, probe.nice, 0, 0, 0},
        {"normal, reset on fork", SCHED_OTHER, probe.nice, 0, RESET_ON_FORK, 0},
        {"real-time", SCHED_FIFO, 0, 1, 0, 0},
    };
    for (const slice_case& c : cases) {
        run_on_thread(c);
    }
}

}  // namespace
