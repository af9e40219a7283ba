// Turning typed text into the program's 32-bit numbers.
// SPDX-License-Identifier: BSD-2-Clause
#include "number_text.h"

namespace {

// The magnitude is held saturated just past the largest negative value, so any
// number of digits can follow without overflow.
constexpr std::uint32_t MAGNITUDE_CAP = 2'147'483'648U;

std::uint32_t add_digit(std::uint32_t magnitude, int digit) {
    const std::uint64_t next = std::uint64_t{magnitude} * 10 + static_cast<std::uint64_t>(digit);
    return next >= MAGNITUDE_CAP ? MAGNITUDE_CAP : static_cast<std::uint32_t>(next);
}

// Clamps to 2,147,483,647 or -2,147,483,648 and hands the result back modulo 2^32.
std::uint32_t signed_result(bool negative, std::uint32_t magnitude) {
    if (negative) {
        return 0U - magnitude;
    }
    return magnitude == MAGNITUDE_CAP ? MAGNITUDE_CAP - 1 : magnitude;
}

void discard_line(std::FILE* in) {
    int c = std::getc(in);
    while (c != EOF && c != '\n') {
        c = std::getc(in);
    }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// isspace in the C locale, which is the one this program runs in.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::uint32_t parse_limit_argument(const char* text) {
    const char* p = text;
    while (is_space(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    std::uint32_t magnitude = 0;
    for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = add_digit(magnitude, *p - '0');
    }
    return signed_result(negative, magnitude);
}

bound_reading read_bound(std::FILE* in, std::uint32_t& value) {
    int c = std::getc(in);
    while (is_space(c)) {
        c = std::getc(in);
    }
    if (c == EOF) {
        return bound_reading::end_of_input;
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = std::getc(in);
    }
    if (!is_digit(c)) {
        // The offending character may be the newline itself: put it back so the
        // line, and only that line, is dropped.
        std::ungetc(c, in);
        discard_line(in);
        return bound_reading::not_a_number;
    }
    std::uint32_t magnitude = 0;
    for (; is_digit(c); c = std::getc(in)) {
        magnitude = add_digit(magnitude, c - '0');
    }
    if (c != EOF) {
        std::ungetc(c, in);
    }
    value = signed_result(negative, magnitude);
    return bound_reading::number;
}
