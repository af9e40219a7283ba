// The packed table of struck-out odd numbers: one bit per odd number below the limit.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieve_assert.h"

// Byte n >> 4 holds the odd numbers 16b+1 ... 16b+15 in bits 0 to 7; a set bit
// means struck out (composite). Even numbers have no bits of their own.
struct sieve_bits {
    std::uint8_t* bytes;
    std::size_t byte_count;
    std::uint32_t limit;
};

inline constexpr std::uint32_t LIMIT_BACKOFF_STEP = 10'000;

// Hands back `size` zeroed bytes, or nullptr when the memory cannot be had.
// sieve_bits_release gives a table back as sieve_heap_allocate took it, so an
// allocator that may refuse hands out what sieve_heap_allocate hands it.
using sieve_allocator = void* (*)(std::size_t size);

// Fresh zeroed pages; a large table starts on a 2 MiB boundary.
void* sieve_heap_allocate(std::size_t size);

inline std::size_t sieve_bytes_for_limit(std::uint32_t limit) { return (static_cast<std::size_t>(limit) >> 4) + 1; }

// Makes the table for `requested_limit`, lowering the limit while memory is
// refused. If not even the limit 0 can be had, bytes is nullptr and limit 0.
sieve_bits sieve_bits_create(std::uint32_t requested_limit, sieve_allocator allocate = sieve_heap_allocate);

void sieve_bits_release(sieve_bits& table);

// Look-up and strike take an odd number inside the table's coverage
// (0 to 16 * byte_count - 1); the caller keeps them there.
inline bool sieve_bits_is_struck(const sieve_bits& table, std::uint32_t n) {
    SIEVE_ASSERT(n % 2 == 1 && n >> 4 < table.byte_count);
    return ((table.bytes[n >> 4] >> ((n & 15U) >> 1)) & 1U) != 0;
}

inline void sieve_bits_strike(sieve_bits& table, std::uint32_t n) {
    SIEVE_ASSERT(n % 2 == 1 && n >> 4 < table.byte_count);
    table.bytes[n >> 4] |= static_cast<std::uint8_t>(1U << ((n & 15U) >> 1));
}
