// Listing the primes of one area from the finished table.
// SPDX-License-Identifier: BSD-2-Clause
#include "prime_listing.h"

#include <algorithm>

#include "listing_text.h"
#include "listing_threads.h"

namespace {

// The text is gathered in a block this size and written in one call, so the
// listing costs one write per block rather than a formatted print per number.
constexpr std::size_t LISTING_BLOCK = 1U << 16;

// The block, static so that a listing needs no memory beyond what the
// program was loaded with: once the table has taken all the address space
// there is, the listing still runs.
struct listing_block {
    char text[LISTING_BLOCK];
};

}  // namespace

void list_primes(const sieve_bits& table, std::uint32_t area_start, std::uint32_t area_end, const console_stream& out,
                 const listing_split& split) {
    // Nothing at or above the limit was examined, so the area is cut there.
    const std::uint64_t end = std::min(area_end, table.limit);
    if (area_start >= end) {
        return;
    }
    // Odd n sits at bit n >> 1, counting from bit 0 of byte 0; 1 is skipped.
    const listing_area area{std::max<std::uint64_t>(area_start, 3) >> 1, end >> 1, area_start <= 2 && 2 < end};
    const unsigned writers = listing_writers(area, split);
    if (writers >= 2 && list_primes_on_threads(table, area, writers, out.stream, split)) {
        return;
    }
    static listing_block block;
    listing_position position{{}, block.text};
    start_listing(position, area.first_bit, area.lists_two);
    send_primes(table, area.first_bit, area.end_bit, position, block.text, LISTING_BLOCK, out);
}
