// The sieve's console messages: progress every 2,000 primes and the closing summary.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

#include "console_output.h"
#include "sieve_reporter.h"

inline constexpr std::uint32_t PROGRESS_INTERVAL = 2'000;

// Prints a progress line for every multiple of PROGRESS_INTERVAL in
// (count_before, count_after], each flushed at once so a terminal shows it.
// Only the calling thread writes.
void report_progress(const console_stream& out, std::uint32_t count_before, std::uint32_t count_after);

// The summary; left unflushed, the next prompt pushes it out.
void report_summary(std::FILE* out, std::uint32_t prime_count, std::int64_t seconds);

// What the pass reports, shown on `out` (which must outlive it): the progress
// lines and the summary.
sieve_reporter console_reporter(const console_stream& out);
