// The fast fill of the table: a segmented sieve over cache-sized windows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"

// Leaves the table exactly as plain_sieve_fill does (every odd composite below
// the limit struck, nothing else) and prints the same progress lines, a
// window's worth at a time. Returns the number of primes below the limit.
std::uint32_t window_sieve_fill(sieve_bits& table, std::FILE* out);
