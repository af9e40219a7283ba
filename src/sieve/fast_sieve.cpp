// The fast pass: its memory, and the table planned into chunks, filled on the threads.
// SPDX-License-Identifier: BSD-2-Clause
#include "fast_sieve.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "chunk_fill.h"
#include "chunk_threads.h"
#include "pass_plan.h"
#include "presieve.h"
#include "sieve_assert.h"
#include "sieving_primes.h"
#include "wheel_layout.h"

namespace {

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

std::uint32_t fast_sieve_fill(sieve_bits& table, const sieve_reporter& reporter, const sieve_tuning& tuning) {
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
    const auto least_large = static_cast<std::uint32_t>(std::max<std::size_t>(layout.window_bytes / 4, PRESIEVE_LIMIT));
    find_sieving_primes(table.limit, least_large, memory.primes);
    const std::uint32_t* primes = memory.primes.primes.data();
    const std::size_t count = sieving_prime_count(memory.primes);
    // A turn of p strikes within p wheel bytes from its first.
    const std::size_t reach = round_up(count == 0 ? 1 : *std::max_element(primes, primes + count), 64);
    plan_chunks(wheel_bytes, layout, memory.chunks);
    const fill_job job{table.bytes, table.byte_count, table.limit, reach, layout, &memory.primes, &memory.chunks};
    const chunk_schedule schedule{memory.chunks.count, layout.threads, layout.segment_bytes + reach, table.bytes,
                                  table.byte_count};
    SIEVE_ASSERT(schedule.buffer_bytes <= MAX_BUFFER_BYTES);
    const calling_thread_memory caller{&memory.calling_thread_cursors, memory.calling_thread_buffer.data()};
    // The prime 2 is counted before the chunks: it has no bit.
    const std::uint32_t prime_count = run_chunks(memory.run, caller, schedule, fill_chunk, job, reporter, 1);
    memory.in_use.store(false, std::memory_order_relaxed);
    return prime_count;
}
