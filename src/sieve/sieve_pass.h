// The sieve pass the program runs: fills the table, reports progress and the summary.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"

// Strikes every odd composite below table.limit, prints the progress lines and
// the summary with the whole seconds taken, and returns the prime count.
std::uint32_t run_sieve(sieve_bits& table, std::FILE* out);
