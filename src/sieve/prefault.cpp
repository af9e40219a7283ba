// Asking the kernel for the pages of memory about to be written, all at once.
#include "prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void prefault_for_writing([[maybe_unused]] void* first, [[maybe_unused]] std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Whole pages only, so that nothing outside the range is touched.
    const auto begin = reinterpret_cast<std::uintptr_t>(first);
    const std::uintptr_t start = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + length) / page * page;
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    }
#endif
}
