// The sieve's console messages: progress every 2,000 primes and the closing summary.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

#include "console_channel.h"
#include "sieve_reporter.h"

inline constexpr std::uint32_t PROGRESS_INTERVAL = 2'000;

// Where the pass's messages go: a stream, and the channel it writes to, if
// it is one (null otherwise). With the channel, a progress line that finds
// the stream's buffer empty is handed to the channel at once, as the flush
// would hand it, sparing stdio's copying and bookkeeping around each of
// tens of thousands of flushes; a failure then stays in the channel, and
// the stream's next write fails too.
struct report_output {
    // Not explicit: a bare stream, with no channel, is what the tests and
    // the plain pass hand over.
    report_output(std::FILE* stream_, console_channel* channel_ = nullptr) : stream(stream_), channel(channel_) {}
    std::FILE* stream;
    console_channel* channel;
};

// Prints a progress line for every multiple of PROGRESS_INTERVAL in
// (count_before, count_after], each flushed at once so a terminal shows it.
// Only the calling thread writes.
void report_progress(const report_output& out, std::uint32_t count_before, std::uint32_t count_after);

// The summary; left unflushed, the next prompt pushes it out.
void report_summary(std::FILE* out, std::uint32_t prime_count, std::int64_t seconds);

// What the pass reports, shown on `out` (which must outlive it): the progress
// lines and the summary.
sieve_reporter console_reporter(const report_output& out);
