// Listing the primes of one area from the finished table.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

#include "console_output.h"
#include "listing_threads.h"
#include "sieve_bits.h"

// Writes every prime p with area_start <= p < area_end and p < table.limit as
// "p\t", in increasing order, 2 included and 1 never; a large area on
// several threads as `split` allows (list_primes_on_threads). Nothing is
// flushed.
void list_primes(const sieve_bits& table, std::uint32_t area_start, std::uint32_t area_end, const console_stream& out,
                 const listing_split& split = {});
