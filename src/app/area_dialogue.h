// The interactive half of the program: asking for areas and listing their primes.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdio>

#include "console_output.h"
#include "listing_threads.h"
#include "sieve_bits.h"

// Asks for a start and an end again and again and lists the primes of each
// half-open area, until an end not above the start (compared unsigned) or the
// end of input. Only reads the table. `split` is how a large area's listing
// may be shared among threads.
void run_area_dialogue(const sieve_bits& table, std::FILE* in, const console_stream& out,
                       const listing_split& split = {});
