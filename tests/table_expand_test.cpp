// Expanding wheel bytes into table bytes: every way of doing it against the numbers each bit stands for.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "table_expand.h"
#include "wheel_layout.h"

namespace {

// Table bit b stands for the odd number 2b + 1, wheel bit i of byte w for
// 30w + WHEEL_RESIDUES[i]: a table bit is struck where the wheel bit of its
// number is, and wherever the number is an odd multiple of 3 or 5.
std::vector<std::uint8_t> expected_table(const std::vector<std::uint8_t>& wheel, std::size_t table_bytes) {
    std::vector<std::uint8_t> table(table_bytes, 0);
    for (std::uint64_t bit = 0; bit < 8 * table_bytes; ++bit) {
        const std::uint64_t n = 2 * bit + 1;
        const std::uint8_t wheel_bit_of_n = wheel_bit(n % 30);
        const bool struck = wheel_bit_of_n == 0 ? (n % 3 == 0 || n % 5 == 0)
                                                : (wheel[static_cast<std::size_t>(n / 30)] & wheel_bit_of_n) != 0;
        if (struck) {
            table[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1U << (bit % 8));
        }
    }
    return table;
}

std::uint64_t struck_bits(const std::vector<std::uint8_t>& table, std::size_t bytes) {
    std::uint64_t struck = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        struck += static_cast<unsigned>(std::popcount(table[i]));
    }
    return struck;
}

// Whole and part groups of 15 table bytes, one and many; the bytes just past
// the end must stay as they were.
TEST(TableExpand, EveryWayExpandsTheWheelBytesAndCountsWhatItStruck) {
    const expander_list usable = usable_expanders();
    std::vector<expander> ways(usable.ways, usable.ways + usable.count);
    ways.push_back(expand_segment);
    std::mt19937 random(1812);
    for (std::size_t table_bytes : {1U, 7U, 8U, 14U, 15U, 16U, 29U, 30U, 31U, 45U, 59U, 60U, 61U, 76U, 1000U, 4095U}) {
        std::vector<std::uint8_t> wheel((table_bytes + 14) / 15 * 8);
        for (std::uint8_t& byte : wheel) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::vector<std::uint8_t> expected = expected_table(wheel, table_bytes);
        for (std::size_t w = 0; w < ways.size(); ++w) {
            std::vector<std::uint8_t> table(table_bytes + 16, 0xA5);
            const std::uint64_t struck = ways[w](wheel.data(), table_bytes, table.data());
            const std::vector<std::uint8_t> written(table.begin(),
                                                    table.begin() + static_cast<std::ptrdiff_t>(table_bytes));
            EXPECT_EQ(written, expected) << "way " << w << ", " << table_bytes << " bytes";
            EXPECT_EQ(struck, struck_bits(expected, table_bytes)) << "way " << w << ", " << table_bytes << " bytes";
            for (std::size_t i = table_bytes; i < table.size(); ++i) {
                EXPECT_EQ(table[i], 0xA5) << "way " << w << " wrote byte " << i << " of " << table_bytes;
            }
        }
    }
}

}  // namespace
