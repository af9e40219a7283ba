// The primes that strike the windows one multiple at a time, and where each stands on its wheel.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "presieve.h"
#include "wheel_layout.h"

// The odd primes below 2^16 number 6,541: enough for any 32-bit limit.
inline constexpr std::size_t MAX_SIEVING_PRIMES = 6'541;

// Every sieving prime lies below 2^16, the square root of 2^32.
inline constexpr std::uint32_t ROOT_BOUND = 1U << 16;

// Where each bin of sieving primes starts in `primes`: a bin for each size
// (medium, then large) and residue class, p mod 30 = 1, 7, 11, 13, 17, 19,
// 23, 29; the last entry ends them. Binned by residue, they need no striker
// chosen prime by prime.
inline constexpr std::size_t RESIDUE_CLASSES = WHEEL_RESIDUES.size();
using prime_bins = std::array<std::size_t, 2 * RESIDUE_CLASSES + 1>;

// The first bin of the medium primes, and of the large ones.
inline constexpr std::size_t MEDIUM_FIRST_BIN = 0;
inline constexpr std::size_t LARGE_FIRST_BIN = RESIDUE_CLASSES;

// One pass's sieving primes, read-only while it strikes.
struct sieving_primes {
    prime_bins bins;
    std::array<std::uint32_t, MAX_SIEVING_PRIMES> primes;
    std::array<std::uint8_t, ROOT_BOUND> composite;  // where they are found
};

inline std::size_t sieving_prime_count(const sieving_primes& sieving) { return sieving.bins[2 * RESIDUE_CLASSES]; }

// Finds the sieving primes for `limit` (the primes above PRESIEVE_LIMIT whose
// square is below it) and bins them: medium ones, below `least_large`, and
// large ones.
void find_sieving_primes(std::uint32_t limit, std::uint32_t least_large, sieving_primes& sieving);

// One worker's place in each prime's multiples, p * (30m + k) with k one of
// the eight multipliers prime to 30: the wheel byte of its turn, p * m, and
// which of the turn's eight strikes is the next. Fixed in size, so a worker
// keeps it on its own stack or in static storage, never the heap.
struct prime_cursors {
    std::array<std::uint32_t, MAX_SIEVING_PRIMES> turn_byte;
    std::array<std::uint8_t, MAX_SIEVING_PRIMES> next_strike;
};

// Sets the cursors of every sieving prime to its first multiple at or after
// wheel byte `first_byte` that is struck: p * k with k >= p and k prime to
// 30.
void place_cursors(prime_cursors& cursors, const sieving_primes& sieving, std::uint64_t first_byte);
