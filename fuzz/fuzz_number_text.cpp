// Fuzzes both number readers against a plain reading of the same rules written here.
// SPDX-License-Identifier: BSD-2-Clause
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "number_text.h"

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The 32-bit result of a sign and a run of decimal digits: the digits compared
// as text with the bounds of a signed 32-bit long, then converted.
std::uint32_t expected_value(bool negative, const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
    const std::string bound = negative ? "2147483648" : "2147483647";
    const bool too_big =
        significant.size() > bound.size() || (significant.size() == bound.size() && significant > bound);
    const long long magnitude = too_big ? std::stoll(bound) : std::stoll(significant);
    return static_cast<std::uint32_t>(negative ? -magnitude : magnitude);
}

struct reading {
    bound_reading kind;
    std::uint32_t value;
};

// One "%ld" reading of text[at...], moving `at` past what it takes.
reading expected_bound(const std::string& text, std::size_t& at) {
    while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    if (at == text.size()) {
        return {bound_reading::end_of_input, 0};
    }
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') {
        ++at;
    }
    if (at == text.size() || !is_digit(static_cast<unsigned char>(text[at]))) {
        // The rest of the line goes, its newline too.
        const std::size_t newline = text.find('\n', at);
        at = newline == std::string::npos ? text.size() : newline + 1;
        return {bound_reading::not_a_number, 0};
    }
    std::string digits;
    while (at < text.size() && is_digit(static_cast<unsigned char>(text[at]))) {
        digits += text[at++];
    }
    return {bound_reading::number, expected_value(negative, digits)};
}

std::uint32_t expected_argument(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    std::string digits;
    while (at < text.size() && is_digit(static_cast<unsigned char>(text[at]))) {
        digits += text[at++];
    }
    return expected_value(negative, digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // An argument ends at its first NUL, as in argv.
    const std::string argument = text.substr(0, text.find('\0'));
    fuzz_check(parse_limit_argument(argument.c_str()) == expected_argument(argument), "argument value");

    if (size == 0) {
        return 0;
    }
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    fuzz_check(in != nullptr, "fmemopen");
    std::size_t at = 0;
    // Every reading but the last takes at least one byte.
    for (std::size_t readings = 0; readings <= size + 1; ++readings) {
        const reading expected = expected_bound(text, at);
        std::uint32_t value = 0;
        const bound_reading kind = read_bound(in, value);
        fuzz_check(kind == expected.kind, "bound kind");
        if (kind == bound_reading::end_of_input) {
            break;
        }
        fuzz_check(kind != bound_reading::number || value == expected.value, "bound value");
        fuzz_check(std::cmp_equal(std::ftell(in), at), "bound left the stream elsewhere");
        fuzz_check(readings < size + 1, "bound reading never ends");
    }
    std::fclose(in);
    return 0;
}
