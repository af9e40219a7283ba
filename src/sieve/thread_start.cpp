// Helper threads on stacks of the program's own, each between a guard page and its buffer.
// SPDX-License-Identifier: BSD-2-Clause
#include "thread_start.h"

#include <sys/mman.h>
#include <unistd.h>

#include "sieve_assert.h"
#include "thread_sanitizer.h"

namespace {

// ThreadSanitizer keeps its own state for a thread at the top of a stack the
// program gives it, and asks for about 900 KiB.
#ifdef SIEVE_THREAD_SANITIZER
constexpr std::size_t STACK_ROOM = THREAD_STACK_BYTES + std::size_t{1024} * 1024;
#else
constexpr std::size_t STACK_ROOM = THREAD_STACK_BYTES;
#endif

std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::uint8_t* guard_of(const thread_memory& memory, unsigned i) {
    return static_cast<std::uint8_t*>(memory.mapping) + i * memory.each;
}

}  // namespace

unsigned map_thread_memory(thread_memory& memory, unsigned wanted, std::size_t buffer_bytes) {
    const std::size_t page = page_bytes();
    memory = {.mapping = nullptr,
              .bytes = 0,
              .each = page + STACK_ROOM + (buffer_bytes + page - 1) / page * page,
              .count = 0};
    for (; wanted > 0; wanted /= 2) {
        void* mapping = mmap(nullptr, memory.each * wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            continue;
        }
        memory.mapping = mapping;
        memory.bytes = memory.each * wanted;
        // Where a guard cannot be had, that thread and those after it are
        // not started: a stack that overflowed would run into the buffer
        // below it unseen.
        for (memory.count = 0; memory.count < wanted; ++memory.count) {
            if (mprotect(guard_of(memory, memory.count), page, PROT_NONE) != 0) {
                break;
            }
        }
        if (memory.count == 0) {
            unmap_thread_memory(memory);
        }
        return memory.count;
    }
    return 0;
}

std::uint8_t* thread_buffer(const thread_memory& memory, unsigned i) {
    SIEVE_ASSERT(i < memory.count);
    return guard_of(memory, i) + page_bytes() + STACK_ROOM;
}

bool start_thread(const thread_memory& memory, unsigned i, void* (*body)(void*), void* argument, pthread_t& id) {
    SIEVE_ASSERT(i < memory.count);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const bool started = pthread_attr_setstack(&attributes, guard_of(memory, i) + page_bytes(), STACK_ROOM) == 0 &&
                         pthread_create(&id, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void unmap_thread_memory(thread_memory& memory) {
    if (memory.mapping != nullptr) {
        munmap(memory.mapping, memory.bytes);
    }
    memory = {};
}
