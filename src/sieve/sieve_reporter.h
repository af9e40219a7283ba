// What a sieve pass tells as it goes, for the program to show: the pass itself writes nothing.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

// Called on the thread that runs the pass, never on another. Either may be
// null, for a pass that tells no one.
struct sieve_reporter {
    void* context = nullptr;
    // The primes found so far, 2 included, have grown from `before` to
    // `after`: at once after every segment, in whatever chunk.
    void (*progress)(void* context, std::uint32_t before, std::uint32_t after) = nullptr;
    // run_sieve's end: the primes below the limit, and the whole seconds taken.
    void (*finished)(void* context, std::uint32_t prime_count, std::int64_t seconds) = nullptr;
};

inline void tell_progress(const sieve_reporter& reporter, std::uint32_t before, std::uint32_t after) {
    if (reporter.progress != nullptr) {
        reporter.progress(reporter.context, before, after);
    }
}
