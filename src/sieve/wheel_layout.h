// The wheel layout: a wheel byte for each 30 numbers, a bit for each of the eight prime to 30.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Bit i of wheel byte b stands for the number 30b + WHEEL_RESIDUES[i]; the
// other numbers are multiples of 2, 3 or 5 and have no bits.
inline constexpr std::array<std::uint8_t, 8> WHEEL_RESIDUES = {1, 7, 11, 13, 17, 19, 23, 29};

// 240 numbers, the least common multiple of 30 and 16, are 8 wheel bytes
// and 15 table bytes (16 numbers a byte): segments are expanded into the
// table a group of 8 wheel bytes at a time.
inline constexpr std::size_t WHEEL_BYTES_PER_GROUP = 8;
inline constexpr std::size_t TABLE_BYTES_PER_GROUP = 15;

// The bit of residue r mod 30 in its byte; 0 for a residue with no bit.
constexpr std::uint8_t wheel_bit(std::uint64_t r) {
    for (unsigned i = 0; i < WHEEL_RESIDUES.size(); ++i) {
        if (WHEEL_RESIDUES[i] == r) {
            return static_cast<std::uint8_t>(1U << i);
        }
    }
    return 0;
}
