// Google Benchmark: the program's sieve pass, on every core and on one, against the plain reference pass.
// SPDX-License-Identifier: BSD-2-Clause
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "fast_sieve.h"
#include "listing_text.h"
#include "plain_sieve.h"
#include "sieve_bits.h"
#include "sieve_report.h"

namespace {

// The progress lines to the null device, as in a run into it.
sieve_reporter null_output() {
    static const console_stream out{std::fopen("/dev/null", "w")};
    return console_reporter(out);
}

// Times the pass alone: the table is made once, and cleared (untimed) before
// each fill, so that neither pass pays for the kernel's first touch of fresh
// pages, which the whole-program timings include.
template <std::uint32_t (*FILL)(sieve_bits&, const sieve_reporter&)>
void fill_table(benchmark::State& state) {
    const auto limit = static_cast<std::uint32_t>(state.range(0));
    sieve_bits table = sieve_bits_create(limit);
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(table.bytes, 0, table.byte_count);
        state.ResumeTiming();
        benchmark::DoNotOptimize(FILL(table, null_output()));
    }
    sieve_bits_release(table);
    state.counters["numbers/s"] = benchmark::Counter(
        static_cast<double>(limit) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::uint32_t fast_fill_one_thread(sieve_bits& table, const sieve_reporter& out) {
    sieve_tuning one_thread;
    one_thread.threads = 1;
    return fast_sieve_fill(table, out, one_thread);
}

std::uint32_t fast_fill(sieve_bits& table, const sieve_reporter& out) { return fast_sieve_fill(table, out); }

void fast_pass(benchmark::State& state) { fill_table<fast_fill>(state); }
void fast_pass_one_thread(benchmark::State& state) { fill_table<fast_fill_one_thread>(state); }
void plain_pass(benchmark::State& state) { fill_table<plain_sieve_fill>(state); }

// The size sweep, for changing the rule that takes the window and segment
// sizes from the caches: the pass to 2147483647 with windows and segments of
// the sizes given, in KiB, on one thread or on every core (threads 0). Run it
// alone: sieve_bench --benchmark_filter=sized_pass
constexpr std::size_t KIB = 1024;

sieve_tuning sized_tuning(std::int64_t threads, std::int64_t window_kib, std::int64_t segment_kib) {
    sieve_tuning tuning;
    tuning.threads = static_cast<unsigned>(threads);
    tuning.window_bytes = static_cast<std::size_t>(window_kib) * KIB;
    tuning.segment_bytes = static_cast<std::size_t>(segment_kib) * KIB;
    return tuning;
}

void sized_pass(benchmark::State& state) {
    const sieve_tuning tuning = sized_tuning(state.range(0), state.range(1), state.range(2));
    sieve_bits table = sieve_bits_create(2'147'483'647);
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(table.bytes, 0, table.byte_count);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fast_sieve_fill(table, null_output(), tuning));
    }
    sieve_bits_release(table);
}

// The sizes a pass takes: segments of whole windows (windows of 24 and 48
// KiB divide only some of the segments).
void whole_windows(benchmark::internal::Benchmark* sweep) {
    for (const std::int64_t threads : {1, 0}) {
        for (const std::int64_t window : {16, 24, 32, 48, 64}) {
            for (const std::int64_t segment : {64, 128, 256, 512}) {
                if (sieve_tuning_is_valid(sized_tuning(threads, window, segment))) {
                    sweep->Args({threads, window, segment});
                }
            }
        }
    }
}
BENCHMARK(sized_pass)
    ->ArgNames({"threads", "window_kib", "segment_kib"})
    ->Apply(whole_windows)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(fast_pass)->Arg(14'000'000)->Arg(200'000'000)->Arg(2'147'483'647)->Unit(benchmark::kMillisecond);
BENCHMARK(fast_pass_one_thread)->Arg(14'000'000)->Arg(200'000'000)->Arg(2'147'483'647)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_pass)->Arg(14'000'000)->Arg(200'000'000)->Unit(benchmark::kMillisecond);

// The listing's text alone: every prime of a table filled once, made into
// blocks of the one-thread listing's size and thrown away, with no write.
void listing_text(benchmark::State& state) {
    const auto limit = static_cast<std::uint32_t>(state.range(0));
    sieve_bits table = sieve_bits_create(limit);
    fast_sieve_fill(table, null_output());
    constexpr std::size_t BLOCK = 1U << 16;
    static char block[BLOCK];
    std::size_t text_bytes = 0;
    for (auto _ : state) {
        listing_position position{{}, block};
        start_listing(position, 1, true);
        std::uint64_t bit = 1;
        const std::uint64_t end_bit = limit >> 1;
        while (bit < end_bit) {
            bit = write_primes(table, bit, end_bit, position, block + BLOCK);
            text_bytes += static_cast<std::size_t>(position.at - block);
            benchmark::DoNotOptimize(block);
            position.at = block;
        }
    }
    sieve_bits_release(table);
    state.SetBytesProcessed(static_cast<std::int64_t>(text_bytes));
}
BENCHMARK(listing_text)->Arg(200'000'000)->Arg(2'147'483'647)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
