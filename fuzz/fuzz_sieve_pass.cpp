// Fuzzes the fast pass against the plain one: the same table, count and messages for any limit and any threads.
// SPDX-License-Identifier: BSD-2-Clause
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fast_sieve.h"
#include "fuzz_check.h"
#include "plain_sieve.h"
#include "sieve_bits.h"
#include "sieve_report.h"

namespace {

constexpr std::uint32_t LARGEST_LIMIT = 3'000'000;

struct filled {
    sieve_bits table;
    std::uint32_t count;
    std::string messages;
};

// Runs `pass` on a fresh table for `limit`, its messages caught.
template <typename PASS>
filled fill(std::uint32_t limit, PASS pass) {
    filled result{sieve_bits_create(limit), 0, ""};
    fuzz_check(result.table.bytes != nullptr, "no table");
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    const console_stream shown{out};
    result.count = pass(result.table, console_reporter(shown));
    std::fclose(out);
    result.messages.assign(text, length);
    std::free(text);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The limit, then how the work is cut up: the thread count, and windows,
    // segments and chunks small enough for a small table to have many.
    std::uint32_t raw = 0;
    std::memcpy(&raw, data, std::min<std::size_t>(size, sizeof raw));
    const std::uint32_t limit = raw % (LARGEST_LIMIT + 1);
    const auto byte_at = [&](std::size_t i) -> std::size_t { return i < size ? data[i] : 0; };
    sieve_tuning tuning;
    tuning.threads = static_cast<unsigned>(1 + byte_at(4) % 16);
    tuning.window_bytes = 1024 * (16 + 16 * (byte_at(5) % 3));
    tuning.segment_bytes = tuning.window_bytes * (1 + byte_at(6) % 4);
    tuning.chunk_bytes = tuning.segment_bytes * (1 + byte_at(7) % 4);
    filled plain = fill(
        limit, [](sieve_bits& table, const sieve_reporter& reporter) { return plain_sieve_fill(table, reporter); });
    filled fast = fill(limit, [&tuning](sieve_bits& table, const sieve_reporter& reporter) {
        return fast_sieve_fill(table, reporter, tuning);
    });
    fuzz_check(fast.table.byte_count == plain.table.byte_count, "table sizes");
    fuzz_check(std::memcmp(fast.table.bytes, plain.table.bytes, plain.table.byte_count) == 0, "tables differ");
    fuzz_check(fast.count == plain.count, "counts differ");
    fuzz_check(fast.messages == plain.messages, "messages differ");
    sieve_bits_release(plain.table);
    sieve_bits_release(fast.table);
    return 0;
}
