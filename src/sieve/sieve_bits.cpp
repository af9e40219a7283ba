// Making and releasing the odd-number table, with the silent back-off on refused memory.
#include "sieve_bits.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void* sieve_heap_allocate(std::size_t size) {
    // calloc hands large blocks over as fresh zero pages, so the table is not
    // written twice before the sieve fills it.
    void* block = std::calloc(size, 1);
    // Backing a large table with 2 MiB pages saves the kernel tens of thousands
    // of page faults as the sieve first touches it. Only a hint: where huge
    // pages are not to be had, nothing changes.
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
    if (block != nullptr && size >= 2 * HUGE_PAGE) {
        // The whole huge pages inside the block, found by address and taken
        // as offsets into it.
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t skip = ((address + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - address;
        const std::uintptr_t end = ((address + size) & ~(HUGE_PAGE - 1)) - address;
        if (end > skip) {
            madvise(static_cast<char*>(block) + skip, end - skip, MADV_HUGEPAGE);
        }
    }
    return block;
}

namespace {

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

sieve_bits sieve_bits_create(std::uint32_t requested_limit, sieve_allocator allocate) {
    std::uint32_t limit = requested_limit;
    do {
        const std::size_t byte_count = sieve_bytes_for_limit(limit);
        if (void* block = allocate(byte_count)) {
            return {static_cast<std::uint8_t*>(block), byte_count, limit};
        }
    } while (lower_limit(limit));
    return {nullptr, 0, 0};
}

void sieve_bits_release(sieve_bits& table) {
    std::free(table.bytes);
    table.bytes = nullptr;
    table.byte_count = 0;
}
