// The fast pass: the table cut into chunks for the threads, each chunk sieved a segment and a window at a time.
// SPDX-License-Identifier: BSD-2-Clause
#include "fast_sieve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "cache_sizes.h"
#include "chunk_threads.h"
#include "cpus.h"
#include "prefault.h"
#include "presieve.h"
#include "sieve_assert.h"
#include "sieve_report.h"
#include "sieving_primes.h"
#include "table_expand.h"
#include "wheel_layout.h"
#include "wheel_strikes.h"

namespace {

constexpr std::size_t KIB = 1024;

// Used where the system does not tell the cache sizes.
constexpr std::size_t FALLBACK_WINDOW = 32 * KIB;
constexpr std::size_t FALLBACK_SEGMENT = 128 * KIB;
constexpr std::size_t LARGEST_SEGMENT = 1024 * KIB;
// Strikes land at most a sieving prime's count of bytes, under 2^16, past a
// segment's end: a buffer holds a segment and that reach. The calling
// thread's is in the pass memory, this size.
constexpr std::size_t MAX_BUFFER_BYTES = LARGEST_SEGMENT + ROOT_BOUND;

// A chunk never spans more than about a huge page of the table, so that with
// 2 MiB pages each thread faults in pages of its own; and a thread is only
// started for at least 1 MiB of table, below which starting it costs more than
// it saves.
constexpr std::size_t LARGEST_CHUNK = 1024 * KIB;
constexpr std::size_t BYTES_PER_THREAD = 1024 * KIB;
constexpr std::size_t CHUNKS_PER_THREAD = 4;

struct pass_layout {
    std::size_t window_bytes;
    std::size_t segment_bytes;
    std::size_t chunk_bytes;  // the largest chunk
    unsigned threads;
    bool graded;  // chunks that grow from a segment at the start and shrink towards the end
};

std::size_t round_down(std::size_t value, std::size_t unit) { return std::max(unit, value - value % unit); }
std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

// The smallest chunk: a segment, or more where a table cut into segments
// would need more than MAX_CHUNKS chunks.
std::size_t smallest_chunk(std::size_t wheel_bytes, std::size_t segment) {
    return round_up(std::max(segment, (wheel_bytes + MAX_CHUNKS - 1) / MAX_CHUNKS), segment);
}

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

struct chunk_plan {
    std::size_t count;
    std::array<std::size_t, MAX_CHUNKS + 1> starts;  // in wheel bytes; chunk c ends where c + 1 starts
};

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
    std::size_t round_size = smallest;
    plan.count = 0;
    for (std::size_t first = 0; first < wheel_bytes; ++plan.count) {
        SIEVE_ASSERT(plan.count < MAX_CHUNKS);
        plan.starts[plan.count] = first;
        std::size_t size = layout.chunk_bytes;
        if (layout.graded) {
            const std::size_t share = round_up((wheel_bytes - first) / (2 * std::size_t{layout.threads}), segment);
            size = std::clamp(std::min(round_size, share), smallest, layout.chunk_bytes);
            if ((plan.count + 1) % layout.threads == 0) {
                round_size = std::min(2 * round_size, layout.chunk_bytes);
            }
        }
        first = std::min(wheel_bytes, first + size);
    }
    plan.starts[plan.count] = wheel_bytes;
}

}  // namespace

// What every chunk is filled from, read-only while the threads run.
struct fill_job {
    std::uint8_t* table;
    std::size_t table_bytes;
    std::uint32_t limit;
    std::size_t reach;  // how far past a segment's end its strikes may land
    pass_layout layout;
    const sieving_primes* primes;
    const chunk_plan* chunks;
};

// The progress lines shown so far, on the calling thread.
struct progress_lines {
    report_output out;
    std::uint32_t prime_count;
};

namespace {

// One chunk, a segment at a time, in the worker's own buffer: each window of
// the segment is pre-sieved and struck by the medium primes while it is in
// L1, then the whole segment by the large primes while it is in L2; then it is
// expanded into the table and its primes are counted there while they are
// still in cache. Strikes past the segment's end wait in the buffer beyond
// it, and move down to the start for the next segment.
void fill_chunk(const fill_job& job, std::size_t chunk, const chunk_worker& worker) {
    const pass_layout& layout = job.layout;
    const sieving_primes& primes = *job.primes;
    prime_cursors& cursors = *worker.cursors;
    std::uint8_t* buffer = worker.buffer;
    const std::size_t chunk_first = job.chunks->starts[chunk];
    const std::size_t chunk_end = job.chunks->starts[chunk + 1];
    const std::size_t buffer_bytes = layout.segment_bytes + job.reach;
    std::memset(buffer, 0, buffer_bytes);
    place_cursors(cursors, primes, chunk_first);
    // Odd numbers below the limit: bits 0 to limit_bits - 1.
    const std::uint64_t limit_bits = std::uint64_t{job.limit} >> 1;

    for (std::size_t first_byte = chunk_first; first_byte < chunk_end; first_byte += layout.segment_bytes) {
        const std::size_t length = std::min(layout.segment_bytes, chunk_end - first_byte);
        for (std::size_t window_first = 0; window_first < length; window_first += layout.window_bytes) {
            const std::size_t window_length = std::min(layout.window_bytes, length - window_first);
            presieve_window(buffer + window_first, first_byte + window_first, window_length);
            strike_prime_bins(buffer, buffer_bytes, first_byte, cursors, primes, MEDIUM_FIRST_BIN,
                              first_byte + window_first + window_length);
        }
        strike_prime_bins(buffer, buffer_bytes, first_byte, cursors, primes, LARGE_FIRST_BIN, first_byte + length);
        if (first_byte == 0) {
            presieve_unstrike_primes(buffer, job.limit);
        }
        const std::size_t table_first = first_byte / WHEEL_BYTES_PER_GROUP * TABLE_BYTES_PER_GROUP;
        const std::size_t table_end =
            std::min(job.table_bytes, (first_byte + length) / WHEEL_BYTES_PER_GROUP * TABLE_BYTES_PER_GROUP);
        std::uint8_t* segment = job.table + table_first;
        prefault_for_writing(segment, table_end - table_first);
        std::uint64_t struck = expand_segment(buffer, table_end - table_first, segment);
        std::uint64_t not_primes = 0;
        // Clears a bit that is not a composite below the limit.
        const auto clear = [&](std::uint64_t bit) {
            const auto mask = static_cast<std::uint8_t>(1U << (bit & 7));
            struck -= (job.table[bit >> 3] & mask) != 0 ? 1 : 0;
            job.table[bit >> 3] &= static_cast<std::uint8_t>(~mask);
        };
        if (first_byte == 0) {
            clear(1);        // 3
            clear(2);        // 5
            not_primes = 1;  // the number 1
        }
        // In the last segment nothing at or above the limit stays struck; those
        // clear bits are not primes either.
        const std::uint64_t end_bit = 8 * std::uint64_t{table_end};
        for (std::uint64_t bit = std::max(limit_bits, 8 * std::uint64_t{table_first}); bit < end_bit; ++bit) {
            clear(bit);
            ++not_primes;
        }
        const auto found = static_cast<std::uint32_t>(8 * std::uint64_t{table_end - table_first} - struck - not_primes);
        if (first_byte + length < chunk_end) {
            std::memmove(buffer, buffer + length, job.reach);
            std::memset(buffer + job.reach, 0, length);
        }
        chunk_found(worker, found);
    }
}

void show_progress(progress_lines& lines, std::uint32_t found) {
    report_progress(lines.out, lines.prime_count, lines.prime_count + found);
    lines.prime_count += found;
}

// What a pass works in. Static, so that a pass on the calling thread alone
// needs no memory beyond what the program was loaded with: once the table has
// taken all the address space there is, the pass still runs.
struct pass_memory {
    sieving_primes primes;
    chunk_plan chunks;
    chunk_run run;
    prime_cursors calling_thread_cursors;
    std::array<std::uint8_t, MAX_BUFFER_BYTES> calling_thread_buffer;
    // Set while a pass runs: the memory is the pass's alone (SIEVE_CHECKS).
    std::atomic<bool> in_use;
};

}  // namespace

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

std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out, const sieve_tuning& tuning) {
    if (table.limit <= 2) {
        return 0;
    }
    static pass_memory memory;
    SIEVE_ASSERT(!memory.in_use.exchange(true, std::memory_order_relaxed));
    presieve_prepare();
    const std::size_t wheel_bytes =
        round_up(table.byte_count, TABLE_BYTES_PER_GROUP) / TABLE_BYTES_PER_GROUP * WHEEL_BYTES_PER_GROUP;
    const pass_layout layout = choose_layout(wheel_bytes, table.byte_count, tuning);
    // A medium prime strikes a window at a time, so it pays the cost of going
    // on from where it stood once a window: worth it while a window holds a
    // few of its turns (p bytes each), and beyond that the large primes'
    // segments, a few windows long, share the cost out over more turns.
    const auto large_bound = static_cast<std::uint32_t>(std::max<std::size_t>(layout.window_bytes / 4, PRESIEVE_LIMIT));
    find_sieving_primes(table.limit, large_bound, memory.primes);
    const std::uint32_t* primes = memory.primes.primes.data();
    const std::size_t count = sieving_prime_count(memory.primes);
    // A turn of p strikes within p wheel bytes from its first.
    const std::size_t reach = round_up(count == 0 ? 1 : *std::max_element(primes, primes + count), 64);
    plan_chunks(wheel_bytes, layout, memory.chunks);
    const fill_job job{table.bytes, table.byte_count, table.limit, reach, layout, &memory.primes, &memory.chunks};
    progress_lines lines{out, 1};  // the prime 2
    const chunk_schedule schedule{memory.chunks.count, layout.threads, layout.segment_bytes + reach, table.bytes,
                                  table.byte_count};
    SIEVE_ASSERT(schedule.buffer_bytes <= MAX_BUFFER_BYTES);
    const calling_thread_memory caller{&memory.calling_thread_cursors, memory.calling_thread_buffer.data()};
    run_chunks(memory.run, caller, schedule, fill_chunk, job, show_progress, lines);
    memory.in_use.store(false, std::memory_order_relaxed);
    return lines.prime_count;
}

std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out) { return fast_sieve_fill(table, out, {}); }
