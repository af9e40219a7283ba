// The sieve pass the program runs: fills the table, reports the progress and the count with the seconds taken.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

#include "sieve_bits.h"
#include "sieve_reporter.h"

// A clock read in whole seconds. The summary shows the difference of a reading
// before the pass and one after it, so a short pass that crosses the turn of
// a second shows 1.
using seconds_clock = std::int64_t (*)();

// The whole seconds of the monotonic clock: setting the time of day, by hand
// or by NTP, does not move it, so the difference is never negative.
std::int64_t monotonic_seconds();

// Strikes every odd composite below table.limit, reports the primes found as
// it goes and, at the end, the count with the whole seconds taken, and
// returns the count.
std::uint32_t run_sieve(sieve_bits& table, const sieve_reporter& reporter,
                        seconds_clock read_clock = monotonic_seconds);
