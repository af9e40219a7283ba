// The fast pass: a segmented sieve in wheel bytes of 30 numbers, over cache-sized segments and windows, on every core.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"
#include "sieve_report.h"

// How the pass cuts up its work. A 0 leaves the choice to the pass: sizes
// from the processor's caches, as many threads as the process may run on
// (fewer for a small table), chunks that give every thread several. Sizes
// are in wheel bytes, of 30 numbers each (the table has 16 a byte), and are
// rounded to whole multiples of 8 of them.
struct sieve_tuning {
    unsigned threads = 0;
    std::size_t window_bytes = 0;   // struck by the medium primes while in L1
    std::size_t segment_bytes = 0;  // struck by the large primes while in L2; whole windows
    std::size_t chunk_bytes = 0;    // one thread's piece at a time; whole segments
};

// Takes a table that is all clear, as sieve_bits_create makes it, and leaves
// it exactly as plain_sieve_fill does (every odd composite below the limit
// struck, nothing else), and prints the same progress lines in the same order,
// from the calling thread. Returns the number of primes below the limit.
std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out, const sieve_tuning& tuning);
std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out);
