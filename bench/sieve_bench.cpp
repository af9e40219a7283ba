// Google Benchmark: the program's sieve pass, on every core and on one, against the plain reference pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "plain_sieve.h"
#include "sieve_bits.h"
#include "window_sieve.h"

namespace {

std::FILE* null_output() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// Times the pass alone: the table is made once, and cleared (untimed) before
// each fill, so that neither pass pays for the kernel's first touch of fresh
// pages, which the whole-program timings include.
template <std::uint32_t (*FILL)(sieve_bits&, std::FILE*)>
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

std::uint32_t window_fill_one_thread(sieve_bits& table, std::FILE* out) {
    sieve_tuning one_thread;
    one_thread.threads = 1;
    return window_sieve_fill(table, out, one_thread);
}

std::uint32_t window_fill(sieve_bits& table, std::FILE* out) { return window_sieve_fill(table, out); }

void window_pass(benchmark::State& state) { fill_table<window_fill>(state); }
void window_pass_one_thread(benchmark::State& state) { fill_table<window_fill_one_thread>(state); }
void plain_pass(benchmark::State& state) { fill_table<plain_sieve_fill>(state); }

BENCHMARK(window_pass)->Arg(14'000'000)->Arg(200'000'000)->Arg(2'147'483'647)->Unit(benchmark::kMillisecond);
BENCHMARK(window_pass_one_thread)->Arg(14'000'000)->Arg(200'000'000)->Arg(2'147'483'647)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_pass)->Arg(14'000'000)->Arg(200'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
