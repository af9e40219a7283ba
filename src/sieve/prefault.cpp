// Asking the kernel for the pages of memory about to be written, all at once.
// SPDX-License-Identifier: BSD-2-Clause
#include "prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void prefault_for_writing([[maybe_unused]] void* start, [[maybe_unused]] std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages only, so that nothing outside the range is touched.
    auto* const bytes = static_cast<std::uint8_t*>(start);
    const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(bytes) % page) % page;
    if (length > skip) {
        const std::size_t whole = (length - skip) / page * page;
        if (whole != 0) {
            madvise(bytes + skip, whole, MADV_POPULATE_WRITE);
        }
    }
#endif
}
