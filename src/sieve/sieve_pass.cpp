// The sieve pass the program runs.
// SPDX-License-Identifier: BSD-2-Clause
#include "sieve_pass.h"

#include <ctime>

#include "fast_sieve.h"

std::int64_t monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Dropping tv_nsec rounds each reading down: a pass from 5.9 to 6.1 reads 5 and 6, one from
    // 5.1 to 5.9 gives 0.
    return static_cast<std::int64_t>(now.tv_sec);
}

std::uint32_t run_sieve(sieve_bits& table, const sieve_reporter& reporter, seconds_clock read_clock) {
    const std::int64_t start = read_clock();
    const std::uint32_t prime_count = fast_sieve_fill(table, reporter);
    // Read before `finished` is called, so the time that callback takes is not counted.
    const std::int64_t seconds = read_clock() - start;
    if (reporter.finished != nullptr) {
        reporter.finished(reporter.context, prime_count, seconds);
    }
    return prime_count;
}
