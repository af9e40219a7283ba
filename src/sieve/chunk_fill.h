// One chunk of the table filled, a segment and a window at a time, in a worker's own buffer.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunk_threads.h"
#include "pass_plan.h"
#include "sieving_primes.h"

// What every chunk is filled from, read-only while the threads run.
struct fill_job {
    std::uint8_t* table;
    std::size_t table_bytes;
    std::uint32_t limit;
    std::size_t reach;  // how far past a segment's end its strikes may land
    pass_layout layout;
    const sieving_primes* primes;
    const chunk_plan* chunks;
};

// Fills chunk `chunk` of `job` with the worker's cursors and buffer (see
// chunk_fill.cpp), saying with add_segment_primes after each segment how many
// primes it found there.
void fill_chunk(const fill_job& job, std::size_t chunk, const chunk_filler_thread& filler);
