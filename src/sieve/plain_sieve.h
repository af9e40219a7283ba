// The straightforward sieve pass, kept as the reference the fast pass is checked against.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

#include "sieve_bits.h"
#include "sieve_reporter.h"

// One forward pass over the odd candidates: a candidate still clear when reached
// is prime, is counted, reported, and strikes its odd multiples from 3p on.
// Returns the number of primes below the limit, 2 included.
std::uint32_t plain_sieve_fill(sieve_bits& table, const sieve_reporter& reporter = {});
