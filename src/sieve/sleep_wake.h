// The one way the program's threads sleep until a value changes, and wake the sleepers.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <atomic>
#include <cstdint>

// The values slept on are 32-bit words, their top bit, SLEEPING, kept for
// this protocol and their own values below it:
// - a thread that would sleep until the value is no longer `seen` sets
//   SLEEPING in it, then sleeps in the kernel (a futex) while the word holds
//   `seen` with the bit;
// - whoever changes the value through `store_and_wake` or `add_and_wake`
//   and finds the bit set clears it and wakes every sleeper. Only then is
//   there a system call: a change no one waits for costs one atomic step.
// A thread woken rereads the value, and sleeps again while it is unchanged.
// Nothing else may write the value while anyone may sleep on it.
//
// The bit is set, and the value changed, each in one atomic step on the word,
// and the kernel sleeps only while the word still holds `seen` with the bit:
//
//   sleeper                               changer
//   word == seen: CAS to seen|SLEEPING    old = exchange(word, to)  [release]
//   FUTEX_WAIT(word, seen|SLEEPING)       if old has SLEEPING: FUTEX_WAKE
//   reread word  [acquire]
//
// Whichever comes first in the word's order, the other sees it: a change
// after the bit was set finds the bit and wakes; a change before it leaves
// no `seen|SLEEPING` for FUTEX_WAIT to sleep on. What this rules out is the
// lost wake-up of a change that reads the bit in one step and stores in
// another: the sleeper sets the bit and sleeps between the two, and the
// store clears it unseen. tests/sleep_wake.pml checks both, every
// interleaving of each use the program makes. The release of the change
// pairs with the sleeper's acquire (sleep_while's loads, value_of): what was
// written before the change is seen after the wait.
inline constexpr std::uint32_t SLEEPING = std::uint32_t{1} << 31;

// The value without the bit.
inline std::uint32_t value_of(const std::atomic<std::uint32_t>& word,
                              std::memory_order order = std::memory_order_acquire) {
    return word.load(order) & ~SLEEPING;
}

// Sleeps until the value is no longer `seen`; returns at once if it is not.
// Acquires what was released with the change.
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t seen);

// Waits until the value is no longer `seen`, as sleep_while does, but first
// looks at it up to `spins` times, a pause apart: for a change due so soon
// that a thread asleep would wake too late for it. Each caller decides its
// own `spins`.
void wait_while(std::atomic<std::uint32_t>& word, std::uint32_t seen, unsigned spins);

// Makes the value `to` (with release), waking whoever sleeps on it.
void store_and_wake(std::atomic<std::uint32_t>& word, std::uint32_t to);

// Adds `by` to the value (with release, or `order` where that is stronger),
// waking whoever sleeps on it.
void add_and_wake(std::atomic<std::uint32_t>& word, std::uint32_t by,
                  std::memory_order order = std::memory_order_release);
