// The fast fill of the table: a segmented sieve over cache-sized windows of 30 numbers a byte, on every core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"

// How the pass cuts up its work. A 0 leaves the choice to the pass: sizes
// from the processor's caches, as many threads as the process may run on
// (fewer for a small table), chunks that give every thread several. Sizes
// are in window bytes, of 30 numbers each (the table has 16 a byte), and are
// rounded to whole multiples of 8 of them.
struct sieve_tuning {
    unsigned threads = 0;
    std::size_t window_bytes = 0;   // struck by the medium primes while in L1
    std::size_t segment_bytes = 0;  // struck by the large primes while in L2; a multiple of the window
    std::size_t chunk_bytes = 0;    // one thread's piece; a multiple of the segment
};

// Takes a table that is all clear, as sieve_bits_create makes it, and leaves
// it exactly as plain_sieve_fill does (every odd composite below the limit
// struck, nothing else), and prints the same progress lines in the same order,
// from the calling thread. Returns the number of primes below the limit.
std::uint32_t window_sieve_fill(sieve_bits& table, std::FILE* out, const sieve_tuning& tuning);
std::uint32_t window_sieve_fill(sieve_bits& table, std::FILE* out);
