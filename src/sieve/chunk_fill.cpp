// One chunk of the table filled: pre-sieved, struck, expanded into the table, its primes counted.
// SPDX-License-Identifier: BSD-2-Clause
#include "chunk_fill.h"

#include <algorithm>
#include <cstring>

#include "prefault.h"
#include "presieve.h"
#include "table_expand.h"
#include "wheel_layout.h"
#include "wheel_strikes.h"

namespace {

// Expands the segment of the buffer that starts at wheel byte `first_byte`,
// `length` bytes, into the table, and returns the primes among its numbers:
// its clear bits, less those that are not primes. In the table's first
// segment 3 and 5, struck with all their multiples by the expansion, are
// cleared, and the number 1 is not a prime. In the last, nothing at or above
// the limit stays struck, and those clear bits are not primes either.
std::uint32_t expand_and_count(const fill_job& job, const std::uint8_t* buffer, std::size_t first_byte,
                               std::size_t length) {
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
    // Odd numbers below the limit are bits 0 to limit_bits - 1.
    const std::uint64_t limit_bits = std::uint64_t{job.limit} >> 1;
    const std::uint64_t end_bit = 8 * std::uint64_t{table_end};
    for (std::uint64_t bit = std::max(limit_bits, 8 * std::uint64_t{table_first}); bit < end_bit; ++bit) {
        clear(bit);
        ++not_primes;
    }
    return static_cast<std::uint32_t>(8 * std::uint64_t{table_end - table_first} - struck - not_primes);
}

}  // namespace

// One chunk, a segment at a time, in the filling thread's own buffer: each window of
// the segment is pre-sieved and struck by the medium primes while it is in
// L1, then the whole segment by the large primes while it is in L2; then it is
// expanded into the table and its primes are counted there while they are
// still in cache. Strikes past the segment's end wait in the buffer beyond
// it, and move down to the start for the next segment.
void fill_chunk(const fill_job& job, std::size_t chunk, const chunk_filler_thread& filler) {
    const pass_layout& layout = job.layout;
    const sieving_primes& primes = *job.primes;
    prime_cursors& cursors = *filler.cursors;
    std::uint8_t* buffer = filler.buffer;
    const std::size_t chunk_first = job.chunks->starts[chunk];
    const std::size_t chunk_end = job.chunks->starts[chunk + 1];
    const std::size_t buffer_bytes = layout.segment_bytes + job.reach;
    std::memset(buffer, 0, buffer_bytes);
    place_cursors(cursors, primes, chunk_first);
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
        const std::uint32_t segment_primes = expand_and_count(job, buffer, first_byte, length);
        if (first_byte + length < chunk_end) {
            std::memmove(buffer, buffer + length, job.reach);
            std::memset(buffer + job.reach, 0, length);
        }
        add_segment_primes(filler, segment_primes);
    }
}
