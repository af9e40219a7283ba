// Striking the sieving primes' multiples into the table, a window or a segment at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieving_primes.h"

// Group indices for strike_prime_groups: the medium primes, and the large ones.
inline constexpr std::size_t MEDIUM_GROUPS = 0;
inline constexpr std::size_t LARGE_GROUPS = 4;

// Strikes the multiples of the primes of groups `from` to `from + 3`, from each
// one's cursor up to `end_bit`, and moves the cursors on. A wheel turn that
// runs past `end_bit` is struck whole, some of its strikes landing ahead of
// time in bytes the caller has not pre-sieved yet (it ORs the patterns in, so
// they stay). Nothing at or past byte `bound_bytes` is ever touched.
void strike_prime_groups(std::uint8_t* bytes, prime_cursors& cursors, const prime_groups& groups, std::size_t from,
                         std::uint64_t end_bit, std::size_t bound_bytes);
