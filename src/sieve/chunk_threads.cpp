// The worker threads of the pass: chunks taken from a shared counter, finished chunks reported in order.
#include "chunk_threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace {

// Small stacks, so that threads still start when the table has taken most of
// the address space there is; a worker needs little more than its cursors.
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{256} * 1024;
static_assert(sizeof(prime_cursors) < THREAD_STACK_BYTES / 2);

constexpr unsigned MAX_THREADS = 1024;

// One pass's shared state. Static, as is the calling thread's cursors: a pass
// on the calling thread alone needs no memory beyond what the program was
// loaded with.
struct chunk_run {
    std::size_t chunk_count;
    chunk_filler fill;
    const void* job;
    std::size_t window_space;
    std::atomic<std::size_t> next_chunk;
    std::array<std::uint32_t, MAX_CHUNKS> counts;
    // Set, with release, once counts[c] is written.
    std::array<std::atomic<std::uint32_t>, MAX_CHUNKS> done;
    // Only the calling thread reports, and only it touches these.
    chunk_reporter report;
    void* report_context;
    std::size_t reported;
};
chunk_run run;
prime_cursors calling_thread_cursors;
std::array<std::uint8_t, MAX_WINDOW_SPACE> calling_thread_window_space;

// On the calling thread: reports every chunk finished since the last report,
// in order, up to the first one not finished yet.
void report_finished() {
    while (run.reported < run.chunk_count && run.done[run.reported].load(std::memory_order_acquire) != 0) {
        run.report(run.report_context, run.counts[run.reported]);
        ++run.reported;
    }
}

// Fills the next chunk no one has taken; false when none is left.
bool fill_next_chunk(prime_cursors& cursors, std::uint8_t* window_space, void (*between_parts)()) {
    const std::size_t chunk = run.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= run.chunk_count) {
        return false;
    }
    run.counts[chunk] = run.fill(run.job, chunk, cursors, window_space, between_parts);
    run.done[chunk].store(1, std::memory_order_release);
    run.done[chunk].notify_one();
    return true;
}

void* worker(void* /*unused*/) {
    prime_cursors cursors;  // on this thread's own stack
    // Fresh pages, given back when the worker ends; a worker that cannot have
    // them leaves the chunks to the others.
    void* space = mmap(nullptr, run.window_space, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (space == MAP_FAILED) {
        return nullptr;
    }
    while (fill_next_chunk(cursors, static_cast<std::uint8_t*>(space), nullptr)) {
    }
    munmap(space, run.window_space);
    return nullptr;
}

// Starts up to `wanted` workers; returns how many started.
unsigned start_workers(std::array<pthread_t, MAX_THREADS>& threads, unsigned wanted) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return 0;
    }
    unsigned started = 0;
    if (pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES) == 0) {
        while (started < wanted && pthread_create(&threads[started], &attributes, worker, nullptr) == 0) {
            ++started;
        }
    }
    pthread_attr_destroy(&attributes);
    return started;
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
    run.report = report;
    run.report_context = report_context;
    run.reported = 0;
    for (std::size_t c = 0; c < run.chunk_count; ++c) {
        run.done[c].store(0, std::memory_order_relaxed);
    }
    // Workers beside the calling thread; more than one a chunk would find
    // nothing to do.
    const std::size_t helpers = std::min<std::size_t>(thread_count > 1 ? thread_count - 1 : 0, MAX_THREADS);
    const auto wanted = static_cast<unsigned>(std::min(helpers, run.chunk_count > 0 ? run.chunk_count - 1 : 0));
    std::array<pthread_t, MAX_THREADS> threads;
    const unsigned started = start_workers(threads, wanted);

    // The calling thread works too, and reports what the others finished
    // every millisecond or so of its own work, so that the progress lines,
    // one write each, keep up with the threads; once no chunk is left to
    // take, it waits for the others' in order.
    while (fill_next_chunk(calling_thread_cursors, calling_thread_window_space.data(), report_finished)) {
        report_finished();
    }
    while (run.reported < run.chunk_count) {
        run.done[run.reported].wait(0, std::memory_order_acquire);
        report_finished();
    }
    for (unsigned t = 0; t < started; ++t) {
        pthread_join(threads[t], nullptr);
    }
}
