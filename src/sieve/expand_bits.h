// What every way of expanding shares: where a wheel byte's bits go among the table's, and the portable loop.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wheel_layout.h"

namespace expand_bits {

// 30 numbers are 15 odd ones; the wheel bits stand for the eight prime to 30,
// odd numbers 0, 3, 5, 6, 8, 9, 11 and 14 of them (1, 7, 11, ..., 29), and
// the other seven are multiples of 3 or 5.
// The table bit, among the 15, of wheel bit i.
constexpr std::uint64_t odd_spot(std::size_t i) { return std::uint64_t{1} << ((WHEEL_RESIDUES[i] - 1) / 2); }

constexpr std::uint64_t wheel_spots() {
    std::uint64_t spots = 0;
    for (std::size_t i = 0; i < WHEEL_RESIDUES.size(); ++i) {
        spots |= odd_spot(i);
    }
    return spots;
}
constexpr std::uint64_t WHEEL_SPOTS = wheel_spots();
constexpr std::uint64_t THREES_AND_FIVES = 0x7FFF & ~WHEEL_SPOTS;

// The 15 table bits of each wheel byte value, the multiples of 3 and 5 struck.
constexpr std::array<std::uint16_t, 256> expanded_bytes() {
    std::array<std::uint16_t, 256> expanded{};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t bits = THREES_AND_FIVES;
        for (std::size_t i = 0; i < WHEEL_RESIDUES.size(); ++i) {
            if ((value >> i & 1) != 0) {
                bits |= odd_spot(i);
            }
        }
        expanded[value] = static_cast<std::uint16_t>(bits);
    }
    return expanded;
}
constexpr std::array<std::uint16_t, 256> EXPANDED = expanded_bytes();

// 240 numbers: 8 wheel bytes in, 120 bits (15 bytes) out, as a low word and
// the 56 bits above it.
struct odd_bits {
    std::uint64_t low, high;
};

inline odd_bits expand_group_by_lookup(const std::uint8_t* group) {
    std::uint64_t halves[2];
    for (std::size_t h = 0; h < 2; ++h) {
        const std::uint8_t* bytes = group + 4 * h;
        halves[h] = std::uint64_t{EXPANDED[bytes[0]]} | std::uint64_t{EXPANDED[bytes[1]]} << 15 |
                    std::uint64_t{EXPANDED[bytes[2]]} << 30 | std::uint64_t{EXPANDED[bytes[3]]} << 45;
    }
    return {halves[0] | halves[1] << 60, halves[1] >> 4};
}

inline void store_bits(std::uint8_t* table, const odd_bits& bits, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        if (bytes == 16) {
            std::memcpy(table, &bits.low, 8);
            std::memcpy(table + 8, &bits.high, 8);
            return;
        }
    }
    std::uint8_t out[16];
    for (unsigned i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(bits.low >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(bits.high >> (8 * i));
    }
    std::memcpy(table, out, bytes);
}

// A group's 120 bits hold its 8 bytes' multiples of 3 and 5, struck, besides
// the wheel bits.
constexpr unsigned THREES_AND_FIVES_IN_GROUP = WHEEL_BYTES_PER_GROUP * std::popcount(THREES_AND_FIVES);

// The byte order does not matter to a count of bits.
inline unsigned struck_in_group(const std::uint8_t* group) {
    std::uint64_t word;
    std::memcpy(&word, group, 8);
    return static_cast<unsigned>(std::popcount(word)) + THREES_AND_FIVES_IN_GROUP;
}

// Only the bytes that are written count.
inline unsigned struck_in_part(const odd_bits& bits, std::size_t bytes) {
    unsigned struck = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint64_t word = i < 8 ? bits.low : bits.high;
        struck += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(word >> (8 * (i % 8)))));
    }
    return struck;
}

// Whole groups but the last are written 16 bytes at a time, the 16th byte
// being the next group's first, which its own store then writes again; the
// last group, and a part group at the end, exactly. The struck bits are
// counted from the wheel bytes as they go by: no pass over the table.
[[gnu::always_inline]] inline std::uint64_t expand_by_lookup(const std::uint8_t* wheel, std::size_t table_bytes,
                                                             std::uint8_t* table) {
    std::uint64_t struck = 0;
    std::size_t done = 0;
    for (; done + 2 * TABLE_BYTES_PER_GROUP <= table_bytes;
         done += TABLE_BYTES_PER_GROUP, wheel += WHEEL_BYTES_PER_GROUP) {
        store_bits(table + done, expand_group_by_lookup(wheel), 16);
        struck += struck_in_group(wheel);
    }
    for (; done < table_bytes; done += TABLE_BYTES_PER_GROUP, wheel += WHEEL_BYTES_PER_GROUP) {
        const odd_bits bits = expand_group_by_lookup(wheel);
        const std::size_t bytes = std::min<std::size_t>(TABLE_BYTES_PER_GROUP, table_bytes - done);
        store_bits(table + done, bits, bytes);
        struck += struck_in_part(bits, bytes);
    }
    return struck;
}

}  // namespace expand_bits
