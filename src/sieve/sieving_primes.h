// The primes that strike the windows one multiple at a time, and where each stands on its wheel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wheel_layout.h"

// Primes below this are laid down by the pre-sieve patterns instead, or (2, 3
// and 5) have no bits in the windows.
inline constexpr std::uint32_t PRESIEVE_LIMIT = 252;

// The odd primes below 2^16 number 6,541: enough for any 32-bit limit.
inline constexpr std::size_t MAX_SIEVING_PRIMES = 6'541;

// Where each group of sieving primes starts in sieving_prime_list(): medium
// ones for p mod 30 = 1, 7, 11, 13, 17, 19, 23, 29, then large ones likewise;
// the last entry ends them. Grouped by residue, they need no striker chosen
// prime by prime.
inline constexpr std::size_t RESIDUE_CLASSES = WHEEL_RESIDUES.size();
using prime_groups = std::array<std::size_t, 2 * RESIDUE_CLASSES + 1>;

// Finds the sieving primes for `limit` (the primes above PRESIEVE_LIMIT whose
// square is below it) and groups them: medium ones, below `large_prime`, and
// large ones. They stay in static storage, read-only until the next call.
prime_groups find_sieving_primes(std::uint32_t limit, std::uint32_t large_prime);
const std::uint32_t* sieving_prime_list();

// One worker's place in each prime's multiples, p * (30m + k) with k one of
// the eight multipliers prime to 30: the window byte of its turn, p * m, and
// which of the turn's eight multiples is the next to strike. Fixed in size,
// so a worker keeps it on its own stack or in static storage, never the heap.
struct prime_cursors {
    std::array<std::uint32_t, MAX_SIEVING_PRIMES> turn;
    std::array<std::uint8_t, MAX_SIEVING_PRIMES> wheel;
};

// Sets the cursors of the first `count` primes to their first multiple at or
// after window byte `first_byte` that is struck: p * k with k >= p and k prime
// to 30.
void place_cursors(prime_cursors& cursors, std::size_t count, std::uint64_t first_byte);
