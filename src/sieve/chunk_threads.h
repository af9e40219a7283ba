// Sharing the pass out among threads, a chunk of the table at a time, with results in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sieving_primes.h"

// No pass is cut into more chunks than this.
inline constexpr std::size_t MAX_CHUNKS = 4096;

// How many CPUs this process may run on (its affinity mask); at least 1.
unsigned usable_cpus();

// Fills chunk `chunk` of the job with the worker's own cursors and window
// space (`window_space` bytes of it), and returns the number of primes in it.
// If `between_parts` is not null, the filler calls it every millisecond or so
// of work (between segments): on the calling thread, it reports the chunks the
// others finished meanwhile.
using chunk_filler = std::uint32_t (*)(const void* job, std::size_t chunk, prime_cursors& cursors,
                                       std::uint8_t* window_space, void (*between_parts)());

// Takes the prime count of one chunk, on the calling thread.
using chunk_reporter = void (*)(void* context, std::uint32_t count);

// The most window space a filler may ask for: the calling thread's is static.
inline constexpr std::size_t MAX_WINDOW_SPACE = (std::size_t{1} << 20) + (std::size_t{1} << 17);

// Fills chunks 0 to chunk_count - 1 (at most MAX_CHUNKS) on the calling thread
// and on up to thread_count - 1 others, each with `window_space` bytes (at
// most MAX_WINDOW_SPACE) of its own, and hands each chunk's count to `report`
// on the calling thread in chunk order, as soon as it and every chunk before
// it are done. A thread that cannot be started, or cannot have its window
// space, is done without: the calling thread alone can do all the work.
// Returns once every chunk is filled and reported, with every other thread
// ended.
void run_chunks(std::size_t chunk_count, unsigned thread_count, std::size_t window_space, chunk_filler fill,
                const void* job, chunk_reporter report, void* report_context);
