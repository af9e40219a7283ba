// A large area's listing on several threads, each formatting a stretch into its slot and writing it once it is due.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"

// The table bits of an area (odd n at bit n >> 1): from `first_bit` (1 or
// more: bit 0 is the number 1) up to `end_bit`; and whether 2, which has no
// bit, is listed first.
struct listing_area {
    std::uint64_t first_bit;
    std::uint64_t end_bit;
    bool lists_two;
};

// How a listing is shared out. A 0 leaves the choice to the listing: as many
// threads as the process may run on (16 at most), stretches of 2^18 table
// bits (2^19 numbers), slots of 512 KiB, handed to the output a slot at a
// time, and threads only for areas of 2^22 bits or more.
struct listing_split {
    unsigned threads = 0;
    std::uint64_t stretch_bits = 0;  // a multiple of 64
    std::size_t slot_bytes = 0;      // at least WORD_ROOM
    std::uint64_t least_bits = 0;
    std::size_t write_bytes = 0;  // the most text handed to the output at once
    // Of the threads, how many take stretches only while the others lend them
    // the reader's CPU (one thread at least always takes them).
    unsigned lent = 0;
    // The slice the writers ask of the scheduler (writer_slice.h); 0 leaves
    // theirs.
    std::uint64_t slice_ns = 0;
};

// How many threads should format and write the area's text, as many as the
// split allows, up to one a stretch: below 2, the area is too small to gain
// from threads, and the calling thread lists it alone.
unsigned listing_writers(const listing_area& area, const listing_split& split = {});

// Writes the area's primes to `out`, byte for byte as one thread does, on
// `writers` threads, the calling one among them (2 up to listing_writers'
// count): each formats the next stretch no one has taken into its own slot,
// at most a slot's worth, and writes it once it is due (every stretch before
// it is out), so that a slow reader holds them all back. A failed write stops
// them. False, with nothing written, where the threads or their memory cannot
// be had.
bool list_primes_on_threads(const sieve_bits& table, const listing_area& area, unsigned writers, std::FILE* out,
                            const listing_split& split = {});

// The split for an output on `descriptor`: where the process may use three
// CPUs or more, every thread into the null device and three into a file;
// into a pipe, whose reader sets the pace, up to three threads that leave a
// CPU for the reader (on two CPUs one, and a second lent the reader's CPU
// while the first is preempted at its writes and not held off its CPU), for
// areas twice as large, the text handed over half the pipe at a time, so
// that no write fills the pipe and a writer seldom waits for room (a stretch
// at a time by a writer preempted at its writes), and where no writer is
// lent, the writers on a longer slice, so that other work on their CPUs
// holds them off less; one thread otherwise, and where it is a socket or a
// terminal.
listing_split split_for_output(int descriptor);
