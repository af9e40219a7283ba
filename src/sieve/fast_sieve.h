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
// are in wheel bytes, of 30 numbers each (the table has 16 a byte). A
// tuning that gives sizes gives the window and the segment both; see
// sieve_tuning_is_valid. A chunk is made larger where the table would
// otherwise need more chunks than a pass can plan (MAX_CHUNKS).
struct sieve_tuning {
    unsigned threads = 0;
    std::size_t window_bytes = 0;   // struck by the medium primes while in L1
    std::size_t segment_bytes = 0;  // struck by the large primes while in L2; whole windows
    std::size_t chunk_bytes = 0;    // one thread's piece at a time; whole segments
};

// Whether the pass can cut its work as `tuning` says: a window of whole
// groups (8 wheel bytes each), a segment of whole windows up to 1 MiB, given
// together, and a chunk, if given, of whole segments.
bool sieve_tuning_is_valid(const sieve_tuning& tuning);

// The window and segment a tuning that leaves them to the pass gets on this
// processor, from its caches (threads and chunk left at 0).
sieve_tuning cache_sized_tuning();

// Takes a table that is all clear, as sieve_bits_create makes it, and leaves
// it exactly as plain_sieve_fill does (every odd composite below the limit
// struck, nothing else), and prints the same progress lines in the same order,
// from the calling thread. Returns the number of primes below the limit.
// The tuning must be valid. Not reentrant: a pass works in memory of its own
// that the program was loaded with (see `pass_memory`), so one pass runs at
// a time in a process (checked under SIEVE_CHECKS).
std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out, const sieve_tuning& tuning);
std::uint32_t fast_sieve_fill(sieve_bits& table, const report_output& out);
