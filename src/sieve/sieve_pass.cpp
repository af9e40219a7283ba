// The sieve pass the program runs.
// SPDX-License-Identifier: BSD-2-Clause
#include "sieve_pass.h"

#include <ctime>

#include "fast_sieve.h"
#include "sieve_report.h"

std::int64_t monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

std::uint32_t run_sieve(sieve_bits& table, const report_output& out, seconds_clock read_clock) {
    const std::int64_t start = read_clock();
    const std::uint32_t prime_count = fast_sieve_fill(table, out);
    report_summary(out.stream, prime_count, read_clock() - start);
    return prime_count;
}
