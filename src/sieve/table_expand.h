// Expanding a finished segment (a wheel byte for each 30 numbers) into odd-number table bytes.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `table_bytes` table bytes (16 numbers each) from the wheel bytes at
// `wheel` (30 numbers each; 8 wheel bytes give 15 table bytes), the first
// wheel byte standing for the same numbers as the first table byte, a
// multiple of 240. A struck wheel bit stays struck; the odd multiples of 3
// and 5, which have no wheel bits, come out struck, 3 and 5 among them.
// Returns the number of struck bits it wrote.
using expander = std::uint64_t (*)(const std::uint8_t* wheel, std::size_t table_bytes, std::uint8_t* table);

// The way this processor does it best, chosen on the first call.
std::uint64_t expand_segment(const std::uint8_t* wheel, std::size_t table_bytes, std::uint8_t* table);

// Every way this build has that this processor can run, for the tests: the
// portable one first, the one expand_segment chooses last.
struct expander_list {
    expander ways[2];
    std::size_t count;
};
expander_list usable_expanders();
