// The listing's running decimal counter against a fresh conversion of every number.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <string>

#include "decimal_counter.h"

namespace {

std::string text_of(const decimal_counter& counter) {
    char buffer[MAX_DECIMAL_DIGITS + DECIMAL_SLACK];
    return {buffer, decimal_counter_write(counter, buffer)};
}

// Runs from `first` in steps of `step` for `count` numbers, across the
// carries and length changes near each start.
TEST(DecimalCounter, KeepsUpWithEveryStepAcrossCarriesAndLengths) {
    const struct {
        std::uint32_t first;
        std::uint32_t step;
        std::uint32_t count;
    } runs[] = {{0, 1, 20'000},          {2, 2, 10'000},        {3, 998, 3'000},           {99'999'000, 7, 400},
                {999'999'000, 2, 1'000}, {9'999'900, 999, 300}, {4'294'900'000, 331, 200}, {41, 1'001, 50}};
    for (const auto& run : runs) {
        decimal_counter counter = decimal_counter_start(run.first);
        ASSERT_EQ(text_of(counter), std::to_string(run.first));
        std::uint32_t value = run.first;
        for (std::uint32_t i = 1; i < run.count; ++i) {
            value += run.step;
            decimal_counter_advance(counter, value);
            ASSERT_EQ(text_of(counter), std::to_string(value)) << "from " << run.first << " by " << run.step;
        }
    }
}

TEST(DecimalCounter, ReachesTheTopOfTheRange) {
    decimal_counter counter = decimal_counter_start(4'294'967'000U);
    decimal_counter_advance(counter, 4'294'967'291U);
    EXPECT_EQ(text_of(counter), "4294967291");
    decimal_counter_advance(counter, 4'294'967'295U);
    EXPECT_EQ(text_of(counter), "4294967295");
}

}  // namespace
