// Asking the scheduler for a writer's slice, and giving it back.
// SPDX-License-Identifier: BSD-2-Clause
#include "writer_slice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The first form of the kernel's struct sched_attr, which every kernel since
// 3.14 reads; a name of its own, as newer C libraries declare theirs.
struct scheduler_attributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;  // for the normal and batch policies, the slice
    std::uint64_t deadline;
    std::uint64_t period;
};

// The one flag a thread of the normal or batch policy reports, and keeps.
constexpr std::uint64_t RESET_ON_FORK = 1;

bool read_attributes(scheduler_attributes& attributes) {
    attributes = {};
    return syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) == 0;
}

bool write_attributes(scheduler_attributes attributes) {
    attributes.size = sizeof attributes;
    attributes.flags &= RESET_ON_FORK;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

// The policies whose threads share the CPUs by their slices; an idle-policy
// thread runs only on a CPU that nothing else wants.
bool shares_by_slices(std::uint32_t policy) { return policy == SCHED_OTHER || policy == SCHED_BATCH; }

}  // namespace

slice_before ask_for_slice(std::uint64_t slice_ns) {
    scheduler_attributes attributes{};
    if (!read_attributes(attributes) || !shares_by_slices(attributes.policy)) {
        return {false, 0};
    }
    const std::uint64_t had = attributes.runtime;
    attributes.runtime = slice_ns;
    return {write_attributes(attributes), had};
}

void give_back_slice(const slice_before& before) {
    // Read again, not kept from the asking: a renice while the writers ran
    // stands.
    scheduler_attributes attributes{};
    if (!before.asked || !read_attributes(attributes) || !shares_by_slices(attributes.policy)) {
        return;
    }
    attributes.runtime = before.slice_ns;
    write_attributes(attributes);
}
