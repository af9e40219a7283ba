// Sending the listing's text to its stream a block at a time.
// SPDX-License-Identifier: BSD-2-Clause
#include "listing_text.h"

long send_primes(const sieve_bits& table, std::uint64_t bit, std::uint64_t end_bit, listing_position position,
                 char* block, std::size_t block_size, std::FILE* out) {
    // A block that has room for a word's primes once it is empty.
    SIEVE_ASSERT(block_size >= WORD_ROOM && position.at >= block && position.at <= block + block_size);
    long writes = 0;
    while (std::ferror(out) == 0) {
        bit = write_primes(table, bit, end_bit, position, block + block_size);
        std::fwrite(block, 1, static_cast<std::size_t>(position.at - block), out);
        ++writes;
        position.at = block;
        if (bit >= end_bit) {
            break;
        }
    }
    return writes;
}
