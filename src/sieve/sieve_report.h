// The sieve's console messages: progress every 2,000 primes and the closing summary.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr std::uint32_t PROGRESS_INTERVAL = 2'000;

// Prints a progress line for every multiple of PROGRESS_INTERVAL in
// (count_before, count_after], each flushed at once so a terminal shows it.
void report_progress(std::FILE* out, std::uint32_t count_before, std::uint32_t count_after);

// The summary; left unflushed, the next prompt pushes it out.
void report_summary(std::FILE* out, std::uint32_t prime_count, std::int64_t seconds);
