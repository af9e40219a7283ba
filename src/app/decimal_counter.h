// The decimal text of a rising run of numbers, kept up by adding each gap digit by digit.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "sieve_assert.h"

// Room a written number needs: its digits, and the bytes past them that
// decimal_counter_write may scribble on (it stores whole eight-byte words; the
// caller overwrites the rest with what follows).
inline constexpr int MAX_DECIMAL_DIGITS = 10;
inline constexpr int DECIMAL_SLACK = 8;

// Primes are listed in order, a small gap apart, so the listing does not
// convert every prime afresh: it keeps the last eight digits of the number
// one digit to a byte (units in the lowest byte) and adds the gap's digits to
// all eight at once in one 64-bit addition, with the carries running from
// byte to byte. That is a handful of operations per number, where a full
// conversion takes several multiplications and table look-ups.
struct decimal_counter {
    std::uint64_t low_digits;  // value % 10^8, a digit (0 to 9) a byte
    std::uint32_t high;        // value / 10^8, at most 42
    std::uint16_t high_text;   // its digits as they lie in memory, the first at the lower address
    int high_length;           // their number: 0 while high is 0
    std::uint32_t value;
    int length;                // digits of value, while below 10^8
    int leading_zero_bits;     // 8 * (8 - length): the zeros ahead of the digits, in bits
    std::uint64_t next_power;  // 10^length
};

namespace decimal_detail {

// Gaps this size or more start the counter afresh. Between primes below 2^32
// no gap reaches 400.
inline constexpr std::uint32_t COUNTED_GAPS = 1'000;

inline constexpr std::uint64_t BYTE_ONES = 0x0101'0101'0101'0101;
inline constexpr std::uint64_t BYTE_HIGHS = 0x8080'8080'8080'8080;
// Each byte is biased by 256 - 10, so that a byte sum of 10 or more, and only
// such a sum, carries into the next byte.
inline constexpr std::uint64_t CARRY_BIAS = 0xF6 * BYTE_ONES;

// A gap's digits, a byte each, with the bias already added.
constexpr std::array<std::uint64_t, COUNTED_GAPS> make_biased_gaps() {
    std::array<std::uint64_t, COUNTED_GAPS> gaps{};
    for (std::uint32_t gap = 0; gap < COUNTED_GAPS; ++gap) {
        gaps[gap] = CARRY_BIAS + (gap % 10) + ((gap / 10 % 10) << 8) + (std::uint64_t{gap / 100} << 16);
    }
    return gaps;
}

inline constexpr std::array<std::uint64_t, COUNTED_GAPS> BIASED_GAPS = make_biased_gaps();

// The digits of a sum of digits and a biased gap. Bytes that carried hold
// their digit; the others still hold the bias, which sets their top bit: take
// 0xF6 back off those.
inline std::uint64_t unbiased(std::uint64_t sum) {
    const std::uint64_t biased = sum & BYTE_HIGHS;
    return sum - (((biased << 1) - (biased >> 7)) & CARRY_BIAS);
}

}  // namespace decimal_detail

// The text of the high part, once for each 10^8 numbers.
inline void decimal_counter_set_high(decimal_counter& counter, std::uint32_t high) {
    counter.high = high;
    const char text[2] = {static_cast<char>('0' + (high < 10 ? high : high / 10)), static_cast<char>('0' + high % 10)};
    std::memcpy(&counter.high_text, text, 2);
    counter.high_length = high < 10 ? static_cast<int>(high != 0) : 2;
}

// Once per area, so kept out of line, away from the listing loop.
[[gnu::noinline]] inline decimal_counter decimal_counter_start(std::uint32_t value) {
    decimal_counter counter{.low_digits = 0,
                            .high = 0,
                            .high_text = 0,
                            .high_length = 0,
                            .value = value,
                            .length = 1,
                            .leading_zero_bits = 8 * 7,
                            .next_power = 10};
    decimal_counter_set_high(counter, value / 100'000'000);
    std::uint32_t low = value % 100'000'000;
    for (int digit = 0; digit < 8; ++digit) {
        counter.low_digits |= std::uint64_t{low % 10} << (8 * digit);
        low /= 10;
    }
    while (counter.next_power <= value) {
        ++counter.length;
        counter.leading_zero_bits -= 8;
        counter.next_power *= 10;
    }
    return counter;
}

// Moves the counter on to `value`, which is not below the one it holds.
inline void decimal_counter_advance(decimal_counter& counter, std::uint32_t value) {
    using namespace decimal_detail;
    SIEVE_ASSERT(value >= counter.value);
    const std::uint32_t gap = value - counter.value;
    if (gap >= COUNTED_GAPS) {
        counter = decimal_counter_start(value);
        return;
    }
    std::uint64_t sum = 0;
    const bool carried_out = __builtin_add_overflow(counter.low_digits, BIASED_GAPS[gap], &sum);
    counter.low_digits = unbiased(sum);
    if (carried_out) {
        decimal_counter_set_high(counter, counter.high + 1);
    }
    counter.value = value;
    while (value >= counter.next_power) {  // a long gap from a small number passes several
        ++counter.length;
        counter.leading_zero_bits -= 8;
        counter.next_power *= 10;
    }
}

// The first number from which decimal_counter_advance has more to do than
// add: one with more digits, or a carry out of the low eight.
inline std::uint64_t decimal_counter_quiet_end(const decimal_counter& counter) {
    return std::min(counter.next_power, (std::uint64_t{counter.high} + 1) * 100'000'000);
}

// Moves the counter on by `gap` (below COUNTED_GAPS) to `value`, which is
// below decimal_counter_quiet_end: the digits' addition alone.
inline void decimal_counter_step(decimal_counter& counter, std::uint32_t gap) {
    using namespace decimal_detail;
    SIEVE_ASSERT(gap < COUNTED_GAPS);
    counter.low_digits = unbiased(counter.low_digits + BIASED_GAPS[gap]);
}

// Writes the number whose low eight digits, a byte each as the counter keeps
// them, are `low_digits`, and whose high part and length are the counter's,
// at `out`, which needs MAX_DECIMAL_DIGITS + DECIMAL_SLACK bytes of room.
// Returns the position after the last digit.
inline char* decimal_counter_write_digits(const decimal_counter& counter, std::uint64_t low_digits, char* out) {
    using namespace decimal_detail;
    // The units are the lowest byte of the word: stored as it is on a
    // big-endian machine, and byte-swapped on a little-endian one, the
    // highest digit comes first in memory, as text reads.
    constexpr bool LITTLE = std::endian::native == std::endian::little;
    const std::uint64_t text = (LITTLE ? __builtin_bswap64(low_digits) : low_digits) | ('0' * BYTE_ONES);
    if (counter.high_length == 0) {
        // Drop the leading zeros by shifting them out of the first bytes.
        const std::uint64_t digits = LITTLE ? text >> counter.leading_zero_bits : text << counter.leading_zero_bits;
        std::memcpy(out, &digits, 8);
        return out + counter.length;
    }
    // A one-digit high part's second byte is overwritten by the low digits.
    std::memcpy(out, &counter.high_text, 2);
    std::memcpy(out + counter.high_length, &text, 8);
    return out + counter.high_length + 8;
}

// Writes the counter's number at `out`, as decimal_counter_write_digits.
inline char* decimal_counter_write(const decimal_counter& counter, char* out) {
    return decimal_counter_write_digits(counter, counter.low_digits, out);
}

// Writes the number `offset` (below COUNTED_GAPS) past the counter's at
// `out`, as decimal_counter_write, where that number is below
// decimal_counter_quiet_end: the counter is left as it is.
inline char* decimal_counter_write_at(const decimal_counter& counter, std::uint32_t offset, char* out) {
    using namespace decimal_detail;
    SIEVE_ASSERT(offset < COUNTED_GAPS);
    return decimal_counter_write_digits(counter, unbiased(counter.low_digits + BIASED_GAPS[offset]), out);
}
