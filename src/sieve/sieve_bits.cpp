// Making and releasing the odd-number table, with the silent back-off on refused memory.
// SPDX-License-Identifier: BSD-2-Clause
#include "sieve_bits.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "prefault.h"

namespace {

// What a table of `size` bytes takes in whole pages, as mmap hands them out.
std::size_t mapped_size(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

// The next limit to try after `limit` was refused: 10,000 lower while that
// stays at or above 0, then 0 itself once; false when 0 was refused too.
bool lower_limit(std::uint32_t& limit) {
    if (limit >= LIMIT_BACKOFF_STEP) {
        limit -= LIMIT_BACKOFF_STEP;
        return true;
    }
    if (limit != 0) {
        limit = 0;
        return true;
    }
    return false;
}

}  // namespace

void* sieve_heap_allocate(std::size_t size) {
    // Fresh anonymous pages come zeroed, so the table is not written twice
    // before the sieve fills it. A large table starts on a 2 MiB boundary and
    // is backed by 2 MiB pages where the kernel has them (only a hint): that
    // saves tens of thousands of page faults as the sieve first touches it,
    // and lets each thread of the pass fault in whole pages of its own.
    const std::size_t length = mapped_size(size);
    const std::size_t slack = length >= 2 * HUGE_PAGE ? HUGE_PAGE : 0;
    void* mapped = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED && slack != 0) {
        // Where the room to align it is missing, the table is worth more
        // than its alignment.
        mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : mapped;
    }
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    if (slack == 0) {
        return mapped;
    }
    // Keep the aligned part; give back the pages before and after it.
    auto* const start = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t skip = ((address + HUGE_PAGE - 1) & ~(std::uintptr_t{HUGE_PAGE} - 1)) - address;
    if (skip != 0) {
        munmap(start, skip);
    }
    if (slack - skip != 0) {
        munmap(start + skip + length, slack - skip);
    }
    madvise(start + skip, length, MADV_HUGEPAGE);
    return start + skip;
}

sieve_bits sieve_bits_create(std::uint32_t requested_limit, sieve_allocator allocate) {
    std::uint32_t limit = requested_limit;
    do {
        const std::size_t byte_count = sieve_bytes_for_limit(limit);
        if (void* memory = allocate(byte_count)) {
            return {static_cast<std::uint8_t*>(memory), byte_count, limit};
        }
    } while (lower_limit(limit));
    return {nullptr, 0, 0};
}

void sieve_bits_release(sieve_bits& table) {
    if (table.bytes != nullptr) {
        munmap(table.bytes, mapped_size(table.byte_count));
    }
    table.bytes = nullptr;
    table.byte_count = 0;
}
