// Sharing the pass out among threads, a chunk of the table at a time, the primes found reported as they come.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sieve_reporter.h"
#include "sieving_primes.h"
#include "thread_start.h"

// No pass is cut into more chunks than this, nor runs on more threads.
inline constexpr std::size_t MAX_CHUNKS = 4096;
inline constexpr unsigned MAX_THREADS = 1024;

struct fill_job;  // what the chunks are filled from: the pass's own
struct chunk_run;

// A thread that fills chunks, a worker or the calling thread: its cursors
// and buffer, and the run it works for.
struct chunk_filler_thread {
    chunk_run* run;
    prime_cursors* cursors;
    std::uint8_t* buffer;
    bool calling_thread;
};

// Fills chunk `chunk` of `job` with the worker's cursors and buffer, saying
// with add_segment_primes on the way every prime it finds there.
using chunk_filler = void (*)(const fill_job& job, std::size_t chunk, const chunk_filler_thread& filler);

// Where a filler says how far it has come: `segment_primes` more primes
// found since it last said, every millisecond or so of work (after each
// segment), so that the progress lines can count them before its chunk is
// done.
void add_segment_primes(const chunk_filler_thread& filler, std::uint32_t segment_primes);

// How a pass is shared out: chunks 0 to chunk_count - 1, on up to `threads`
// threads, each with a buffer of `buffer_bytes`; and the memory the first
// chunks write, `first_bytes` from `first_pages`, which the workers fault in
// before they start, a HUGE_PAGE each.
struct chunk_schedule {
    std::size_t chunk_count;
    unsigned threads;
    std::size_t buffer_bytes;
    std::uint8_t* first_pages;
    std::size_t first_bytes;
};

// A worker's start: the run, its place among the workers, and its buffer.
struct worker_start {
    chunk_run* run;
    unsigned index;
    void* buffer;
};

// One run's state, shared by its threads. The words they share:
//
// - next_chunk: the chunks taken, each by the one thread whose fetch_add
//   returned its number (relaxed: a chunk's number is all it needs; the job
//   it is filled from was written before the threads started).
// - open: 0 until the calling thread has started every worker, then 1, by
//   store_and_wake (release); each worker sleeps on it (sleep_while, acquire)
//   before it takes a chunk. It rules out a worker that fills on the calling
//   thread's CPU while that thread still starts the others.
// - prime_count: the primes found so far, those counted before the chunks
//   among them, raised by each filler after each segment (relaxed: a count,
//   read by the calling thread for the progress lines only).
// - filled: the chunks filled, raised after the chunk's last `prime_count`
//   with release; the calling thread reads it with acquire, and once it
//   reads every chunk, its next read of `prime_count` is the final count. It
//   rules out a summary one chunk's primes short. The table bytes need no
//   order here: the workers are joined before the table is read.
// - news: raised by add_and_wake (release) after `prime_count` or `filled`
//   grows on a worker; the calling thread reads it before it looks at those two
//   and sleeps on it (sleep_while) only while it holds what it read, so that
//   growth after its look always wakes it.
struct chunk_run {
    chunk_schedule schedule;
    chunk_filler fill;
    const fill_job* job;
    // The CPUs the workers may use: all but the calling thread's, where the
    // system says which that is.
    cpu_set_t worker_cpus;
    bool keep_off_caller;
    std::atomic<std::size_t> next_chunk;
    std::atomic<std::uint32_t> open;
    std::atomic<std::uint32_t> prime_count;
    std::atomic<std::size_t> filled;
    std::atomic<std::uint32_t> news;
    // Only the calling thread reports, and only it touches these.
    sieve_reporter reporter;
    std::uint32_t reported;  // the primes reported, those counted before the chunks among them
    std::array<pthread_t, MAX_THREADS> worker_ids;
    std::array<worker_start, MAX_THREADS> starts;
    unsigned workers_started;
    thread_memory worker_memory;  // their stacks and buffers
};

// What the calling thread fills chunks with: the pass's own cursors, and a
// buffer of at least the schedule's buffer_bytes.
struct calling_thread_memory {
    prime_cursors* cursors;
    std::uint8_t* buffer;
};

// Fills every chunk of `schedule` and reports the primes found to
// `reporter` on the calling thread as they are found, in whatever chunks:
// `counted` before any chunk (the prime 2, which has no bit), then every
// chunk's, so that each report is the primes found so far. Returns that
// count at the end. With more than one thread,
// the other threads fill chunks, each with a buffer of its own, and the
// calling thread reports, and fills a chunk whenever it has reported all
// there is and no more comes soon; with one, or if no other thread can be
// started or have its buffer, the calling thread does it all with `caller`.
// A thread that cannot be started is done without. Returns once every chunk
// is filled and reported, with every other thread ended.
std::uint32_t run_chunks(chunk_run& run, const calling_thread_memory& caller, const chunk_schedule& schedule,
                         chunk_filler fill, const fill_job& job, const sieve_reporter& reporter, std::uint32_t counted);
