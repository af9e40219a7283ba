// The straightforward sieve pass, kept as the reference the fast pass is checked against.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"

// One forward pass over the odd candidates: a candidate still clear when reached
// is prime, is counted, and strikes its odd multiples from 3p on. Prints the
// progress lines; returns the number of primes below the limit, 2 included.
std::uint32_t plain_sieve_fill(sieve_bits& table, std::FILE* out);
