// Striking the sieving primes' multiples into a window, a window or a segment at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieving_primes.h"

// Group indices for strike_prime_groups: the medium primes, and the large ones.
inline constexpr std::size_t MEDIUM_GROUPS = 0;
inline constexpr std::size_t LARGE_GROUPS = RESIDUE_CLASSES;

// Strikes the multiples of the primes of groups `from` to `from + 7`, from each
// one's cursor up to window byte `end`, and moves the cursors on. `window`
// holds window bytes from `origin` on. A wheel turn that starts before `end`
// is struck whole, its strikes past `end` landing ahead of time in bytes the
// caller has not pre-sieved yet (it ORs the patterns in, so they stay), never
// more than the largest sieving prime's count of bytes past `end`.
void strike_prime_groups(std::uint8_t* window, std::uint64_t origin, prime_cursors& cursors, const prime_groups& groups,
                         std::size_t from, std::uint64_t end);
