// The pass's worker threads: chunks from a shared counter, their primes reported as found.
// SPDX-License-Identifier: BSD-2-Clause
#include "chunk_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <ctime>

#include "cpus.h"
#include "prefault.h"
#include "sieve_assert.h"
#include "sleep_wake.h"
#include "spin_pause.h"
#include "thread_start.h"

namespace {

// A worker keeps its cursors on its own stack, and needs little more.
static_assert(sizeof(prime_cursors) < THREAD_STACK_BYTES / 2);

// How many times the calling thread looks for news before it sleeps, once
// every chunk is taken: a few segments' time.
constexpr unsigned NEWS_SPINS = 100'000;
// How long the calling thread, having written all there is to write, waits
// for more before it fills a chunk itself: a fraction of a segment's time.
constexpr std::int64_t CATCH_UP_WAIT_NS = 50'000;

// A reading of the monotonic clock, in nanoseconds.
std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// On the calling thread: reports the primes found since the last report.
void report_news(chunk_run& run) {
    const std::uint32_t prime_count = run.prime_count.load(std::memory_order_relaxed);
    if (prime_count > run.reported) {
        tell_progress(run.reporter, run.reported, prime_count);
        run.reported = prime_count;
    }
}

// On the calling thread, where it has a CPU of its own: whether news after
// `seen` comes within CATCH_UP_WAIT_NS. Each worker says how far it has come
// after each segment, so while many are at work news comes far sooner than
// that, and a chunk of the calling thread's own would only hold the lines
// back; while few are, it seldom does.
bool news_soon(const chunk_run& run, std::uint32_t seen) {
    if (!run.keep_off_caller || run.workers_started == 0) {
        return false;
    }
    const std::int64_t until = monotonic_ns() + CATCH_UP_WAIT_NS;
    for (;;) {
        for (unsigned spin = 0; spin < 64; ++spin) {
            if (value_of(run.news) != seen) {
                return true;
            }
            spin_pause();
        }
        if (monotonic_ns() >= until) {
            return false;
        }
    }
}

// On the calling thread: waits for news after `seen`. Where it has its CPU
// to itself, it looks a while before it sleeps: a sleeping thread was woken
// too late for the wait to gain.
void wait_for_news(chunk_run& run, std::uint32_t seen) {
    wait_while(run.news, seen, run.keep_off_caller ? NEWS_SPINS : 0);
}

// A worker's news, for the calling thread, woken if it waits for it.
void publish(chunk_run& run) { add_and_wake(run.news, 1); }

// Fills the next chunk no one has taken; false when none is left.
bool fill_next_chunk(const chunk_filler_thread& filler) {
    chunk_run& run = *filler.run;
    const std::size_t chunk = run.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= run.schedule.chunk_count) {
        return false;
    }
    run.fill(*run.job, chunk, filler);
    run.filled.fetch_add(1, std::memory_order_release);
    if (!filler.calling_thread) {
        publish(run);
    }
    return true;
}

void* worker_thread(void* start_data) {
    const worker_start& start = *static_cast<const worker_start*>(start_data);
    chunk_run& run = *start.run;
    prime_cursors cursors;  // on this thread's own stack
    if (run.keep_off_caller) {
        // Where it fails, the worker runs wherever the system puts it.
        sched_setaffinity(0, sizeof run.worker_cpus, &run.worker_cpus);
    }
    // While the others start, the worker asks for its buffer's pages and for
    // one page of the table's start: the first rounds of chunks are small and
    // all fall there, and threads that fault in the same huge page at once
    // each clear one, all but the first for nothing. The calling thread maps
    // nothing meanwhile, so none of this holds it up.
    prefault_for_writing(start.buffer, run.schedule.buffer_bytes);
    const std::size_t offset = std::size_t{start.index} * HUGE_PAGE;
    if (offset < run.schedule.first_bytes) {
        prefault_for_writing(run.schedule.first_pages + offset, std::min(HUGE_PAGE, run.schedule.first_bytes - offset));
    }
    sleep_while(run.open, 0);
    const chunk_filler_thread worker{&run, &cursors, static_cast<std::uint8_t*>(start.buffer), false};
    while (fill_next_chunk(worker)) {
    }
    return nullptr;
}

// Starts up to `wanted` workers; stops at the first that cannot start. Their
// memory is mapped first, all at once, so that the calling thread maps
// nothing while workers start, and asking for their pages never waits for it.
void start_workers(chunk_run& run, unsigned wanted) {
    run.workers_started = 0;
    const unsigned mapped = map_thread_memory(run.worker_memory, wanted, run.schedule.buffer_bytes);
    for (unsigned w = 0; w < mapped; ++w) {
        run.starts[w] = {&run, w, thread_buffer(run.worker_memory, w)};
    }
    while (run.workers_started < mapped &&
           start_thread(run.worker_memory, run.workers_started, worker_thread, &run.starts[run.workers_started],
                        run.worker_ids[run.workers_started])) {
        ++run.workers_started;
    }
}

// Sets the run up for `schedule`: nothing taken, filled or reported yet
// beyond the `counted` primes.
void set_up_run(chunk_run& run, const chunk_schedule& schedule, chunk_filler fill, const fill_job& job,
                const sieve_reporter& reporter, std::uint32_t counted) {
    run.schedule = schedule;
    run.fill = fill;
    run.job = &job;
    run.next_chunk.store(0, std::memory_order_relaxed);
    run.open.store(0, std::memory_order_relaxed);
    run.reporter = reporter;
    run.prime_count.store(counted, std::memory_order_relaxed);
    run.filled.store(0, std::memory_order_relaxed);
    run.news.store(0, std::memory_order_relaxed);
    run.reported = counted;
}

// Starts up to `wanted` workers on every CPU but the calling thread's,
// where the system says which that is, so that its writes keep their pace.
// Each, once made, moves to those CPUs, asks for its pages, and sleeps,
// giving back the CPU it was on, perhaps the calling thread's, so that the
// next starts at once; all are woken together once all are made. The
// calling thread then takes its own copy of the process's descriptors,
// which makes each of its writes cheaper
// (design.md: "The calling thread writes the lines", "The calling thread's
// own descriptors").
void launch_workers(chunk_run& run, unsigned wanted) {
    run.keep_off_caller = wanted > 0 && cpus_but_this_one(run.worker_cpus);
    start_workers(run, wanted);
    if (run.workers_started > 0) {
        unshare(CLONE_FILES);
    }
    store_and_wake(run.open, 1);
}

// The calling thread's part: it reports the primes as they are found, in
// whatever chunks, and whenever it has reported all there is and no more
// comes soon, the workers are behind it: it fills the next chunk itself,
// reporting between its segments. Alone, it does all the work.
void report_and_fill(chunk_run& run, const calling_thread_memory& caller) {
    const chunk_filler_thread calling_thread{&run, caller.cursors, caller.buffer, true};
    for (;;) {
        const std::uint32_t seen = value_of(run.news);
        const bool all_filled = run.filled.load(std::memory_order_acquire) == run.schedule.chunk_count;
        report_news(run);
        if (all_filled) {
            return;
        }
        if (!news_soon(run, seen) && !fill_next_chunk(calling_thread)) {
            wait_for_news(run, seen);
        }
    }
}

}  // namespace

void add_segment_primes(const chunk_filler_thread& filler, std::uint32_t segment_primes) {
    chunk_run& run = *filler.run;
    run.prime_count.fetch_add(segment_primes, std::memory_order_relaxed);
    if (filler.calling_thread) {
        // The calling thread, filling a chunk itself, reports the progress of
        // all as it goes.
        report_news(run);
    } else {
        publish(run);
    }
}

std::uint32_t run_chunks(chunk_run& run, const calling_thread_memory& caller, const chunk_schedule& schedule,
                         chunk_filler fill, const fill_job& job, const sieve_reporter& reporter,
                         std::uint32_t counted) {
    // More chunks would leave part of the table unsieved; a larger buffer
    // would be overrun in the calling thread's.
    SIEVE_ASSERT(schedule.chunk_count <= MAX_CHUNKS);
    set_up_run(run, schedule, fill, job, reporter, counted);
    // The calling thread is one of the threads wanted. More workers than
    // chunks would find nothing to do.
    const std::size_t others = schedule.threads > 1 ? schedule.threads - 1 : 0;
    const auto wanted = static_cast<unsigned>(std::min({others, std::size_t{MAX_THREADS}, schedule.chunk_count}));
    launch_workers(run, wanted);
    prefault_for_writing(caller.buffer, schedule.buffer_bytes);
    prefault_for_writing(caller.cursors, sizeof *caller.cursors);
    report_and_fill(run, caller);
    for (unsigned t = 0; t < run.workers_started; ++t) {
        pthread_join(run.worker_ids[t], nullptr);
    }
    unmap_thread_memory(run.worker_memory);
    return run.reported;
}
