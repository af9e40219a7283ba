// Sleeping on a value and waking its sleepers, on its own: many threads, a watchdog for a lost wake-up.
// SPDX-License-Identifier: BSD-2-Clause
#include "sleep_wake.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A run with no change of the value for this long has lost a wake-up: every
// thread sleeps. Far more than any step takes, under a sanitizer too.
constexpr auto STALL = 3s;

// Waits until `word` holds `end`, or until it stalls: then stores `end`
// itself, so that every sleeper wakes and ends, and says so.
bool reaches_without_stalling(std::atomic<std::uint32_t>& word, std::uint32_t end) {
    std::uint32_t last = value_of(word, std::memory_order_relaxed);
    auto changed = std::chrono::steady_clock::now();
    while (last != end) {
        std::this_thread::sleep_for(1ms);
        const std::uint32_t now = value_of(word, std::memory_order_relaxed);
        if (now != last) {
            last = now;
            changed = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - changed > STALL) {
            store_and_wake(word, end);
            return false;
        }
    }
    return true;
}

// Threads pass a baton round a ring: thread t holds it while the value is
// t modulo the threads, reads what the one before it left in `left` (plain
// memory, published by the hand-over's release and taken by the acquire of
// value_of), leaves its own, and hands on, by store_and_wake and
// add_and_wake in turn. Every hand-over has every other thread asleep or
// going to sleep, so that a lost wake-up stalls the ring.
TEST(SleepWake, PassesABatonRoundARingOfSleepers) {
    for (const unsigned threads : {2U, 3U, 8U}) {
        const std::uint32_t end = 24'000 / threads;
        std::atomic<std::uint32_t> word{0};
        std::uint32_t left = 0;
        std::atomic<unsigned> wrong{0};
        std::vector<std::thread> ring;
        ring.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) {
            ring.emplace_back([&, t] {
                for (std::uint32_t now = value_of(word); now < end; now = value_of(word)) {
                    if (now % threads != t) {
                        sleep_while(word, now);
                        continue;
                    }
                    wrong += left != now ? 1 : 0;
                    left = now + 1;
                    if (now % 2 == 0) {
                        store_and_wake(word, now + 1);
                    } else {
                        add_and_wake(word, 1);
                    }
                }
            });
        }
        EXPECT_TRUE(reaches_without_stalling(word, end)) << threads << " threads: a wake-up was lost";
        for (std::thread& thread : ring) {
            thread.join();
        }
        EXPECT_EQ(wrong.load(), 0U) << threads << " threads: a holder did not see what the one before left";
    }
}

// Many threads sleep on a gate until it opens: each then reads, with no
// other synchronisation than sleep_while's acquire, what the opener wrote
// before its store.
TEST(SleepWake, OpensAGateForEveryoneAsleepAtIt) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<std::uint32_t> gate{0};
        int payload = 0;
        std::atomic<int> seen{0};
        std::vector<std::thread> waiters;
        waiters.reserve(6);
        for (int w = 0; w < 6; ++w) {
            waiters.emplace_back([&] {
                sleep_while(gate, 0);
                seen += payload;
            });
        }
        payload = 1;
        store_and_wake(gate, 1);
        for (std::thread& waiter : waiters) {
            waiter.join();
        }
        ASSERT_EQ(seen.load(), 6) << "round " << round;
    }
}

// The state letter of a thread of this process, as the kernel shows it.
char state_of(long thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// A thread waiting on a value that does not change sleeps in the kernel:
// it is seen asleep (S) time after time, where one that spun would be seen
// running. It wakes at the change.
TEST(SleepWake, SleepsInTheKernelUntilTheChange) {
    std::atomic<std::uint32_t> word{5};
    std::atomic<long> sleeper_id{0};
    std::thread sleeper([&] {
        sleeper_id = syscall(SYS_gettid);
        sleep_while(word, 5);
    });
    while (sleeper_id.load() == 0) {
        std::this_thread::yield();
    }
    int asleep_in_a_row = 0;
    const auto give_up = std::chrono::steady_clock::now() + STALL;
    while (asleep_in_a_row < 50 && std::chrono::steady_clock::now() < give_up) {
        asleep_in_a_row = state_of(sleeper_id.load()) == 'S' ? asleep_in_a_row + 1 : 0;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(asleep_in_a_row, 50) << "the waiting thread was seen running: it does not sleep";
    EXPECT_NE(word.load() & SLEEPING, 0U);
    add_and_wake(word, 2);
    sleeper.join();
    EXPECT_EQ(word.load(), 7U) << "the change clears the sleeping bit";
}

}  // namespace
