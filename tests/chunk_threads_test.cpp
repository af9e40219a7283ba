// Sharing the pass out: every thread asked for fills chunks, every chunk is filled once, every prime reported.
// SPDX-License-Identifier: BSD-2-Clause
#include "chunk_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "chunk_fill.h"

namespace {

using namespace std::chrono_literals;

// What the chunks of one run saw: which threads filled them, and how often
// each chunk was filled. A chunk filler is a plain function, so it finds
// this here.
struct chunks_seen {
    std::mutex lock;
    std::set<pthread_t> threads;
    std::vector<int> fills;
    unsigned wanted_threads = 0;
    std::chrono::steady_clock::time_point give_up;
};
chunks_seen seen;

// Each chunk waits until as many threads as the run was given have come to
// fill one (or a few seconds have passed), so that no thread can do the
// work of another: a run that starts one thread too few cannot finish its
// chunks in time.
void fill_after_the_others(const fill_job& /*job*/, std::size_t chunk, const chunk_filler_thread& filler) {
    {
        const std::scoped_lock hold(seen.lock);
        seen.threads.insert(pthread_self());
        ++seen.fills.at(chunk);
    }
    for (;;) {
        {
            const std::scoped_lock hold(seen.lock);
            if (seen.threads.size() >= seen.wanted_threads || std::chrono::steady_clock::now() > seen.give_up) {
                break;
            }
        }
        std::this_thread::sleep_for(100us);
    }
    add_segment_primes(filler, 1);
}

// The reports a run makes: the last count it told.
void remember_count(void* context, std::uint32_t /*before*/, std::uint32_t after) {
    *static_cast<std::uint32_t*>(context) = after;
}

TEST(ChunkThreads, EveryThreadFillsAndEveryChunkIsFilledOnce) {
    for (const unsigned threads : {1U, 2U, 4U, 9U}) {
        const std::size_t chunk_count = 3 * std::size_t{threads} + 1;
        seen.threads.clear();
        seen.fills.assign(chunk_count, 0);
        seen.wanted_threads = threads;
        seen.give_up = std::chrono::steady_clock::now() + 2s;
        auto run = std::make_unique<chunk_run>();
        auto cursors = std::make_unique<prime_cursors>();
        std::vector<std::uint8_t> buffer(4096);
        const chunk_schedule schedule{chunk_count, threads, buffer.size(), nullptr, 0};
        std::uint32_t last_told = 0;
        const sieve_reporter reporter{&last_told, remember_count, nullptr};
        const fill_job job{};
        const std::uint32_t count =
            run_chunks(*run, {cursors.get(), buffer.data()}, schedule, fill_after_the_others, job, reporter, 1);
        EXPECT_EQ(seen.threads.size(), threads) << threads << " threads asked for";
        EXPECT_TRUE(std::ranges::all_of(seen.fills, [](int fills) { return fills == 1; })) << threads << " threads";
        EXPECT_EQ(count, chunk_count + 1) << threads << " threads";
        EXPECT_EQ(last_told, count) << threads << " threads: the last report is not the count";
    }
}

}  // namespace
