// How a pass cuts up its work.
// SPDX-License-Identifier: BSD-2-Clause
#include "pass_plan.h"

#include <algorithm>
#include <bit>

#include "cache_sizes.h"
#include "cpus.h"
#include "sieve_assert.h"
#include "wheel_layout.h"

namespace {

// Used where the system does not tell the cache sizes.
constexpr std::size_t FALLBACK_WINDOW = 32 * KIB;
constexpr std::size_t FALLBACK_SEGMENT = 128 * KIB;

// A chunk never spans more than about a huge page of the table, so that with
// 2 MiB pages each thread faults in pages of its own; and a thread is only
// started for at least 1 MiB of table, below which starting it costs more than
// it saves.
constexpr std::size_t LARGEST_CHUNK = 1024 * KIB;
constexpr std::size_t BYTES_PER_THREAD = 1024 * KIB;
constexpr std::size_t CHUNKS_PER_THREAD = 4;

std::size_t round_down(std::size_t value, std::size_t unit) { return std::max(unit, value - value % unit); }

// The smallest chunk: a segment, or more where a table cut into segments
// would need more than MAX_CHUNKS chunks.
std::size_t smallest_chunk(std::size_t wheel_bytes, std::size_t segment) {
    return round_up(std::max(segment, (wheel_bytes + MAX_CHUNKS - 1) / MAX_CHUNKS), segment);
}

}  // namespace

pass_layout choose_layout(std::size_t wheel_bytes, std::size_t table_bytes, const sieve_tuning& tuning) {
    SIEVE_ASSERT(sieve_tuning_is_valid(tuning));
    pass_layout layout{tuning.window_bytes, tuning.segment_bytes, tuning.chunk_bytes, tuning.threads, false};
    if (layout.window_bytes == 0) {
        const sieve_tuning sized = cache_sized_tuning();
        layout.window_bytes = sized.window_bytes;
        layout.segment_bytes = sized.segment_bytes;
    }
    if (layout.threads == 0) {
        layout.threads = static_cast<unsigned>(
            std::min<std::size_t>(usable_cpus(), std::max<std::size_t>(1, table_bytes / BYTES_PER_THREAD)));
    }
    if (layout.chunk_bytes == 0) {
        layout.graded = layout.threads > 1;
        layout.chunk_bytes = std::min(
            LARGEST_CHUNK,
            std::bit_ceil(std::max<std::size_t>(1, wheel_bytes / (std::size_t{layout.threads} * CHUNKS_PER_THREAD))));
    }
    // A chunk of whole segments (the default may be less than one), and
    // never so small that the table needs more than MAX_CHUNKS of them.
    layout.chunk_bytes =
        std::max(round_up(layout.chunk_bytes, layout.segment_bytes), smallest_chunk(wheel_bytes, layout.segment_bytes));
    return layout;
}

// Equal chunks, or graded ones for threads: the first round of chunks, one
// for each thread, is a segment each, and each round after it twice as long
// as the one before, so that every thread has its first primes counted for
// the progress lines at once. Towards the end no chunk is more than a share
// of what is left, so that the threads finish together. A chunk costs the
// placing of every sieving prime's cursor, about a fifth of a segment's work,
// which keeps the smallest at a segment.
void plan_chunks(std::size_t wheel_bytes, const pass_layout& layout, chunk_plan& plan) {
    const std::size_t segment = layout.segment_bytes;
    const std::size_t smallest = smallest_chunk(wheel_bytes, segment);
    // Smaller chunks would be more than a plan can hold.
    SIEVE_ASSERT(layout.chunk_bytes >= smallest && layout.chunk_bytes % segment == 0);
    std::size_t round_size = smallest;
    plan.count = 0;
    for (std::size_t first_byte = 0; first_byte < wheel_bytes; ++plan.count) {
        SIEVE_ASSERT(plan.count < MAX_CHUNKS);
        plan.starts[plan.count] = first_byte;
        std::size_t size = layout.chunk_bytes;
        if (layout.graded) {
            const std::size_t share = round_up((wheel_bytes - first_byte) / (2 * std::size_t{layout.threads}), segment);
            size = std::clamp(std::min(round_size, share), smallest, layout.chunk_bytes);
            if ((plan.count + 1) % layout.threads == 0) {
                round_size = std::min(2 * round_size, layout.chunk_bytes);
            }
        }
        first_byte = std::min(wheel_bytes, first_byte + size);
    }
    plan.starts[plan.count] = wheel_bytes;
}

sieve_tuning cache_sized_tuning() {
    const cache_sizes caches = read_cache_sizes();
    // The whole L1 for the window; an eighth of L2 for the segment, which
    // leaves room there for the table bytes it is expanded into, the
    // patterns, and the large primes' cursors. Caches outside the sizes that
    // were measured, or not told, give the sizes' bounds or the fallbacks;
    // the segment is then cut down to whole windows.
    const std::size_t window =
        caches.level1_data != 0 ? std::clamp(caches.level1_data, 16 * KIB, 256 * KIB) : FALLBACK_WINDOW;
    const std::size_t segment =
        caches.level2 != 0 ? std::clamp(caches.level2 / 8, 64 * KIB, LARGEST_SEGMENT) : FALLBACK_SEGMENT;
    sieve_tuning sized;
    sized.window_bytes = round_down(window, WHEEL_BYTES_PER_GROUP);
    sized.segment_bytes = round_down(segment, sized.window_bytes);
    return sized;
}

bool sieve_tuning_is_valid(const sieve_tuning& tuning) {
    const std::size_t window = tuning.window_bytes;
    const std::size_t segment = tuning.segment_bytes;
    const bool sizes = window == 0 ? segment == 0
                                   : window % WHEEL_BYTES_PER_GROUP == 0 && segment != 0 && segment % window == 0 &&
                                         segment <= LARGEST_SEGMENT;
    const bool chunk = tuning.chunk_bytes == 0 || (segment != 0 && tuning.chunk_bytes % segment == 0);
    return sizes && chunk && tuning.threads <= MAX_THREADS;
}
