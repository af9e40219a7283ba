// The text of the listing: the primes of a stretch of the table, each as its digits and a tab, into a block.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "console_output.h"
#include "decimal_counter.h"
#include "sieve_assert.h"
#include "sieve_bits.h"

// The most one number takes in a block: its digits, the bytes the digit
// writer may scribble past them, and the tab.
inline constexpr std::size_t NUMBER_ROOM = MAX_DECIMAL_DIGITS + DECIMAL_SLACK + 1;

// The room a block keeps free for one more table word's primes: at most one
// for each of its 64 odd numbers.
inline constexpr std::size_t WORD_ROOM = 64 * NUMBER_ROOM;

namespace listing_detail {

// The numbers a 64-bit table word covers, odd and even.
inline constexpr std::uint64_t WORD_SPAN = std::uint64_t{2} * 64;

// Eight table bytes as one word, bit k standing for bit k % 8 of byte k / 8,
// whatever the machine's byte order.
inline std::uint64_t as_table_word(std::uint64_t loaded) {
    if constexpr (std::endian::native == std::endian::little) {
        return loaded;
    } else {
        return __builtin_bswap64(loaded);
    }
}

// The table's 64 bits from `first_byte` on; past its end, zeros.
inline std::uint64_t table_word(const std::uint8_t* bytes, std::size_t byte_count, std::size_t first_byte) {
    SIEVE_ASSERT(first_byte < byte_count);
    std::uint64_t word = 0;
    if (first_byte + 8 <= byte_count) {
        std::memcpy(&word, bytes + first_byte, 8);
        return as_table_word(word);
    }
    std::memcpy(&word, bytes + first_byte, byte_count - first_byte);
    return as_table_word(word);
}

}  // namespace listing_detail

// Where the text stands: the last number counted and where its text goes
// next. The helpers below are inlined, so both stay in registers.
struct listing_position {
    decimal_counter number;
    char* at;
};

// The counter's number and a tab.
inline void write_number(listing_position& position) {
    position.at = decimal_counter_write(position.number, position.at);
    *position.at++ = '\t';
}

inline void append_prime(listing_position& position, std::uint32_t value) {
    decimal_counter_advance(position.number, value);
    write_number(position);
}

// Starts `position`, whose text goes at `position.at`, for primes from table
// bit `first_bit` on, with 2 written first where `lists_two`: the counter
// starts at the first number that could be listed and is moved on to each
// prime in turn.
inline void start_listing(listing_position& position, std::uint64_t first_bit, bool lists_two) {
    position.number = decimal_counter_start(lists_two ? 2 : static_cast<std::uint32_t>(2 * first_bit + 1));
    if (lists_two) {
        append_prime(position, 2);
    }
}

namespace listing_detail {

// Lists the primes of the whole words from `bit` (a word's first, below
// `run_end`) up to `run_end`, in which no number has a new digit or carries
// out of the counter's low eight, and the block has room for them all: each
// prime is then one addition to the digits. Stops early at an empty word, so
// that no gap is long. Returns the bit it stopped at, and leaves the counter
// at the first number of the last word it looked at.
inline std::uint64_t list_quiet_words(const std::uint8_t* bytes, std::size_t byte_count, std::uint64_t bit,
                                      std::uint64_t run_end, listing_position& position) {
    // Whole words, each loaded as one: all of them inside the table.
    SIEVE_ASSERT(bit % 64 == 0 && run_end % 64 == 0 && bit < run_end && run_end / 8 <= byte_count);
    // Each prime's digits are its word's first number's plus its offset in
    // the word, so the primes of a word do not wait on one another: only the
    // step from word to word is a chain. The counter and the place in the
    // text are locals, which no write to the text can change: through the
    // reference, clang kept them in memory.
    decimal_counter counter = position.number;
    char* at = position.at;
    auto word_number = static_cast<std::uint32_t>(2 * bit + 1);
    decimal_counter_step(counter, word_number - counter.value);
    for (;;) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + (bit >> 3), 8);
        std::uint64_t primes = ~as_table_word(word);
        if (primes == 0) {
            break;
        }
        do {
            const auto offset = 2 * static_cast<std::uint32_t>(std::countr_zero(primes));
            at = decimal_counter_write_at(counter, offset, at);
            *at++ = '\t';
            primes &= primes - 1;
        } while (primes != 0);
        bit += 64;
        if (bit >= run_end) {
            break;
        }
        decimal_counter_step(counter, WORD_SPAN);
        word_number += WORD_SPAN;
    }
    counter.value = word_number;
    position = {counter, at};
    return bit;
}

// Lists the primes from `bit` to the end of its word, or to `end_bit` where
// that comes first, each moving the counter on in full. Returns where it
// stopped.
inline std::uint64_t list_word(const std::uint8_t* bytes, std::size_t byte_count, std::uint64_t bit,
                               std::uint64_t end_bit, listing_position& position) {
    const std::uint64_t word_bit = bit & ~std::uint64_t{63};
    std::uint64_t primes =
        ~table_word(bytes, byte_count, static_cast<std::size_t>(word_bit >> 3)) & (~std::uint64_t{0} << (bit & 63));
    const std::uint64_t word_end_bit = std::min(word_bit + 64, end_bit);
    if (word_end_bit - word_bit < 64) {
        primes &= (std::uint64_t{1} << (word_end_bit - word_bit)) - 1;
    }
    while (primes != 0) {
        append_prime(position,
                     static_cast<std::uint32_t>(2 * (word_bit + static_cast<unsigned>(std::countr_zero(primes))) + 1));
        primes &= primes - 1;
    }
    return word_end_bit;
}

}  // namespace listing_detail

// Writes the primes of the table's bits from `bit` up to `end_bit` (odd n at
// bit n >> 1; `end_bit` at most the table's last bit + 1) after the position,
// whose counter holds a number not above the first of them, until the block
// ending at `block_end` has less than WORD_ROOM left. Returns the bit it has
// reached: `end_bit`, or where the block filled up. Inlined into each of its
// two callers whatever the compiler thinks: as a function of its own, called
// from both, its loop kept less in registers, and the one-thread listing
// took more instructions (design.md gives the figure).
[[gnu::always_inline]] inline std::uint64_t write_primes(const sieve_bits& table, std::uint64_t bit,
                                                         std::uint64_t end_bit, listing_position& where,
                                                         char* block_end) {
    using namespace listing_detail;
    // A local copy, kept in registers: through the reference, every byte
    // written to the block could change it, for all the compiler knows.
    listing_position position = where;
    SIEVE_ASSERT(end_bit <= 8 * std::uint64_t{table.byte_count});
    SIEVE_ASSERT(where.at <= block_end);
    char* const full = block_end - WORD_ROOM;
    // Clear bits are primes: each 64-bit word of the table is inverted and its
    // primes found one count of trailing zeros each, not one test per number.
    std::uint64_t quiet_end = decimal_counter_quiet_end(position.number);
    // In locals: the table could otherwise change, for all the compiler
    // knows, with every character written to the block.
    const std::uint8_t* const bytes = table.bytes;
    const std::size_t byte_count = table.byte_count;
    while (bit < end_bit && position.at <= full) {
        // Nearly always, a run of quiet words.
        const auto room_words = static_cast<std::uint64_t>(block_end - position.at) / WORD_ROOM;
        const std::uint64_t run_end =
            std::min({end_bit & ~std::uint64_t{63}, (quiet_end / 2) & ~std::uint64_t{63}, bit + 64 * room_words});
        if ((bit & 63) == 0 && run_end > bit &&
            2 * bit + 1 + WORD_SPAN - position.number.value < decimal_detail::COUNTED_GAPS) {
            const std::uint64_t stopped = list_quiet_words(bytes, byte_count, bit, run_end, position);
            if (stopped != bit) {
                bit = stopped;
                continue;
            }
        }
        // One word the long way: the first or last of the area, one where
        // the counter has more to do, or an empty one.
        bit = list_word(bytes, byte_count, bit, end_bit, position);
        quiet_end = decimal_counter_quiet_end(position.number);
    }
    where = position;
    return bit;
}

// Writes the primes of the table's bits from `bit` up to `end_bit` after the
// position (whose text so far lies in `block`), and sends the text to `out` a
// block at a time: each time `block`, of `block_size` bytes, fills up, and
// at the end; none after a write has failed. A block goes to `out`'s channel
// in one write where the stream holds nothing (hand_to_channel), else into
// the stream. Nothing is flushed. Returns how many writes it made. Out of
// line, so that the one thread and a steady writer's due stretches run the
// one copy of its loop.
long send_primes(const sieve_bits& table, std::uint64_t bit, std::uint64_t end_bit, listing_position position,
                 char* block, std::size_t block_size, const console_stream& out);
