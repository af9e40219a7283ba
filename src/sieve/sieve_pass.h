// The sieve pass the program runs: fills the table, reports progress and the summary.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

#include "sieve_bits.h"
#include "sieve_report.h"

// A clock read in whole seconds. The summary shows the difference of a reading
// before the pass and one after it, so a short pass that crosses the turn of
// a second shows 1.
using seconds_clock = std::int64_t (*)();

// The whole seconds of the monotonic clock: setting the time of day, by hand
// or by NTP, does not move it, so the difference is never negative.
std::int64_t monotonic_seconds();

// Strikes every odd composite below table.limit, prints the progress lines and
// the summary with the whole seconds taken, and returns the prime count.
std::uint32_t run_sieve(sieve_bits& table, const report_output& out, seconds_clock read_clock = monotonic_seconds);
