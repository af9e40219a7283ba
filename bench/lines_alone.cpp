// The progress lines of a run to a limit, and nothing else: the floor under the pass, which must write them all.
// SPDX-License-Identifier: BSD-2-Clause
//
//   lines_alone [prime count [limit]]     (105097565, the count below 2147483647, by default)
//
// Writes the lines for 2, 4, 6, ... thousand primes up to the count to
// standard output, each in its own write(2), through the same channel and
// code as the program. Given a limit, it makes the table for that limit as
// the program does, and while it writes the lines, one thread on each other
// CPU it may use writes the table's bytes once, a megabyte at a time, as the
// pass's workers do: the floor for a pass that must fill a table in fresh
// memory beside its lines, which no sieving can go under.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console_channel.h"
#include "cpus.h"
#include "sieve_bits.h"
#include "sieve_report.h"

namespace {

constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

struct table_writers {
    sieve_bits table;
    std::atomic<std::size_t> next;
};

void* write_table(void* data) {
    auto& writers = *static_cast<table_writers*>(data);
    for (std::size_t first = writers.next.fetch_add(PIECE_BYTES); first < writers.table.byte_count;
         first = writers.next.fetch_add(PIECE_BYTES)) {
        std::memset(writers.table.bytes + first, 0xFF, std::min(PIECE_BYTES, writers.table.byte_count - first));
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const auto count = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 105'097'565UL);
    table_writers writers{};
    std::vector<pthread_t> threads;
    if (argc > 2) {
        writers.table = sieve_bits_create(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        // Off the CPU that writes the lines, as the pass's workers keep.
        cpu_set_t others;
        pthread_attr_t attributes;
        const bool placed = cpus_but_this_one(others) && pthread_attr_init(&attributes) == 0;
        if (placed) {
            pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
        }
        const unsigned cpus = usable_cpus();
        for (unsigned t = 1; t < cpus; ++t) {
            pthread_t thread;
            if (pthread_create(&thread, placed ? &attributes : nullptr, write_table, &writers) == 0) {
                threads.push_back(thread);
            }
        }
        if (placed) {
            pthread_attr_destroy(&attributes);
        }
        // As the pass's calling thread does.
        if (!threads.empty()) {
            unshare(CLONE_FILES);
        }
    }
    console_channel channel{STDOUT_FILENO};
    // The channel takes every line: the stream is only there for the
    // interface, and stays empty.
    report_progress({stdout, &channel}, 0, count);
    for (const pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    sieve_bits_release(writers.table);
    return channel.failed ? 1 : 0;
}
