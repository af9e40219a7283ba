// Striking the sieving primes' multiples into a thread's buffer, a window or a segment at a time.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieving_primes.h"

// Strikes the multiples of the primes of bins `from_bin` to
// `from_bin + 7` (MEDIUM_FIRST_BIN or LARGE_FIRST_BIN), from each one's
// cursor up to wheel byte `end`, and moves the cursors on. `buffer` holds
// `buffer_bytes` wheel bytes from `origin` on; that the strikes stay inside
// it is checked (SIEVE_CHECKS), as no sanitizer sees past a mapped buffer. A turn that starts before `end` is struck
// whole, its strikes past `end` landing ahead of time in bytes the caller has
// not pre-sieved yet (it ORs the patterns in, so they stay), never more than
// the largest sieving prime's count of bytes past `end`.
void strike_prime_bins(std::uint8_t* buffer, std::size_t buffer_bytes, std::uint64_t origin, prime_cursors& cursors,
                       const sieving_primes& sieving, std::size_t from_bin, std::uint64_t end);
