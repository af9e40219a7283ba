// Writing unsigned numbers as decimal text.
#include "decimal_writer.h"

#include <array>
#include <cstring>

namespace {

// "00" to "99": one table look-up and one two-byte copy per pair of digits,
// instead of a division for every digit.
constexpr std::array<char, 200> make_digit_pairs() {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> DIGIT_PAIRS = make_digit_pairs();

int decimal_length(std::uint32_t value) {
    int length = 1;
    for (std::uint32_t bound = 10; length < MAX_DECIMAL_DIGITS && value >= bound; bound *= 10) {
        ++length;
    }
    return length;
}

}  // namespace

char* write_decimal(char* out, std::uint32_t value) {
    const int length = decimal_length(value);
    char* end = out + length;
    char* p = end;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, &DIGIT_PAIRS[2 * (value % 100)], 2);
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, &DIGIT_PAIRS[2 * value], 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}
