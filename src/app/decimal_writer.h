// Writing unsigned numbers as decimal text straight into a buffer, two digits at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr int MAX_DECIMAL_DIGITS = 10;

namespace decimal_detail {

// "00" to "99": one table look-up and one two-byte copy per pair of digits,
// instead of a division for every digit.
constexpr std::array<char, 200> make_digit_pairs() {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

inline constexpr std::array<char, 200> DIGIT_PAIRS = make_digit_pairs();

static_assert(std::endian::native == std::endian::little, "the digits are moved as little-endian words");

// Eight digits, leading zeros included, as eight bytes in text order (the
// first digit in the lowest byte). The two halves and their pairs come from
// independent divisions, so the processor works them out side by side.
inline std::uint64_t eight_digits(std::uint32_t value) {
    const std::uint32_t high = value / 10'000;
    const std::uint32_t low = value % 10'000;
    char text[8];
    std::memcpy(text, &DIGIT_PAIRS[std::size_t{2} * (high / 100)], 2);
    std::memcpy(text + 2, &DIGIT_PAIRS[std::size_t{2} * (high % 100)], 2);
    std::memcpy(text + 4, &DIGIT_PAIRS[std::size_t{2} * (low / 100)], 2);
    std::memcpy(text + 6, &DIGIT_PAIRS[std::size_t{2} * (low % 100)], 2);
    std::uint64_t digits = 0;
    std::memcpy(&digits, text, 8);
    return digits;
}

// Long listings hold numbers of one length for long stretches, so these
// branches are all but always predicted.
inline int decimal_length(std::uint32_t value) {
    if (value < 10'000) {
        return value < 10 ? 1 : value < 100 ? 2 : value < 1'000 ? 3 : 4;
    }
    if (value < 100'000'000) {
        return value < 100'000 ? 5 : value < 1'000'000 ? 6 : value < 10'000'000 ? 7 : 8;
    }
    return value < 1'000'000'000 ? 9 : 10;
}

}  // namespace decimal_detail

// Bytes past the number that write_decimal may scribble on: it stores whole
// eight-byte words, and the caller overwrites the rest with what follows.
inline constexpr int DECIMAL_SLACK = 8;

// Writes `value` in decimal at `out` and returns the position after the last
// digit. `out` needs MAX_DECIMAL_DIGITS + DECIMAL_SLACK bytes of room. Inline:
// the listing calls it once per prime.
inline char* write_decimal(char* out, std::uint32_t value) {
    using namespace decimal_detail;
    if (value >= 100'000'000) {
        const std::uint32_t top = value / 100'000'000;  // 1 to 42
        const int top_length = top < 10 ? 1 : 2;
        if (top < 10) {
            out[0] = static_cast<char>('0' + top);
        } else {
            std::memcpy(out, &DIGIT_PAIRS[std::size_t{2} * top], 2);
        }
        const std::uint64_t rest = eight_digits(value % 100'000'000);
        std::memcpy(out + top_length, &rest, 8);
        return out + top_length + 8;
    }
    const int length = decimal_length(value);
    // Drop the leading zeros by shifting them out of the low bytes.
    const std::uint64_t digits = eight_digits(value) >> (8 * (8 - length));
    std::memcpy(out, &digits, 8);
    return out + length;
}
