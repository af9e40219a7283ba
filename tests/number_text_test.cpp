// Reading the limit argument and the area bounds as a signed 32-bit long, modulo 2^32.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "number_text.h"
#include "sieve_test_support.h"

namespace {

constexpr std::uint32_t MINUS(std::uint32_t magnitude) { return 0U - magnitude; }

TEST(LimitArgument, ReadsAsAtolIntoThirtyTwoBits) {
    const std::string many_digits(5'000, '9');
    const struct {
        std::string text;
        std::uint32_t value;
    } cases[] = {
        {"100", 100},
        {"  100abc", 100},
        {"\t\n\v\f\r 42", 42},
        {"+7", 7},
        {"-5", MINUS(5)},
        {"-0", 0},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"1e9", 1},
        {"\xff", 0},
        {"007", 7},
        {"2147483647", 2'147'483'647},
        {"2147483648", 2'147'483'647},
        {"99999999999", 2'147'483'647},
        {"4294967296", 2'147'483'647},
        {"-2147483648", MINUS(2'147'483'648U)},
        {"-2147483649", MINUS(2'147'483'648U)},
        {many_digits, 2'147'483'647},
        {"-" + many_digits, MINUS(2'147'483'648U)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_limit_argument(c.text.c_str()), c.value) << '"' << c.text << '"';
    }
}

// What successive reads of `input` give: the numbers read, "?" for text that is
// not a number, and "end" once input has ended.
std::vector<std::string> readings(const std::string& input) {
    stream_handle in = input_of(input);
    std::vector<std::string> seen;
    for (int reads = 0; reads < 20; ++reads) {
        std::uint32_t value = 12'345;
        switch (read_bound(in.get(), value)) {
            case bound_reading::number:
                seen.push_back(std::to_string(value));
                break;
            case bound_reading::not_a_number:
                seen.emplace_back("?");
                break;
            case bound_reading::end_of_input:
                seen.emplace_back("end");
                return seen;
        }
    }
    return seen;
}

using V = std::vector<std::string>;

TEST(BoundReading, ReadsTokensTheWayPercentLdDoes) {
    const struct {
        std::string input;
        V seen;
    } cases[] = {
        {"", {"end"}},
        {"   \n\n\t ", {"end"}},
        {"5 30", {"5", "30", "end"}},
        {"5\n30\n", {"5", "30", "end"}},
        {"\n\n  +12\n", {"12", "end"}},
        {"-5", {std::to_string(MINUS(5)), "end"}},
        {"-0 0", {"0", "0", "end"}},
        {"99999999999 -99999999999", {"2147483647", "2147483648", "end"}},
        {std::string(5'000, '7'), {"2147483647", "end"}},
        // Digits end at the first other character, which is then read as the next token.
        {"5x\n30\n", {"5", "?", "30", "end"}},
        {"12abc 7\n8", {"12", "?", "8", "end"}},
        // Not a number: the rest of the line goes, and only that line.
        {"abc\n7", {"?", "7", "end"}},
        {"-\n7", {"?", "7", "end"}},
        {"+-3\n4", {"?", "4", "end"}},
        {"- 3\n4", {"?", "4", "end"}},
        {"x\ny\n9", {"?", "?", "9", "end"}},
        {"abc", {"?", "end"}},
        {"-", {"?", "end"}},
        {std::string("\0\n5", 3), {"?", "5", "end"}},
        {"0x10", {"0", "?", "end"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readings(c.input), c.seen) << '"' << c.input << '"';
    }
}

}  // namespace
