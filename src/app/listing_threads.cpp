// A large area's listing on several threads, each writing the text it formats once it is due.
// SPDX-License-Identifier: BSD-2-Clause
#include "listing_threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "cpus.h"
#include "listing_text.h"
#include "sleep_wake.h"
#include "spin_pause.h"
#include "thread_start.h"
#include "writer_slice.h"

namespace {

// Each constant's figures are in doc/history.md ("The listing's sizes and
// counts"); design.md gives the rule.
// Stretches small enough to share out, large enough that a turn's cost is
// small beside its text.
constexpr std::uint64_t STRETCH_BITS = std::uint64_t{1} << 18;
constexpr std::size_t SLOT_BYTES = std::size_t{512} * 1024;
// Below this many bits (2^23 numbers, about a millisecond of one thread's
// formatting), starting the threads costs more than they save.
constexpr std::uint64_t LEAST_BITS = std::uint64_t{1} << 22;
// At most 16 threads, as more would only wait.
constexpr unsigned MAX_WRITERS = 16;
// Into a pipe: three writers, keeping a CPU for the reader, for areas twice
// as large, and half the pipe a write where its size cannot be had (64 KiB
// is Linux's default pipe). The reader sets the pace: more writers only spin
// and sleep, and take the reader's CPU. Where keeping it leaves one writer,
// a second is lent the reader's CPU (look_at_lending).
constexpr unsigned PIPE_WRITERS = 3;
constexpr std::size_t FALLBACK_PIPE_BLOCK = std::size_t{32} * 1024;
constexpr std::uint64_t PIPE_LEAST_BITS = 2 * LEAST_BITS;
// Into a file, whose copy into the page cache sets the pace: three writers
// keep up with it.
constexpr unsigned FILE_WRITERS = 3;
// How many times a writer looks whether its stretch is due (a fraction of a
// millisecond) before it sleeps.
constexpr unsigned WRITER_SPINS = 1U << 14;
// How many times the writer of a stretch looks whether the next stretch's
// writer, if it is looking, has taken its own text (a few microseconds)
// before it writes that text itself.
constexpr unsigned HANDOVER_SPINS = 1U << 8;
// How many stretches a steady writer takes at once where the reader's CPU
// could be lent and is not (take_due_stretches): enough that their short
// last writes are few, few enough that the lending is looked at again soon.
constexpr std::uint32_t DUE_STRETCHES = 16;
// Where each write is taken at once, on two CPUs the writers share two CPUs
// and gain nothing, and a large area pays the threads' start.
constexpr unsigned LEAST_CPUS = 3;

// One writer's slot: the text of the stretch it holds, up to `position.at`.
struct listing_slot {
    char* text;
    std::uint64_t text_end_bit;  // the stretch's end, or the bit where its text filled the slot
    listing_position position;   // where the text ends
};

// A stretch's text: how far it has come, and the slot that holds it.
// The stretches taken and not yet written are at most one a writer, each in
// its writer's slot (a writer takes the next only once its own is written),
// and they follow one another from `written` on: stretch s keeps its text's
// stage in texts[s % writers], which no other stretch uses meanwhile.
struct stretch_text {
    // READY_AT(s) once the text of stretch s is in `slot` (a release);
    // TAKEN_AT(s) once a writer has taken it to write it out (an acquire, in
    // one exchange: one writer alone takes it).
    std::atomic<std::uint32_t> stage;
    // Stored before the release of READY_AT, read after its acquire. Atomic
    // (and relaxed), as the writer of the stretch a round later stores it
    // again: the counts keep that store from coming while this round's is
    // read, but no acquire of this round's write orders the two.
    std::atomic<listing_slot*> slot;
};

constexpr std::uint32_t ready_at(std::uint32_t stretch) { return 4 * stretch + 1; }
constexpr std::uint32_t taken_at(std::uint32_t stretch) { return 4 * stretch + 2; }

// One listing's state, shared by its writers. The words they share:
//
// - next_stretch: the stretches taken, each by the one writer whose
//   fetch_add returned its number, or a run of them by the writer whose
//   compare_exchange raised it past them (relaxed: what a stretch is
//   formatted from was written before the writers started).
// - texts: each stretch's READY_AT and TAKEN_AT, above.
// - written: the stretches out; only the writer that took stretch s's text
//   (or the run that holds s) raises it past s (add_and_wake, seq_cst), once
//   s is out. A writer reads it (seq_cst) to know whether its stretch is
//   due, and (acquire) whether its slot is free again: written > s means
//   stretch s's text is out and the write that took it has let go of the
//   slot. Its seq_cst store and the writer's seq_cst store of READY_AT,
//   each followed by a seq_cst read of the other, rule out a stretch ready
//   and due that neither takes (write_while_ready).
// - lending: LENT while a lent writer is to take stretches, NOT_LENT while
//   it is not; stored only by the steady writers, once they have looked at
//   their waits (store_and_wake; read relaxed, as it orders nothing), and
//   made FINISHED by the calling thread once every steady writer is joined,
//   so that no store comes after it to put a lent writer back to sleep. A
//   lent writer sleeps on it only while it holds no stretch, so no stretch
//   waits for a lent writer asleep; it takes the next stretch once the word
//   is no longer NOT_LENT, and leaves when none is left.
// - stopped: set (release) where a write failed, before `written` is raised
//   to wake every writer that waits; each writer reads it (acquire) before
//   it writes and whenever it wakes. It is needed because `written` alone,
//   raised to wake them, would say that a stretch not written is out.
struct listing_run {
    const sieve_bits* table;
    listing_area area;
    std::FILE* out;
    std::uint64_t base_bit;  // the area's first bit, rounded down to a stretch
    std::uint64_t stretch_bits;
    std::size_t slot_bytes;
    std::size_t write_bytes;
    std::uint32_t stretch_count;
    unsigned writers;
    unsigned steady_writers;  // writers 0 up to this one take stretches whatever the lending
    std::atomic<std::uint32_t> next_stretch;
    std::atomic<std::uint32_t> written;  // writers wait on it (sleep_wake.h)
    std::atomic<std::uint32_t> lending;  // sleep_wake.h
    std::atomic<bool> stopped;
    std::array<stretch_text, MAX_WRITERS> texts;
};

constexpr std::uint32_t NOT_LENT = 0;
constexpr std::uint32_t LENT = 1;
constexpr std::uint32_t FINISHED = 2;

std::uint64_t stretch_first(const listing_run& run, std::uint32_t stretch) {
    return std::max(run.area.first_bit, run.base_bit + stretch * run.stretch_bits);
}

std::uint64_t stretch_end(const listing_run& run, std::uint32_t stretch) {
    return std::min(run.area.end_bit, run.base_bit + (stretch + std::uint64_t{1}) * run.stretch_bits);
}

// Stops every writer, waking those that wait.
void stop_writers(listing_run& run) {
    run.stopped.store(true, std::memory_order_release);
    add_and_wake(run.written, 1);
}

// How a writer hands its text to a pipe, and how often it was preempted
// doing so (write_stretch); whether it is lent, and how long it has waited
// for a CPU (look_at_lending).
struct writer_pace {
    bool whole_text;             // the next stretch's text in one write, whatever the write size
    long preempted;              // the times the writer had been preempted as it took the stretch it writes
    long writes;                 // that stretch's writes so far
    long all_writes;             // the writes of every stretch it has written
    long all_preempted;          // the times it was preempted at them
    bool lent;                   // takes stretches only while the steady writers lend it the reader's CPU
    int waits_file;              // the thread's schedstat, where a steady writer looks at the lending; or -1
    std::int64_t ran_before;     // its time on a CPU as it began, in nanoseconds
    std::int64_t waited_before;  // its time waiting for one as it began
};

// Hands `length` bytes of text to `out` in writes of at most `most` bytes
// (0: in one), none after a write has failed; returns how many it made.
long send_text(const char* text, std::size_t length, std::size_t most, std::FILE* out) {
    const std::size_t step = most != 0 ? most : length;
    long writes = 0;
    for (std::size_t sent = 0; sent < length && std::ferror(out) == 0; sent += step) {
        std::fwrite(text + sent, 1, std::min(step, length - sent), out);
        ++writes;
    }
    return writes;
}

// The times the calling thread has been preempted; 0 where that cannot be had.
long involuntary_switches() {
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
}

// Where the text goes to a pipe, the writer looks how often it has been
// preempted as it takes a stretch to write, and again once the stretch is
// out, so that the next stretch's writer does not wait for that look. From
// the stretch's writes it takes whether to write its next stretch in one.
void look_before_writing(const listing_run& run, writer_pace& pace) {
    if (run.write_bytes != 0) {
        pace.preempted = involuntary_switches();
        pace.writes = 0;
    }
}

void look_after_writing(const listing_run& run, writer_pace& pace) {
    if (run.write_bytes != 0) {
        const long preempted = involuntary_switches() - pace.preempted;
        pace.whole_text = 2 * preempted >= std::max(pace.writes, 1L);
        pace.all_writes += pace.writes;
        pace.all_preempted += preempted;
    }
}

// The calling thread's time on a CPU and its time waiting for one, from its
// schedstat; false where they cannot be read.
bool read_run_and_wait(int waits_file, std::int64_t& ran, std::int64_t& waited) {
    char text[96];
    const ssize_t length = pread(waits_file, text, sizeof text - 1, 0);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    char* after_ran = nullptr;
    ran = std::strtoll(text, &after_ran, 10);
    waited = std::strtoll(after_ran, nullptr, 10);
    return true;
}

// Whether the run has a lent writer beside its steady ones.
bool has_lent_writer(const listing_run& run) { return run.steady_writers < run.writers; }

// Where a steady writer may lend the reader's CPU: opens its schedstat, and
// reads where its times begin.
void open_waits(const listing_run& run, writer_pace& pace) {
    pace.waits_file = -1;
    if (!pace.lent && has_lent_writer(run)) {
        pace.waits_file = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (pace.waits_file >= 0 && !read_run_and_wait(pace.waits_file, pace.ran_before, pace.waited_before)) {
            close(pace.waits_file);
            pace.waits_file = -1;
        }
    }
}

// In a run with a lent writer, whether the reader's CPU is not lent now.
bool nothing_lent(const listing_run& run) {
    return has_lent_writer(run) && value_of(run.lending, std::memory_order_relaxed) != LENT;
}

// Once a steady writer's stretches are out: the reader's CPU is lent while,
// over all the writer has written, it was preempted at half its writes or
// more, and it has waited for a CPU less than it has run. Preempted at its
// writes, the writer has the reader woken on its own CPU, as no other is
// free: the reader's CPU is not the reader's, and a second writer can format
// there while the first writes. Waiting for a CPU longer than it runs, the
// writer shares its CPU with other work of its priority: each wait for a
// slice of that work holds back every stretch after the waiting writer's,
// and a second writer only waits more.
void look_at_lending(listing_run& run, const writer_pace& pace) {
    std::int64_t ran = 0;
    std::int64_t waited = 0;
    if (pace.waits_file < 0 || !read_run_and_wait(pace.waits_file, ran, waited)) {
        return;
    }
    const bool preempted_at_writes = 2 * pace.all_preempted >= std::max(pace.all_writes, 1L);
    const bool runs_more_than_it_waits = waited - pace.waited_before < ran - pace.ran_before;
    const std::uint32_t lending = preempted_at_writes && runs_more_than_it_waits ? LENT : NOT_LENT;
    if (value_of(run.lending, std::memory_order_relaxed) != lending) {
        store_and_wake(run.lending, lending);
    }
}

void format_stretch(const listing_run& run, std::uint32_t stretch, listing_slot& slot) {
    const std::uint64_t first_bit = stretch_first(run, stretch);
    slot.position.at = slot.text;
    start_listing(slot.position, first_bit, stretch == 0 && run.area.lists_two);
    slot.text_end_bit =
        write_primes(*run.table, first_bit, stretch_end(run, stretch), slot.position, slot.text + run.slot_bytes);
}

// Once the stretch is due: writes its text, then the rest of the stretch where
// its text filled the slot before the stretch's end (no stretch of the
// default size has that many primes), formatted in the slot a slotful at a
// time once the text before it is out; each in writes of `write_bytes`.
// False where a write has failed.
//
// A writer that was preempted at half its writes of a stretch or more writes
// its next stretch in one write, and goes on so while that write is
// preempted. Into a pipe, where no CPU is free for the reader, the kernel
// wakes the reader on the writer's CPU, and at each write it preempts the
// writer to read that write's text; in one write, the writer sleeps in the
// kernel while the reader takes the text, a pipeful at a time, as a writer
// of text already made does. Where the reader has a CPU of its own, the
// writes of `write_bytes` go on while it reads, and are seldom preempted.
bool write_stretch(const listing_run& run, std::uint32_t stretch, listing_slot& slot, writer_pace& pace) {
    const std::uint64_t end = stretch_end(run, stretch);
    const std::size_t most = pace.whole_text ? 0 : run.write_bytes;
    pace.writes += send_text(slot.text, static_cast<std::size_t>(slot.position.at - slot.text), most, run.out);
    for (std::uint64_t bit = slot.text_end_bit; bit < end && std::ferror(run.out) == 0;) {
        slot.position.at = slot.text;
        bit = write_primes(*run.table, bit, end, slot.position, slot.text + run.slot_bytes);
        pace.writes += send_text(slot.text, static_cast<std::size_t>(slot.position.at - slot.text), most, run.out);
    }
    return std::ferror(run.out) == 0;
}

// Writes the due stretch, and each after it that is ready, wherever their
// writers are: so that the output goes on while a writer whose text is ready
// has not been given a CPU again. A stretch is written by the one writer that
// takes its text; one that is not ready yet is left to its own writer, which
// then finds it due. Returns at the first stretch not ready or taken.
//
// The stretch's writer                  The writer of the stretch before
//   text.stage = READY_AT(s)              written = s, and wakes
//   due = written == s                    take = text.stage == READY_AT(s)
// All four in one order (seq_cst), so that not both read the other's old
// value: a stretch ready and due that neither takes.
void write_while_ready(listing_run& run, std::uint32_t due, writer_pace& pace) {
    while (due < run.stretch_count && !run.stopped.load(std::memory_order_acquire)) {
        stretch_text& text = run.texts[due % run.writers];
        std::uint32_t ready = ready_at(due);
        if (!text.stage.compare_exchange_strong(ready, taken_at(due), std::memory_order_seq_cst)) {
            return;
        }
        look_before_writing(run, pace);
        if (!write_stretch(run, due, *text.slot.load(std::memory_order_relaxed), pace)) {
            stop_writers(run);
            return;
        }
        add_and_wake(run.written, 1, std::memory_order_seq_cst);
        look_after_writing(run, pace);
        ++due;
        // The next stretch's writer, if it is looking, writes its own text,
        // which is still in its CPU's cache: it is given the moment to.
        for (unsigned spins = HANDOVER_SPINS;
             spins > 0 && run.texts[due % run.writers].stage.load(std::memory_order_relaxed) == ready_at(due);
             --spins) {
            spin_pause();
        }
    }
}

// Waits until the stretch's text is written and its slot free again, writing
// it, and those after it, when it is due and no other writer has: false once
// the run has stopped. While the stretch before it is being written, a
// writer that slept now would wake too late to write its own text: it looks
// for WRITER_SPINS before it sleeps. Further off, it sleeps at once, so that
// one writer at a time looks, however many there are and however few CPUs
// they share.
bool wait_until_written(listing_run& run, std::uint32_t stretch, writer_pace& pace) {
    const auto written = [&run] { return value_of(run.written, std::memory_order_seq_cst); };
    for (std::uint32_t now = written(); now <= stretch; now = written()) {
        if (run.stopped.load(std::memory_order_acquire)) {
            return false;
        }
        if (now == stretch) {
            write_while_ready(run, stretch, pace);
            if (written() == stretch) {
                sleep_while(run.written, stretch);  // another writer is writing it
            }
            continue;
        }
        // Beside a lent writer, the writers and the reader outnumber the
        // CPUs: a writer that looked would take the reader's.
        const bool looks = now + 1 == stretch && !has_lent_writer(run);
        wait_while(run.written, now, looks ? WRITER_SPINS : 0);
    }
    return !run.stopped.load(std::memory_order_acquire);
}

// The next stretch no one has taken; a lent writer first sleeps until the
// steady writers lend it the reader's CPU.
std::uint32_t next_stretch(listing_run& run, bool lent) {
    if (lent) {
        sleep_while(run.lending, NOT_LENT);
    }
    return run.next_stretch.fetch_add(1, std::memory_order_relaxed);
}

// Where nothing is lent, a steady writer whose next stretch is due takes the
// stretches from it, up to DUE_STRETCHES, at once (none where another writer
// took one first): returns how many, from `first`. With every stretch before
// them out and none after them taken, no other writer holds a stretch, and
// `written` stays at `first` until these are out.
std::uint32_t take_due_stretches(listing_run& run, const writer_pace& pace, std::uint32_t& first) {
    if (pace.lent || !nothing_lent(run)) {
        return 0;
    }
    first = run.next_stretch.load(std::memory_order_relaxed);
    if (first >= run.stretch_count || value_of(run.written, std::memory_order_seq_cst) != first ||
        run.stopped.load(std::memory_order_acquire)) {
        return 0;
    }
    const std::uint32_t end = std::min(first + DUE_STRETCHES, run.stretch_count);
    std::uint32_t seen = first;
    return run.next_stretch.compare_exchange_strong(seen, end, std::memory_order_relaxed) ? end - first : 0;
}

// Formats the stretches from `first` up to `end` and writes them a block at
// a time (the pipe's size into a pipe), so that the reader reads one block
// while the next is formatted, as one thread does: a stretch formatted whole
// before its first write would leave the reader waiting meanwhile. No other
// writer can take them, as their text is never ready. False where a write
// has failed.
bool write_due_stretches(listing_run& run, std::uint32_t first, std::uint32_t end, listing_slot& slot,
                         writer_pace& pace) {
    std::uint64_t bit = stretch_first(run, first);
    const std::uint64_t end_bit = stretch_end(run, end - 1);
    slot.position.at = slot.text;
    start_listing(slot.position, bit, first == 0 && run.area.lists_two);
    const std::size_t block =
        run.write_bytes != 0 ? std::min(run.slot_bytes, std::max(2 * run.write_bytes, WORD_ROOM)) : run.slot_bytes;
    look_before_writing(run, pace);
    // Through the stream alone, as every writer writes: handed to the
    // channel whole, the writers' text took longer on two CPUs (design.md).
    pace.writes += send_primes(*run.table, bit, end_bit, slot.position, slot.text, block, console_stream{run.out});
    if (std::ferror(run.out) != 0) {
        stop_writers(run);
        return false;
    }
    add_and_wake(run.written, end - first, std::memory_order_seq_cst);
    look_after_writing(run, pace);
    return true;
}

// On every writer, the calling thread too: takes the next stretch no one has
// taken, formats it into its slot while the others write theirs, and once it
// is due writes it, so that the text leaves from the cache of the CPU that
// made it, unless the writer of the stretch before has found it ready first.
// A failed write stops every writer. A lent writer takes a stretch only
// while the steady writers lend it the reader's CPU; while they do not, a
// steady writer takes the stretches due a run at a time and writes them as
// it formats them, as one thread does.
void format_and_write(listing_run& run, listing_slot& slot, bool lent) {
    writer_pace pace{false, 0, 0, 0, 0, lent, -1, 0, 0};
    open_waits(run, pace);
    for (;;) {
        std::uint32_t first = 0;
        const std::uint32_t due = take_due_stretches(run, pace, first);
        if (due != 0) {
            if (!write_due_stretches(run, first, first + due, slot, pace)) {
                break;
            }
            write_while_ready(run, first + due, pace);
        } else {
            const std::uint32_t stretch = next_stretch(run, lent);
            if (stretch >= run.stretch_count) {
                break;
            }
            format_stretch(run, stretch, slot);
            stretch_text& text = run.texts[stretch % run.writers];
            text.slot.store(&slot, std::memory_order_relaxed);
            text.stage.store(ready_at(stretch), std::memory_order_seq_cst);
            if (!wait_until_written(run, stretch, pace)) {
                break;
            }
        }
        look_at_lending(run, pace);
    }
    if (pace.waits_file >= 0) {
        close(pace.waits_file);
    }
}

struct writer_start {
    listing_run* run;
    listing_slot* slot;
    bool lent;
};

void* writer_thread(void* start_data) {
    const writer_start& start = *static_cast<const writer_start*>(start_data);
    format_and_write(*start.run, *start.slot, start.lent);
    return nullptr;
}

// Starts writers on the memory's threads 1 and up, thread 0's buffer being
// the calling thread's slot; stops at the first that cannot start. Returns
// how many it started, the calling thread not among them.
unsigned start_writers(const thread_memory& memory, std::array<writer_start, MAX_WRITERS>& starts,
                       std::array<pthread_t, MAX_WRITERS>& ids) {
    unsigned started = 0;
    while (started + 1 < memory.count &&
           start_thread(memory, started + 1, writer_thread, &starts[started + 1], ids[started])) {
        ++started;
    }
    return started;
}

std::uint64_t stretch_bits_of(const listing_split& split) {
    return split.stretch_bits != 0 ? split.stretch_bits : STRETCH_BITS;
}

// The area's first bit, rounded down to a stretch.
std::uint64_t base_bit_of(const listing_area& area, std::uint64_t stretch_bits) {
    return area.first_bit - area.first_bit % stretch_bits;
}

// The stretches of `stretch_bits` that the area touches: from the one that
// holds its first bit, to the one that holds its last.
unsigned stretch_count(const listing_area& area, std::uint64_t stretch_bits) {
    return static_cast<unsigned>((area.end_bit - base_bit_of(area, stretch_bits) + stretch_bits - 1) / stretch_bits);
}

}  // namespace

unsigned listing_writers(const listing_area& area, const listing_split& split) {
    const std::uint64_t least_bits = split.least_bits != 0 ? split.least_bits : LEAST_BITS;
    if (area.end_bit <= area.first_bit || area.end_bit - area.first_bit < least_bits) {
        return 1;
    }
    const unsigned cpus = split.threads != 0 ? split.threads : usable_cpus();
    return std::min({cpus, stretch_count(area, stretch_bits_of(split)), MAX_WRITERS});
}

bool list_primes_on_threads(const sieve_bits& table, const listing_area& area, unsigned writers, std::FILE* out,
                            const listing_split& split) {
    SIEVE_ASSERT(area.first_bit >= 1);  // bit 0 is the number 1, never listed
    SIEVE_ASSERT(writers >= 2 && writers <= listing_writers(area, split));
    listing_run run{};
    run.table = &table;
    run.area = area;
    run.out = out;
    run.stretch_bits = stretch_bits_of(split);
    run.slot_bytes = split.slot_bytes != 0 ? split.slot_bytes : SLOT_BYTES;
    run.write_bytes = split.write_bytes;
    SIEVE_ASSERT(run.stretch_bits % 64 == 0 && run.slot_bytes >= WORD_ROOM);
    run.base_bit = base_bit_of(area, run.stretch_bits);
    run.stretch_count = stretch_count(area, run.stretch_bits);
    run.writers = writers;
    run.steady_writers = writers - std::min(split.lent, writers - 1);
    // One mapping for every writer, the calling thread's stack room in it
    // left untouched.
    thread_memory memory{};
    if (map_thread_memory(memory, writers, run.slot_bytes) < 2) {
        unmap_thread_memory(memory);
        return false;
    }
    std::array<listing_slot, MAX_WRITERS> slots{};
    std::array<writer_start, MAX_WRITERS> starts{};
    for (unsigned i = 0; i < memory.count; ++i) {
        slots[i].text = reinterpret_cast<char*>(thread_buffer(memory, i));
        starts[i] = {&run, &slots[i], i >= run.steady_writers};
    }
    // Asked before the writers start, which inherit it.
    const slice_before slice = split.slice_ns != 0 ? ask_for_slice(split.slice_ns) : slice_before{false, 0};
    std::array<pthread_t, MAX_WRITERS> threads{};
    const unsigned started = start_writers(memory, starts, threads);
    if (started > 0) {
        format_and_write(run, slots[0], false);
    }
    // Writer i + 1 runs on threads[i]: the steady ones are joined first, so
    // that nothing lends once the lent ones are told to finish.
    const unsigned steady_started = std::min(started, run.steady_writers - 1);
    for (unsigned i = 0; i < steady_started; ++i) {
        pthread_join(threads[i], nullptr);
    }
    store_and_wake(run.lending, FINISHED);
    for (unsigned i = steady_started; i < started; ++i) {
        pthread_join(threads[i], nullptr);
    }
    give_back_slice(slice);
    unmap_thread_memory(memory);
    return started > 0;
}

listing_split split_for_output(int descriptor) {
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) {
        return {.threads = 1};
    }
    if (S_ISFIFO(status.st_mode)) {
        const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
        const unsigned steady = std::max(1U, std::min(usable_cpus() - 1, PIPE_WRITERS));
        const unsigned lent = steady == 1 && usable_cpus() >= 2 ? 1U : 0U;
        return {.threads = steady + lent,
                .least_bits = PIPE_LEAST_BITS,
                .write_bytes = capacity > 0 ? static_cast<std::size_t>(capacity) / 2 : FALLBACK_PIPE_BLOCK,
                .lent = lent,
                .slice_ns = lent == 0 ? WRITER_SLICE_NS : 0};
    }
    if (usable_cpus() < LEAST_CPUS) {
        return {.threads = 1};
    }
    // The null device is character device 1, 3 on every Linux.
    if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3)) {
        return {};
    }
    return S_ISREG(status.st_mode) ? listing_split{.threads = FILE_WRITERS} : listing_split{.threads = 1};
}
