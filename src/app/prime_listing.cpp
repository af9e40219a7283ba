// Listing the primes of one area from the finished table.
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

// The table's 64 bits from `first_byte` on; past its end, zeros.
std::uint64_t table_word(const std::uint8_t* bytes, std::size_t byte_count, std::size_t first_byte) {
    std::uint64_t word = 0;
    if (first_byte + 8 <= byte_count) {
        std::memcpy(&word, bytes + first_byte, 8);
        return word;
    }
    std::memcpy(&word, bytes + first_byte, byte_count - first_byte);
    return word;
}

}  // namespace

void list_primes(const sieve_bits& table, std::uint32_t area_start, std::uint32_t area_end, std::FILE* out) {
    // Nothing at or above the limit was examined, so the area is cut there.
    const std::uint64_t end = std::min(area_end, table.limit);
    if (area_start >= end) {
        return;
    }
    static listing_block block;
    char* at = block.text;
    // Checked once a table word: below this, the block has room for all of
    // a word's primes, at most one for each of its 64 odd numbers.
    char* const full = block.text + LISTING_BLOCK - 64 * NUMBER_ROOM;
    // Odd n sits at bit n >> 1, counting from bit 0 of byte 0; 1 is skipped.
    std::uint64_t bit = std::max<std::uint64_t>(area_start, 3) >> 1;
    const std::uint64_t end_bit = end >> 1;
    // The counter starts at the first number that could be listed and is moved
    // on to each prime in turn.
    const bool lists_two = area_start <= 2 && 2 < end;
    decimal_counter number = decimal_counter_start(lists_two ? 2 : static_cast<std::uint32_t>(2 * bit + 1));
    auto append = [&](std::uint32_t value) {
        decimal_counter_advance(number, value);
        at = decimal_counter_write(number, at);
        *at++ = '\t';
    };
    if (lists_two) {
        append(2);
    }
    // Clear bits are primes: each 64-bit word of the table is inverted and its
    // primes found one count of trailing zeros each, not one test per number.
    std::uint64_t quiet_end = decimal_counter_quiet_end(number);
    // In locals: the table could otherwise change, for all the compiler
    // knows, with every character written to the block.
    const std::uint8_t* const bytes = table.bytes;
    const std::size_t byte_count = table.byte_count;
    while (bit < end_bit) {
        if (at > full) {
            std::fwrite(block.text, 1, static_cast<std::size_t>(at - block.text), out);
            at = block.text;
        }
        const std::uint64_t word_bit = bit & ~std::uint64_t{63};
        std::uint64_t primes =
            ~table_word(bytes, byte_count, static_cast<std::size_t>(word_bit >> 3)) & (~std::uint64_t{0} << (bit & 63));
        const std::uint64_t word_end_bit = std::min(word_bit + 64, end_bit);
        if (word_end_bit - word_bit < 64) {
            primes &= (std::uint64_t{1} << (word_end_bit - word_bit)) - 1;
        }
        const std::uint64_t word_first = 2 * word_bit + 1;
        if (2 * word_end_bit < quiet_end && word_first + WORD_SPAN - number.value < decimal_detail::COUNTED_GAPS) {
            // Nearly always: no number of the word has a new digit or carries
            // out of the counter's low eight, and no gap is long, so each
            // prime is one addition to the digits.
            std::uint32_t last = number.value;
            while (primes != 0) {
                const auto value =
                    static_cast<std::uint32_t>(word_first) + 2 * static_cast<std::uint32_t>(std::countr_zero(primes));
                decimal_counter_step(number, value - last);
                last = value;
                at = decimal_counter_write(number, at);
                *at++ = '\t';
                primes &= primes - 1;
            }
            number.value = last;
        } else {
            while (primes != 0) {
                const std::uint64_t prime_bit = word_bit + static_cast<unsigned>(std::countr_zero(primes));
                append(static_cast<std::uint32_t>(2 * prime_bit + 1));
                primes &= primes - 1;
            }
            quiet_end = decimal_counter_quiet_end(number);
        }
        bit = word_end_bit;
    }
    std::fwrite(block.text, 1, static_cast<std::size_t>(at - block.text), out);
}
