// How a pass cuts up its work: the window, segment and chunk sizes, from the tuning and the caches, and the chunks.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <array>
#include <cstddef>

#include "chunk_threads.h"
#include "sieving_primes.h"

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

inline constexpr std::size_t KIB = 1024;
inline constexpr std::size_t LARGEST_SEGMENT = 1024 * KIB;
// Strikes land at most a sieving prime's count of bytes, under 2^16, past a
// segment's end: a buffer holds a segment and that reach. The calling
// thread's is in the pass memory, this size.
inline constexpr std::size_t MAX_BUFFER_BYTES = LARGEST_SEGMENT + ROOT_BOUND;

struct pass_layout {
    std::size_t window_bytes;
    std::size_t segment_bytes;
    std::size_t chunk_bytes;  // the largest chunk
    unsigned threads;
    bool graded;  // chunks that grow from a segment at the start and shrink towards the end
};

inline std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

// The sizes for a table of `wheel_bytes` (`table_bytes` in the table) cut as
// the tuning, which must be valid, says; what it leaves, from the caches and
// the CPUs.
pass_layout choose_layout(std::size_t wheel_bytes, std::size_t table_bytes, const sieve_tuning& tuning);

struct chunk_plan {
    std::size_t count;
    std::array<std::size_t, MAX_CHUNKS + 1> starts;  // in wheel bytes; chunk c ends where c + 1 starts
};

// The chunks of a table of `wheel_bytes` cut by `layout` (see pass_plan.cpp).
void plan_chunks(std::size_t wheel_bytes, const pass_layout& layout, chunk_plan& plan);
