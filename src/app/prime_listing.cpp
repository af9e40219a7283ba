// Listing the primes of one area from the finished table.
// SPDX-License-Identifier: BSD-2-Clause
#include "prime_listing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decimal_counter.h"

namespace {

// Numbers are gathered in a block this size and written in one call, so the
// listing costs one write per block rather than a formatted print per number.
constexpr std::size_t LISTING_BLOCK = 1U << 16;

// The most one number takes in the block: its digits, the bytes the digit
// writer may scribble past them, and the tab.
constexpr std::size_t NUMBER_ROOM = MAX_DECIMAL_DIGITS + DECIMAL_SLACK + 1;

// The numbers a 64-bit table word covers, odd and even.
constexpr std::uint64_t WORD_SPAN = std::uint64_t{2} * 64;

// The block and the number text are kept in locals of the listing loop, so
// that they stay in registers from one prime to the next.
struct listing_block {
    char text[LISTING_BLOCK];
};

// Eight table bytes as one word, bit k standing for bit k % 8 of byte k / 8,
// whatever the machine's byte order.
std::uint64_t as_table_word(std::uint64_t loaded) {
    if constexpr (std::endian::native == std::endian::little) {
        return loaded;
    } else {
        return __builtin_bswap64(loaded);
    }
}

// The table's 64 bits from `first_byte` on; past its end, zeros.
std::uint64_t table_word(const std::uint8_t* bytes, std::size_t byte_count, std::size_t first_byte) {
    std::uint64_t word = 0;
    if (first_byte + 8 <= byte_count) {
        std::memcpy(&word, bytes + first_byte, 8);
        return as_table_word(word);
    }
    std::memcpy(&word, bytes + first_byte, byte_count - first_byte);
    return as_table_word(word);
}

// Where the listing stands: the last number and where its text goes next.
// The helpers below are inlined, so both stay in registers.
struct listing_cursor {
    decimal_counter number;
    char* at;
};

// The counter's number and a tab.
void write_number(listing_cursor& cursor) {
    cursor.at = decimal_counter_write(cursor.number, cursor.at);
    *cursor.at++ = '\t';
}

void append_prime(listing_cursor& cursor, std::uint32_t value) {
    decimal_counter_advance(cursor.number, value);
    write_number(cursor);
}

// Lists the primes of the whole words from `bit` (a word's first) up to
// `run_end`, in which no number has a new digit or carries out of the
// counter's low eight, and the block has room for them all: each prime is
// then one addition to the digits. Stops early at an empty word, so that no
// gap is long. Returns the bit it stopped at.
std::uint64_t list_quiet_words(const std::uint8_t* bytes, std::uint64_t bit, std::uint64_t run_end,
                               listing_cursor& cursor) {
    std::uint32_t last = cursor.number.value;
    for (; bit < run_end; bit += 64) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + (bit >> 3), 8);
        std::uint64_t primes = ~as_table_word(word);
        if (primes == 0) {
            break;
        }
        const auto first = static_cast<std::uint32_t>(2 * bit + 1);
        do {
            const std::uint32_t value = first + 2 * static_cast<std::uint32_t>(std::countr_zero(primes));
            decimal_counter_step(cursor.number, value - last);
            last = value;
            write_number(cursor);
            primes &= primes - 1;
        } while (primes != 0);
    }
    cursor.number.value = last;
    return bit;
}

}  // namespace

void list_primes(const sieve_bits& table, std::uint32_t area_start, std::uint32_t area_end, std::FILE* out) {
    // Nothing at or above the limit was examined, so the area is cut there.
    const std::uint64_t end = std::min(area_end, table.limit);
    if (area_start >= end) {
        return;
    }
    static listing_block block;
    char* const block_end = block.text + LISTING_BLOCK;
    // Checked once a table word: below this, the block has room for all of
    // a word's primes, at most one for each of its 64 odd numbers.
    char* const full = block_end - 64 * NUMBER_ROOM;
    // Odd n sits at bit n >> 1, counting from bit 0 of byte 0; 1 is skipped.
    std::uint64_t bit = std::max<std::uint64_t>(area_start, 3) >> 1;
    const std::uint64_t end_bit = end >> 1;
    // The counter starts at the first number that could be listed and is moved
    // on to each prime in turn.
    const bool lists_two = area_start <= 2 && 2 < end;
    listing_cursor cursor{decimal_counter_start(lists_two ? 2 : static_cast<std::uint32_t>(2 * bit + 1)), block.text};
    if (lists_two) {
        append_prime(cursor, 2);
    }
    // Clear bits are primes: each 64-bit word of the table is inverted and its
    // primes found one count of trailing zeros each, not one test per number.
    std::uint64_t quiet_end = decimal_counter_quiet_end(cursor.number);
    // In locals: the table could otherwise change, for all the compiler
    // knows, with every character written to the block.
    const std::uint8_t* const bytes = table.bytes;
    const std::size_t byte_count = table.byte_count;
    while (bit < end_bit) {
        if (cursor.at > full) {
            std::fwrite(block.text, 1, static_cast<std::size_t>(cursor.at - block.text), out);
            cursor.at = block.text;
        }
        // Nearly always, a run of quiet words.
        const auto room_words = static_cast<std::uint64_t>(block_end - cursor.at) / (64 * NUMBER_ROOM);
        const std::uint64_t run_end =
            std::min({end_bit & ~std::uint64_t{63}, (quiet_end / 2) & ~std::uint64_t{63}, bit + 64 * room_words});
        if ((bit & 63) == 0 && run_end > bit &&
            2 * bit + 1 + WORD_SPAN - cursor.number.value < decimal_detail::COUNTED_GAPS) {
            const std::uint64_t stopped = list_quiet_words(bytes, bit, run_end, cursor);
            if (stopped != bit) {
                bit = stopped;
                continue;
            }
        }
        // One word the long way: the first or last of the area, one where
        // the counter has more to do, or an empty one.
        const std::uint64_t word_bit = bit & ~std::uint64_t{63};
        std::uint64_t primes =
            ~table_word(bytes, byte_count, static_cast<std::size_t>(word_bit >> 3)) & (~std::uint64_t{0} << (bit & 63));
        const std::uint64_t word_end_bit = std::min(word_bit + 64, end_bit);
        if (word_end_bit - word_bit < 64) {
            primes &= (std::uint64_t{1} << (word_end_bit - word_bit)) - 1;
        }
        while (primes != 0) {
            append_prime(cursor, static_cast<std::uint32_t>(
                                     2 * (word_bit + static_cast<unsigned>(std::countr_zero(primes))) + 1));
            primes &= primes - 1;
        }
        quiet_end = decimal_counter_quiet_end(cursor.number);
        bit = word_end_bit;
    }
    std::fwrite(block.text, 1, static_cast<std::size_t>(cursor.at - block.text), out);
}
