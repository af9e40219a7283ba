// The listing's own decimal formatting, at every length of number.
#include <gtest/gtest.h>

#include <string>

#include "decimal_writer.h"

namespace {

TEST(DecimalWriter, WritesEveryLengthAndNothingPastTheSlack) {
    // Lengths run from one digit to ten; 1'009 and 100'000'007 have zeros inside, which must come
    // out as digits.
    for (std::uint32_t value :
         {0U, 7U, 10U, 99U, 100U, 1'009U, 10'000U, 99'999U, 123'456U, 9'999'999U, 10'000'000U, 99'999'999U,
          100'000'000U, 100'000'007U, 999'999'999U, 1'000'000'000U, 2'147'483'647U, 4'294'967'291U, 4'294'967'295U}) {
        // The number starts at offset 2, so two of the four extra bytes lie in front of it, where
        // the '#' fill shows up any write before the start.
        char buffer[MAX_DECIMAL_DIGITS + DECIMAL_SLACK + 4];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        char* end = write_decimal(buffer + 2, value);
        EXPECT_EQ(std::string(buffer + 2, end), std::to_string(value));
        EXPECT_EQ(std::string(buffer, 2), "##") << value;
        EXPECT_LE(end + DECIMAL_SLACK, std::end(buffer));
    }
}

}  // namespace
