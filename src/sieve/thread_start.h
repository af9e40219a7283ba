// The one way the program starts its helper threads: each on a small stack between a guard page and its buffer.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// What a helper thread's own code may keep on its stack. Small, so that
// threads still start where the table has taken most of the address space;
// not below what any Debian architecture allows (arm64's least is 128 KiB).
inline constexpr std::size_t THREAD_STACK_BYTES = std::size_t{256} * 1024;

// The memory of the helper threads of one run, in one mapping: for each, a
// guard page, its stack above that, then its buffer, page-aligned. Mapped
// before any starts, so that no thread waits for another's mapping, and a
// stack that overflows meets its guard, not a buffer.
struct thread_memory {
    void* mapping;
    std::size_t bytes;  // the whole mapping
    std::size_t each;   // one thread's guard, stack and buffer
    unsigned count;     // the threads it holds
};

// Maps the memory of up to `wanted` threads, each with a buffer of at least
// `buffer_bytes`, fewer where that many cannot be had (half as many at each
// try). Returns how many it mapped: 0, with nothing mapped, where none.
unsigned map_thread_memory(thread_memory& memory, unsigned wanted, std::size_t buffer_bytes);

// Thread i's buffer.
std::uint8_t* thread_buffer(const thread_memory& memory, unsigned i);

// Starts `body(argument)` on thread i's stack: false where it cannot start.
bool start_thread(const thread_memory& memory, unsigned i, void* (*body)(void*), void* argument, pthread_t& id);

// Gives the mapping back, once every thread on it has been joined.
void unmap_thread_memory(thread_memory& memory);
