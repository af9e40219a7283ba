// Sharing the pass out among threads, a chunk of the table at a time, with results in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieving_primes.h"

// No pass is cut into more chunks than this.
inline constexpr std::size_t MAX_CHUNKS = 4096;

// How many CPUs this process may run on (its affinity mask); at least 1.
unsigned usable_cpus();

// Where a filler says how far it has come: the number of primes it has found
// so far in `chunk`, every millisecond or so of work (after each segment), so
// that the progress lines can follow it before the chunk is done.
using chunk_progress = void (*)(std::size_t chunk, std::uint32_t found);

// Fills chunk `chunk` of the job with the worker's own cursors and window
// space (`window_space` bytes of it), calling `progress` on the way, and
// returns the number of primes in it.
using chunk_filler = std::uint32_t (*)(const void* job, std::size_t chunk, prime_cursors& cursors,
                                       std::uint8_t* window_space, chunk_progress progress);

// Takes a number of primes found beyond those it was given before, on the
// calling thread.
using chunk_reporter = void (*)(void* context, std::uint32_t count);

// The most window space a filler may ask for: the calling thread's is static.
inline constexpr std::size_t MAX_WINDOW_SPACE = (std::size_t{1} << 20) + (std::size_t{1} << 17);

// Fills chunks 0 to chunk_count - 1 (at most MAX_CHUNKS) and hands the primes
// found to `report` on the calling thread in table order: a chunk's as far as
// it has come once every chunk before it is done. With thread_count above 1,
// up to thread_count - 1 other threads fill chunks, each with `window_space`
// bytes (at most MAX_WINDOW_SPACE) of its own, and the calling thread reports
// and fills a chunk whenever it has nothing to report; with 1, or if no other
// thread can be started or have its window space, the calling thread does it
// all. A thread that cannot be started is done without. Returns once every
// chunk is filled and reported, with every other thread ended.
void run_chunks(std::size_t chunk_count, unsigned thread_count, std::size_t window_space, chunk_filler fill,
                const void* job, chunk_reporter report, void* report_context);
