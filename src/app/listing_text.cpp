// Sending the listing's text to its stream a block at a time.
// SPDX-License-Identifier: BSD-2-Clause
#include "listing_text.h"

#include <cstdio>

long send_primes(const sieve_bits& table, std::uint64_t bit, std::uint64_t end_bit, listing_position position,
                 char* block, std::size_t block_size, const console_stream& out) {
    // A block that has room for a word's primes once it is empty.
    SIEVE_ASSERT(block_size >= WORD_ROOM && position.at >= block && position.at <= block + block_size);
    long writes = 0;
    while (!console_failed(out)) {
        bit = write_primes(table, bit, end_bit, position, block + block_size);
        const auto length = static_cast<std::size_t>(position.at - block);
        if (!hand_to_channel(out, block, length)) {
            std::fwrite(block, 1, length, out.stream);
        }
        ++writes;
        position.at = block;
        if (bit >= end_bit) {
            break;
        }
    }
    return writes;
}
