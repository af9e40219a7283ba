// A large area's listing formatted on several threads, written in order by the calling thread.
// SPDX-License-Identifier: BSD-2-Clause
#include "listing_threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "cpus.h"
#include "listing_text.h"
#include "sleep_wake.h"
#include "spin_pause.h"

namespace {

constexpr std::uint64_t STRETCH_BITS = std::uint64_t{1} << 18;
constexpr std::size_t SLOT_BYTES = std::size_t{512} * 1024;
// Below this many bits (2^23 numbers, about a millisecond of one thread's
// formatting), starting the threads costs more than they save: areas of 2^21
// bits took longer on threads than on one.
constexpr std::uint64_t LEAST_BITS = std::uint64_t{1} << 22;
// Two slots a formatter, so that each has one to fill while the calling thread
// writes another; at most 16, 8 MiB of text in flight with the default slots,
// and as many formatters at most, as more would only wait for them. Stretches
// of 2^18 bits (2^16 gave the full listing to /dev/null 1.7 times the time:
// the calling thread's part for each stretch is what sets the pace).
constexpr unsigned SLOTS_PER_THREAD = 2;
constexpr unsigned MAX_SLOTS = 16;
// Small stacks, as the pass's: a formatter needs little, and threads still start
// where the table has taken most of the address space; not below what any
// Debian architecture allows (arm64's least is 128 KiB).
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{256} * 1024;
// Into a pipe: formatters enough to keep ahead of its reader, and half of it
// at a time where its size cannot be had (64 KiB is Linux's default pipe).
// There the reader's pace leaves less to gain, and the threads pay from twice
// the area on.
constexpr unsigned PIPE_FORMATTERS = 4;
constexpr std::size_t FALLBACK_PIPE_BLOCK = std::size_t{32} * 1024;
constexpr std::uint64_t PIPE_LEAST_BITS = 2 * LEAST_BITS;
// The calling thread looks this many times (a fraction of a millisecond) for
// the next stretch before it sleeps: a stretch is nearly always due sooner
// than a sleeper would wake.
constexpr unsigned WRITER_SPINS = 1U << 14;
// Where each write is taken at once, on two CPUs the formatters and the
// calling thread share two CPUs: the full listing to /dev/null took the same
// time on threads as on one, and the 71 areas of 2^23 numbers or more among
// 400 random ones took half as long again, each paying the threads' start.
// Into a pipe, whose reader sets the pace, the full listing took 0.90 of
// one thread's time on two.
constexpr unsigned LEAST_CPUS = 3;

// One slot of the ring: the text of one stretch at a time.
struct listing_slot {
    std::atomic<std::uint32_t> ready;  // 1 + the stretch whose text is here
    char* text;
    std::size_t length;
    std::uint64_t stopped_bit;  // the stretch's end, or where its text filled the slot
    listing_position position;  // where the text stopped
};

struct listing_run {
    const sieve_bits* table;
    listing_area area;
    std::uint64_t base_bit;  // the area's first bit, rounded down to a stretch
    std::uint64_t stretch_bits;
    std::size_t slot_bytes;
    std::size_t block_bytes;
    std::uint32_t stretch_count;
    unsigned slot_count;
    std::array<listing_slot, MAX_SLOTS> slots;
    std::atomic<std::uint32_t> next_stretch;
    // The stretches written out so far: stretch k may be formatted into its
    // slot once stretch k - slot_count, the slot's last, is among them. The
    // formatters sleep on it (sleep_wake.h), and the calling thread wakes
    // them only when it reaches a multiple of half the ring, so that they
    // wake half a ring at a time, not at each stretch.
    std::atomic<std::uint32_t> written;
    std::atomic<bool> stopped;
};

std::uint64_t stretch_first(const listing_run& run, std::uint32_t stretch) {
    return std::max(run.area.first_bit, run.base_bit + stretch * run.stretch_bits);
}

std::uint64_t stretch_end(const listing_run& run, std::uint32_t stretch) {
    return std::min(run.area.end_bit, run.base_bit + (stretch + std::uint64_t{1}) * run.stretch_bits);
}

// The formatters are far faster than most readers, so they spend the listing
// waiting for slots: they sleep in the kernel at once (sleep_wake.h), where
// the library's atomic wait would first spin and yield, taking the CPU from
// the reader.

// Waits until `value` holds `wanted`, or the run has stopped: false then.
// Looks `spins` times before it first sleeps.
bool wait_for(const listing_run& run, std::atomic<std::uint32_t>& value, std::uint32_t wanted, unsigned spins = 0) {
    for (; spins > 0; --spins) {
        if (value_of(value) == wanted) {
            return true;
        }
        spin_pause();
    }
    for (std::uint32_t now = value_of(value); now != wanted; now = value_of(value)) {
        if (run.stopped.load(std::memory_order_relaxed)) {
            return false;
        }
        sleep_while(value, now);
    }
    return true;
}

// Waits until the stretch's slot is free, or the run has stopped: false then.
// A slot is free once its last stretch, a ring before, is written out; the
// multiple of half a ring at which a sleeper is woken is written before the
// stretch it holds, so the wait always ends.
bool wait_for_slot(listing_run& run, std::uint32_t stretch) {
    const std::uint32_t slots = run.slot_count;
    const std::uint32_t needed = stretch < slots ? 0 : stretch - slots + 1;
    for (std::uint32_t now = value_of(run.written); now < needed; now = value_of(run.written)) {
        if (run.stopped.load(std::memory_order_acquire)) {
            return false;
        }
        sleep_while(run.written, now);
    }
    return true;
}

void format_stretch(listing_run& run, std::uint32_t stretch, listing_slot& slot) {
    const std::uint64_t first = stretch_first(run, stretch);
    slot.position.at = slot.text;
    start_listing(slot.position, first, stretch == 0 && run.area.lists_two);
    slot.stopped_bit =
        write_primes(*run.table, first, stretch_end(run, stretch), slot.position, slot.text + run.slot_bytes);
    slot.length = static_cast<std::size_t>(slot.position.at - slot.text);
}

void* formatter_thread(void* run_data) {
    listing_run& run = *static_cast<listing_run*>(run_data);
    while (!run.stopped.load(std::memory_order_relaxed)) {
        const std::uint32_t stretch = run.next_stretch.fetch_add(1, std::memory_order_relaxed);
        if (stretch >= run.stretch_count) {
            return nullptr;
        }
        listing_slot& slot = run.slots[stretch % run.slot_count];
        if (!wait_for_slot(run, stretch)) {
            return nullptr;
        }
        format_stretch(run, stretch, slot);
        store_and_wake(slot.ready, stretch + 1);
    }
    return nullptr;
}

// Tells the formatters to stop, waking those that wait for a slot.
void stop_formatters(listing_run& run) {
    run.stopped.store(true, std::memory_order_release);
    add_and_wake(run.written, 1);
}

// Hands `length` bytes of text to `out` in blocks of `block` bytes (0: one),
// none after a write has failed.
void send_text(const char* text, std::size_t length, std::size_t block, std::FILE* out) {
    const std::size_t step = block != 0 ? block : length;
    for (std::size_t sent = 0; sent < length && std::ferror(out) == 0; sent += step) {
        std::fwrite(text + sent, 1, std::min(step, length - sent), out);
    }
}

// On the calling thread: writes each stretch's text in table order, and frees
// its slot for the stretch a ring further on.
void write_stretches(listing_run& run, std::FILE* out) {
    for (std::uint32_t stretch = 0; stretch < run.stretch_count; ++stretch) {
        listing_slot& slot = run.slots[stretch % run.slot_count];
        if (!wait_for(run, slot.ready, stretch + 1, WRITER_SPINS)) {
            return;
        }
        send_text(slot.text, slot.length, run.block_bytes, out);
        // Where the text filled the slot before the stretch's end (no stretch
        // of the default size has that many primes), the rest is formatted
        // here, in the slot, once its text is out.
        slot.position.at = slot.text;
        send_primes(*run.table, slot.stopped_bit, stretch_end(run, stretch), slot.position, slot.text, run.slot_bytes,
                    out);
        if (std::ferror(out) != 0) {
            stop_formatters(run);
            return;
        }
        if ((stretch + 1) % (run.slot_count / 2) == 0) {
            add_and_wake(run.written, 1);
        } else {
            add_quietly(run.written, 1);
        }
    }
}

// Starts up to `wanted` formatters; stops at the first that cannot start.
unsigned start_formatters(listing_run& run, unsigned wanted, std::array<pthread_t, MAX_SLOTS>& threads) {
    unsigned started = 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return 0;
    }
    if (pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES) == 0) {
        while (started < wanted && pthread_create(&threads[started], &attributes, formatter_thread, &run) == 0) {
            ++started;
        }
    }
    pthread_attr_destroy(&attributes);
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

unsigned listing_formatters(const listing_area& area, const listing_split& split) {
    const std::uint64_t least_bits = split.least_bits != 0 ? split.least_bits : LEAST_BITS;
    if (area.end_bit <= area.first_bit || area.end_bit - area.first_bit < least_bits) {
        return 1;
    }
    const unsigned cpus = split.threads != 0 ? split.threads : usable_cpus();
    return std::min({cpus, stretch_count(area, stretch_bits_of(split)), MAX_SLOTS});
}

bool list_primes_on_threads(const sieve_bits& table, const listing_area& area, unsigned formatters, std::FILE* out,
                            const listing_split& split) {
    SIEVE_ASSERT(area.first_bit >= 1);  // bit 0 is the number 1, never listed
    SIEVE_ASSERT(formatters >= 2 && formatters <= listing_formatters(area, split));
    listing_run run{};
    run.table = &table;
    run.area = area;
    run.stretch_bits = stretch_bits_of(split);
    run.slot_bytes = split.slot_bytes != 0 ? split.slot_bytes : SLOT_BYTES;
    run.block_bytes = split.block_bytes;
    SIEVE_ASSERT(run.stretch_bits % 64 == 0 && run.slot_bytes >= WORD_ROOM);
    run.base_bit = base_bit_of(area, run.stretch_bits);
    run.stretch_count = stretch_count(area, run.stretch_bits);
    run.slot_count = std::min(MAX_SLOTS, SLOTS_PER_THREAD * formatters);
    const std::size_t bytes = run.slot_count * run.slot_bytes;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    for (unsigned i = 0; i < run.slot_count; ++i) {
        run.slots[i].text = static_cast<char*>(memory) + i * run.slot_bytes;
    }
    std::array<pthread_t, MAX_SLOTS> threads{};
    const unsigned started = start_formatters(run, formatters, threads);
    if (started > 0) {
        write_stretches(run, out);
    }
    for (unsigned i = 0; i < started; ++i) {
        pthread_join(threads[i], nullptr);
    }
    munmap(memory, bytes);
    return started > 0;
}

listing_split split_for_output(int descriptor) {
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) {
        return {.threads = 1};
    }
    if (S_ISFIFO(status.st_mode)) {
        const int capacity = fcntl(descriptor, F_GETPIPE_SZ);
        return {.threads = std::min(usable_cpus(), PIPE_FORMATTERS),
                .least_bits = PIPE_LEAST_BITS,
                .block_bytes = capacity > 0 ? static_cast<std::size_t>(capacity) / 2 : FALLBACK_PIPE_BLOCK};
    }
    // The null device is character device 1, 3 on every Linux.
    const bool at_once = S_ISREG(status.st_mode) || (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3));
    return at_once && usable_cpus() >= LEAST_CPUS ? listing_split{} : listing_split{.threads = 1};
}
