// The pass's worker threads: chunks from a shared counter, their primes reported in table order as found.
#include "chunk_threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "prefault.h"

namespace {

// Small stacks, so that threads still start when the table has taken most of
// the address space there is; a worker needs little more than its cursors.
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{256} * 1024;
static_assert(sizeof(prime_cursors) < THREAD_STACK_BYTES / 2);

constexpr unsigned MAX_THREADS = 1024;

// A chunk's progress word: the primes found in it so far (far fewer than
// 2^31 in any chunk), and DONE once it is filled.
constexpr std::uint32_t DONE = std::uint32_t{1} << 31;

// One pass's shared state. Static, as is the calling thread's cursors: a pass
// on the calling thread alone needs no memory beyond what the program was
// loaded with.
struct chunk_run {
    std::size_t chunk_count;
    chunk_filler fill;
    const void* job;
    std::size_t window_space;
    // The CPUs the workers may use: all but the calling thread's, where the
    // system says which that is.
    cpu_set_t worker_cpus;
    bool keep_off_caller;
    std::atomic<std::size_t> next_chunk;
    // Workers wait here until the calling thread has started them all.
    std::atomic<std::uint32_t> open;
    // Written with release by the chunk's filler, read with acquire by the
    // calling thread.
    std::array<std::atomic<std::uint32_t>, MAX_CHUNKS> progress;
    // Only the calling thread reports, and only it touches these.
    chunk_reporter report;
    void* report_context;
    std::size_t front;          // the first chunk not reported in full
    std::uint32_t front_shown;  // the primes reported of it
};
chunk_run run;
prime_cursors calling_thread_cursors;
std::array<std::uint8_t, MAX_WINDOW_SPACE> calling_thread_window_space;

// On the calling thread: reports every prime found in table order since the
// last report; returns the front chunk's progress word, to wait on.
std::uint32_t report_found() {
    while (run.front < run.chunk_count) {
        const std::uint32_t state = run.progress[run.front].load(std::memory_order_acquire);
        const std::uint32_t found = state & ~DONE;
        if (found > run.front_shown) {
            run.report(run.report_context, found - run.front_shown);
            run.front_shown = found;
        }
        if ((state & DONE) == 0) {
            return state;
        }
        ++run.front;
        run.front_shown = 0;
    }
    return DONE;
}

// A worker's progress, for the calling thread, woken if it waits for it.
void publish(std::size_t chunk, std::uint32_t state) {
    run.progress[chunk].store(state, std::memory_order_release);
    run.progress[chunk].notify_one();
}

// The calling thread, filling chunks itself, shows its own progress as it goes.
void publish_and_report(std::size_t chunk, std::uint32_t found) {
    run.progress[chunk].store(found, std::memory_order_relaxed);
    report_found();
}

// Fills the next chunk no one has taken; false when none is left.
bool fill_next_chunk(prime_cursors& cursors, std::uint8_t* window_space, chunk_progress progress) {
    const std::size_t chunk = run.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= run.chunk_count) {
        return false;
    }
    publish(chunk, run.fill(run.job, chunk, cursors, window_space, progress) | DONE);
    return true;
}

void* worker(void* space) {
    prime_cursors cursors;  // on this thread's own stack
    if (run.keep_off_caller) {
        // Where it fails, the worker runs wherever the system puts it.
        sched_setaffinity(0, sizeof run.worker_cpus, &run.worker_cpus);
    }
    prefault_for_writing(space, run.window_space);
    run.open.wait(0, std::memory_order_acquire);
    while (fill_next_chunk(cursors, static_cast<std::uint8_t*>(space), publish)) {
    }
    return nullptr;
}

struct workers {
    std::array<pthread_t, MAX_THREADS> threads;
    std::array<void*, MAX_THREADS> spaces;
    unsigned started;
};

// Starts up to `wanted` workers, each with fresh pages of window space (given
// back once it has ended); stops at the first that cannot have them or
// cannot start.
void start_workers(workers& team, unsigned wanted) {
    team.started = 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    if (pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES) == 0) {
        while (team.started < wanted) {
            void* space = mmap(nullptr, run.window_space, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (space == MAP_FAILED) {
                break;
            }
            if (pthread_create(&team.threads[team.started], &attributes, worker, space) != 0) {
                munmap(space, run.window_space);
                break;
            }
            team.spaces[team.started] = space;
            ++team.started;
        }
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace

unsigned usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

void run_chunks(std::size_t chunk_count, unsigned thread_count, std::size_t window_space, chunk_filler fill,
                const void* job, chunk_reporter report, void* report_context) {
    run.window_space = std::min(window_space, MAX_WINDOW_SPACE);
    run.chunk_count = std::min(chunk_count, MAX_CHUNKS);
    run.fill = fill;
    run.job = job;
    run.next_chunk.store(0, std::memory_order_relaxed);
    run.open.store(0, std::memory_order_relaxed);
    run.report = report;
    run.report_context = report_context;
    run.front = 0;
    run.front_shown = 0;
    for (std::size_t c = 0; c < run.chunk_count; ++c) {
        run.progress[c].store(0, std::memory_order_relaxed);
    }
    // The calling thread is one of the threads wanted. More workers than
    // chunks would find nothing to do.
    const auto wanted = static_cast<unsigned>(
        std::min({std::size_t{thread_count > 1 ? thread_count - 1 : 0}, std::size_t{MAX_THREADS}, run.chunk_count}));
    // Every progress line is a system call on the calling thread, and where
    // those are dear they alone can take longer than the rest of the pass on
    // all the other CPUs: so the calling thread keeps a CPU to itself. A
    // worker sharing it would halve the pace of the lines, and the scheduler
    // does put one there, for milliseconds at a time, if left to itself.
    run.keep_off_caller = false;
    const int caller_cpu = sched_getcpu();
    if (wanted > 0 && caller_cpu >= 0 && sched_getaffinity(0, sizeof run.worker_cpus, &run.worker_cpus) == 0 &&
        caller_cpu < CPU_SETSIZE && CPU_ISSET(caller_cpu, &run.worker_cpus)) {
        CPU_CLR(caller_cpu, &run.worker_cpus);
        run.keep_off_caller = CPU_COUNT(&run.worker_cpus) > 0;
    }
    static workers team;
    // A new thread may be put on the calling thread's CPU and run there
    // first, leaving the calling thread waiting, milliseconds at times, for
    // its turn to start the next. Held at the start until all are there, each
    // gives its CPU back at once; once let go, they wake on the idle CPUs.
    start_workers(team, wanted);
    run.open.store(1, std::memory_order_release);
    run.open.notify_all();
    prefault_for_writing(calling_thread_window_space.data(), run.window_space);
    prefault_for_writing(&calling_thread_cursors, sizeof calling_thread_cursors);

    // The calling thread writes the progress lines as the front of the table
    // moves on. Whenever it has caught up, it fills the next chunk itself,
    // writing what has been found after each of its segments; so where the
    // lines are cheap it does a worker's share, and where they are dear it
    // only writes them. It sleeps only once no chunk is left to take. Alone,
    // it does all the work.
    for (std::uint32_t state = report_found(); state != DONE; state = report_found()) {
        if (!fill_next_chunk(calling_thread_cursors, calling_thread_window_space.data(), publish_and_report)) {
            run.progress[run.front].wait(state, std::memory_order_acquire);
        }
    }
    for (unsigned t = 0; t < team.started; ++t) {
        pthread_join(team.threads[t], nullptr);
        munmap(team.spaces[t], run.window_space);
    }
}
