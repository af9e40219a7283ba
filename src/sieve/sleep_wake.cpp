// Sleeping on a value and waking its sleepers, with Linux's futex.
// SPDX-License-Identifier: BSD-2-Clause
#include "sleep_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "sieve_assert.h"
#include "spin_pause.h"

namespace {

// The kernel reads the word itself: an atomic of the same size and layout.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// Wakes every thread asleep on the word; the caller has cleared the bit.
void wake_sleepers(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    SIEVE_ASSERT((seen & SLEEPING) == 0);
    for (std::uint32_t now = word.load(std::memory_order_acquire); (now & ~SLEEPING) == seen;
         now = word.load(std::memory_order_acquire)) {
        // Sleeps only while the word still holds the bit, so that a change
        // made after the bit was set always finds it.
        if ((now & SLEEPING) != 0 ||
            word.compare_exchange_weak(now, now | SLEEPING, std::memory_order_acquire, std::memory_order_acquire)) {
            syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, seen | SLEEPING, nullptr, nullptr, 0);
        }
    }
}

void wait_while(std::atomic<std::uint32_t>& word, std::uint32_t seen, unsigned spins) {
    for (; spins > 0; --spins) {
        if (value_of(word) != seen) {
            return;
        }
        spin_pause();
    }
    sleep_while(word, seen);
}

void store_and_wake(std::atomic<std::uint32_t>& word, std::uint32_t to) {
    SIEVE_ASSERT((to & SLEEPING) == 0);
    // The exchange clears the bit with the new value.
    if ((word.exchange(to, std::memory_order_release) & SLEEPING) != 0) {
        wake_sleepers(word);
    }
}

void add_and_wake(std::atomic<std::uint32_t>& word, std::uint32_t by, std::memory_order order) {
    const std::uint32_t before = word.fetch_add(by, order);
    SIEVE_ASSERT((before & ~SLEEPING) + by < SLEEPING);  // no carry into the bit
    if ((before & SLEEPING) != 0) {
        word.fetch_and(~SLEEPING, std::memory_order_relaxed);
        wake_sleepers(word);
    }
}
