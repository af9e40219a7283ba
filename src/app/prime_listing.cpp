// Listing the primes of one area from the finished table.
#include "prime_listing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decimal_writer.h"

namespace {

// Numbers are gathered in a block this size and written in one call, so the
// listing costs one write per block rather than a formatted print per number.
constexpr std::size_t LISTING_BLOCK = 1U << 16;

struct listing_buffer {
    char text[LISTING_BLOCK];
    std::size_t used;
    std::FILE* out;
};

void flush_block(listing_buffer& buffer) {
    std::fwrite(buffer.text, 1, buffer.used, buffer.out);
    buffer.used = 0;
}

void append_number(listing_buffer& buffer, std::uint32_t value) {
    if (buffer.used > LISTING_BLOCK - (MAX_DECIMAL_DIGITS + DECIMAL_SLACK + 1)) {
        flush_block(buffer);
    }
    char* end = write_decimal(buffer.text + buffer.used, value);
    *end++ = '\t';
    buffer.used = static_cast<std::size_t>(end - buffer.text);
}

}  // namespace

void list_primes(const sieve_bits& table, std::uint32_t area_start, std::uint32_t area_end,
                 std::FILE* out) {
    // Nothing at or above the limit was examined, so the area is cut there.
    const std::uint64_t end = std::min(area_end, table.limit);
    if (area_start >= end) {
        return;
    }
    listing_buffer buffer{.text = {}, .used = 0, .out = out};
    if (area_start <= 2 && 2 < end) {
        append_number(buffer, 2);
    }
    // Odd n sits at bit n >> 1, counting from bit 0 of byte 0; 1 is skipped.
    // Clear bits are primes: each 64-bit word of the table is inverted and its
    // primes found one count of trailing zeros each, not one test per number.
    std::uint64_t bit = std::max<std::uint64_t>(area_start, 3) >> 1;
    const std::uint64_t end_bit = end >> 1;
    while (bit < end_bit) {
        const std::uint64_t word_bit = bit & ~std::uint64_t{63};
        const auto first_byte = static_cast<std::size_t>(word_bit >> 3);
        std::uint64_t word = 0;
        std::memcpy(&word, table.bytes + first_byte, std::min<std::size_t>(8, table.byte_count - first_byte));
        std::uint64_t primes = ~word & (~std::uint64_t{0} << (bit & 63));
        const std::uint64_t word_end_bit = std::min(word_bit + 64, end_bit);
        if (word_end_bit - word_bit < 64) {
            primes &= (std::uint64_t{1} << (word_end_bit - word_bit)) - 1;
        }
        while (primes != 0) {
            const std::uint64_t prime_bit = word_bit + static_cast<unsigned>(std::countr_zero(primes));
            append_number(buffer, static_cast<std::uint32_t>(2 * prime_bit + 1));
            primes &= primes - 1;
        }
        bit = word_end_bit;
    }
    flush_block(buffer);
}
