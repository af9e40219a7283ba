// Helper threads' memory: a guard page below each stack, the stack it promises, and buffers apart.
// SPDX-License-Identifier: BSD-2-Clause
#include "thread_start.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

constexpr unsigned THREADS = 3;
constexpr std::size_t BUFFER_BYTES = 10'000;  // not a whole number of pages

struct thread_task {
    std::uint8_t* buffer;
    std::uint8_t mark;
    bool stack_deep_enough;
};

// Uses most of the stack it was promised, then marks the whole of its buffer.
void* fill_buffer(void* data) {
    auto& task = *static_cast<thread_task*>(data);
    std::array<std::uint8_t, THREAD_STACK_BYTES * 3 / 4> deep;
    volatile std::uint8_t* const bytes = deep.data();
    for (std::size_t at = 0; at < deep.size(); at += 512) {
        bytes[at] = task.mark;
    }
    task.stack_deep_enough = bytes[0] == task.mark && bytes[deep.size() - 512] == task.mark;
    std::memset(task.buffer, task.mark, BUFFER_BYTES);
    return nullptr;
}

TEST(ThreadStart, GivesEachThreadItsStackAndABufferOfItsOwn) {
    thread_memory memory{};
    ASSERT_EQ(map_thread_memory(memory, THREADS, BUFFER_BYTES), THREADS);
    std::array<thread_task, THREADS> tasks{};
    std::array<pthread_t, THREADS> ids{};
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (unsigned i = 0; i < THREADS; ++i) {
        tasks[i] = {thread_buffer(memory, i), static_cast<std::uint8_t>(i + 1), false};
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tasks[i].buffer) % page, 0U);
        ASSERT_TRUE(start_thread(memory, i, fill_buffer, &tasks[i], ids[i]));
    }
    for (unsigned i = 0; i < THREADS; ++i) {
        pthread_join(ids[i], nullptr);
    }
    for (const thread_task& task : tasks) {
        EXPECT_TRUE(task.stack_deep_enough);
        for (std::size_t at = 0; at < BUFFER_BYTES; at += 1000) {
            ASSERT_EQ(task.buffer[at], task.mark) << "buffer " << int{task.mark} << ", byte " << at;
        }
        ASSERT_EQ(task.buffer[BUFFER_BYTES - 1], task.mark);
    }
    unmap_thread_memory(memory);
    EXPECT_EQ(memory.mapping, nullptr);
}

#ifndef SIEVE_SANITIZED
// Writes just below the lowest byte of its own stack.
void* write_below_stack(void* /*unused*/) {
    pthread_attr_t attributes;
    void* stack = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstack(&attributes, &stack, &size);
        pthread_attr_destroy(&attributes);
        *(static_cast<volatile std::uint8_t*>(stack) - 1) = 1;
    }
    return nullptr;
}

// A stack that overflows meets its guard page, not the buffer below it.
TEST(ThreadStartDeathTest, StopsAStackThatOverflowsAtItsGuard) {
    EXPECT_EXIT(
        {
            thread_memory memory{};
            pthread_t id{};
            if (map_thread_memory(memory, 2, BUFFER_BYTES) == 2 &&
                start_thread(memory, 1, write_below_stack, nullptr, id)) {
                pthread_join(id, nullptr);
            }
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}
#endif

}  // namespace
