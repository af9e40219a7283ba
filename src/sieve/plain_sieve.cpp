// The straightforward sieve pass.
// SPDX-License-Identifier: BSD-2-Clause
#include "plain_sieve.h"

std::uint32_t plain_sieve_fill(sieve_bits& table, const sieve_reporter& reporter) {
    const std::uint32_t limit = table.limit;
    // 2 is counted only where it lies below the limit.
    std::uint32_t prime_count = limit > 2 ? 1 : 0;
    for (std::uint32_t i = 3; i < limit; i += 2) {
        if (sieve_bits_is_struck(table, i)) {
            continue;
        }
        ++prime_count;
        tell_progress(reporter, prime_count - 1, prime_count);
        // 64-bit multiples cannot wrap; a multiple at or past the limit ends the run.
        for (std::uint64_t j = 3ULL * i; j < limit; j += 2ULL * i) {
            sieve_bits_strike(table, static_cast<std::uint32_t>(j));
        }
    }
    return prime_count;
}
