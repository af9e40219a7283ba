// The fast pass against the plain one: the same table, the same count, the same messages.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <vector>

#include "fast_sieve.h"
#include "plain_sieve.h"
#include "sieve_bits.h"
#include "sieve_pass.h"
#include "sieve_report.h"
#include "sieve_test_support.h"
#include "trial_division.h"

namespace {

constexpr std::size_t KIB = 1024;

// The plain pass's table for the largest limit a test needs, with the number
// of struck bits before each byte. For any lower limit, the plain pass leaves
// the same bits below that limit and none above, so one reference serves
// every limit up to its own.
class reference_table {
  public:
    explicit reference_table(std::uint32_t limit)
        : table_(sieve_bits_create(limit)), struck_before_(table_.byte_count + 1, 0) {
        plain_sieve_fill(table_);
        for (std::size_t i = 0; i < table_.byte_count; ++i) {
            struck_before_[i + 1] = struck_before_[i] + static_cast<unsigned>(std::popcount(table_.bytes[i]));
        }
    }
    reference_table(const reference_table&) = delete;
    reference_table& operator=(const reference_table&) = delete;
    ~reference_table() { sieve_bits_release(table_); }

    [[nodiscard]] std::uint32_t limit() const { return table_.limit; }

    // The plain table's byte `i` for `limit`: bits at or above it are clear.
    [[nodiscard]] std::uint8_t byte_for(std::size_t i, std::uint32_t limit) const {
        const std::uint64_t limit_bits = limit >> 1;
        const std::uint64_t first_bit = 8 * std::uint64_t{i};
        if (first_bit + 8 <= limit_bits) {
            return table_.bytes[i];
        }
        const auto kept = first_bit >= limit_bits ? 0U : (1U << (limit_bits - first_bit)) - 1;
        return static_cast<std::uint8_t>(table_.bytes[i] & kept);
    }

    // The index of the first byte of `table` (made for `limit`) that is not
    // the plain pass's, or its size when there is none.
    [[nodiscard]] std::size_t first_difference(const sieve_bits& table, std::uint32_t limit) const {
        // Below limit / 16 every byte is whole; the one byte after it is cut.
        const std::size_t whole = limit >> 4;
        const std::uint8_t* begin = table.bytes;
        const auto at = static_cast<std::size_t>(std::mismatch(begin, begin + whole, table_.bytes).first - begin);
        if (at < whole) {
            return at;
        }
        for (std::size_t i = whole; i < table.byte_count; ++i) {
            if (table.bytes[i] != byte_for(i, limit)) {
                return i;
            }
        }
        return table.byte_count;
    }

    // The number of primes below `limit`: 2, and the clear bits of the odd
    // numbers 3 to limit - 1.
    [[nodiscard]] std::uint32_t count_below(std::uint32_t limit) const {
        if (limit <= 2) {
            return 0;
        }
        const std::size_t whole = limit >> 4;
        const std::uint64_t struck =
            struck_before_[whole] + static_cast<unsigned>(std::popcount(byte_for(whole, limit)));
        return static_cast<std::uint32_t>(1 + (limit >> 1) - 1 - struck);
    }

  private:
    sieve_bits table_;
    std::vector<std::uint64_t> struck_before_;
};

// The fast pass with `tuning` leaves the plain pass's table, count and
// progress lines for `limit`.
void expect_as_reference(const reference_table& reference, std::uint32_t limit, const sieve_tuning& tuning = {}) {
    ASSERT_LE(limit, reference.limit());
    sieve_bits table = sieve_bits_create(limit);
    captured_output out;
    const console_stream shown{out.get()};
    const std::uint32_t count = fast_sieve_fill(table, console_reporter(shown), tuning);
    const std::string where = "limit " + std::to_string(limit) + ", " + std::to_string(tuning.threads) +
                              " threads, window " + std::to_string(tuning.window_bytes) + ", segment " +
                              std::to_string(tuning.segment_bytes) + ", chunk " + std::to_string(tuning.chunk_bytes);
    const std::size_t first_difference = reference.first_difference(table, limit);
    EXPECT_EQ(first_difference, table.byte_count) << where << ": tables differ at byte " << first_difference;
    const std::uint32_t expected = reference.count_below(limit);
    EXPECT_EQ(count, expected) << where;
    EXPECT_EQ(out.text(), expected_progress(expected / 2'000)) << where;
    sieve_bits_release(table);
}

// How far each side of an edge the limits go: every number, but under
// ThreadSanitizer, which looks for races and finds them at any limit, just
// the edge, its neighbours and the far ends; the arithmetic of every offset
// is every other build's to check.
std::vector<std::int64_t> edge_offsets() {
#ifdef SIEVE_THREAD_SANITIZED
    return {-17, -1, 0, 1, 17};
#else
    std::vector<std::int64_t> offsets;
    for (std::int64_t delta = -17; delta <= 17; ++delta) {
        offsets.push_back(delta);
    }
    return offsets;
#endif
}

TEST(FastSieve, MatchesThePlainPassForEverySmallLimit) {
    const reference_table reference(3'000);
    for (std::uint32_t limit = 0; limit <= 3'000; ++limit) {
        expect_as_reference(reference, limit);
    }
}

// The pass changes what it does at window and segment edges (of the sizes
// this machine's caches give, 30 numbers a wheel byte), at the pattern
// periods, and where a prime starts striking (its square).
TEST(FastSieve, MatchesThePlainPassAroundEveryBoundary) {
    std::set<std::uint32_t> limits;
    const sieve_tuning sized = cache_sized_tuning();
    const std::uint64_t window = 30ULL * sized.window_bytes;
    const std::uint64_t segment = 30ULL * sized.segment_bytes;
    const std::uint64_t edges[] = {window,         2 * window,       segment,      2 * segment, 3 * segment + window,
                                   30ULL * 17'017, 30ULL * 19 * 251, 257ULL * 257, 251ULL * 251};
    for (std::uint64_t edge : edges) {
        for (const std::int64_t delta : edge_offsets()) {
            limits.insert(static_cast<std::uint32_t>(static_cast<std::int64_t>(edge) + delta));
        }
    }
    const reference_table reference(*limits.rbegin());
    for (std::uint32_t limit : limits) {
        expect_as_reference(reference, limit);
    }
}

// Ways to cut up the work, among them windows of 16, 32 and 48 KiB, and many
// small chunks, so that chunks meet in every kind of place.
constexpr sieve_tuning TUNINGS[] = {
    {1, 16 * KIB, 64 * KIB, 128 * KIB}, {2, 32 * KIB, 64 * KIB, 192 * KIB}, {3, 48 * KIB, 96 * KIB, 192 * KIB},
    {5, 16 * KIB, 32 * KIB, 64 * KIB},  {16, 32 * KIB, 64 * KIB, 64 * KIB},
};

// The first prime at or above n.
std::uint64_t prime_from(std::uint64_t n) {
    while (!is_prime_by_division(n)) {
        ++n;
    }
    return n;
}

// Each tuning at limits on both sides of its window, segment and chunk edges
// (30 numbers a wheel byte), where the pass changes what it does, and where
// the first large prime (from a quarter of the window on) starts striking,
// when that is below 20 million. One test a tuning, so that they can run side
// by side.
class FastSieveTuning : public testing::TestWithParam<sieve_tuning> {};

TEST_P(FastSieveTuning, MatchesThePlainPassAroundEveryEdge) {
    const sieve_tuning& tuning = GetParam();
    const std::size_t w = tuning.window_bytes;
    const std::size_t s = tuning.segment_bytes;
    const std::size_t c = tuning.chunk_bytes;
    std::vector<std::uint64_t> edges;
    for (std::size_t edge : {w, s, c, c + w, 2 * c, 3 * c - w, 3 * c + s}) {
        edges.push_back(30 * std::uint64_t{edge});
    }
    const std::uint64_t large = prime_from(w / 4);
    if (large * large < 20'000'000) {
        edges.push_back(large * large);
    }
    std::vector<std::uint32_t> limits;
    for (std::uint64_t edge : edges) {
        for (const std::int64_t delta : edge_offsets()) {
            limits.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(edge) + delta));
        }
    }
    const reference_table reference(*std::ranges::max_element(limits));
    for (std::uint32_t limit : limits) {
        expect_as_reference(reference, limit, tuning);
    }
}

std::string tuning_name(const testing::TestParamInfo<sieve_tuning>& tuning) {
    const sieve_tuning& t = tuning.param;
    return std::to_string(t.threads) + "Threads" + std::to_string(t.window_bytes / KIB) + "KWindow" +
           std::to_string(t.segment_bytes / KIB) + "KSegment" + std::to_string(t.chunk_bytes / KIB) + "KChunk";
}

INSTANTIATE_TEST_SUITE_P(AnyThreadsAndSizes, FastSieveTuning, testing::ValuesIn(TUNINGS), tuning_name);

// Random limits below 10^8, with the pass's own choices and with any
// threads and sizes, against one reference table.
TEST(FastSieve, MatchesThePlainPassForRandomLimits) {
    const reference_table reference(100'000'000);
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::uint32_t> limits(0, 100'000'000);
    for (int i = 0; i < 6; ++i) {
        expect_as_reference(reference, limits(random));
    }
    for (unsigned threads : {1U, 2U, 3U, 5U, 16U}) {
        expect_as_reference(reference, limits(random), {threads, 0, 0, 0});
        expect_as_reference(reference, limits(random), {threads, 32 * KIB, 128 * KIB, 256 * KIB});
        // Chunks left to the pass, from segments of one small window: many
        // chunks of many sizes.
        expect_as_reference(reference, limits(random), {threads, 16 * KIB, 16 * KIB, 0});
    }
}

// A sanitized build sieves the whole range once, below.
TEST(RunSieve, CountsThePrimesBelowTheLargeLimits) {
    const struct {
        std::uint32_t limit;
        std::uint32_t count;
    } cases[] = {
        {1'000'000'000, 50'847'534},
#ifndef SIEVE_SANITIZED
        {2'147'483'647, 105'097'564},
#endif
    };
    for (const auto& c : cases) {
        sieve_bits table = sieve_bits_create(c.limit);
        captured_output out;
        const console_stream shown{out.get()};
        EXPECT_EQ(run_sieve(table, console_reporter(shown)), c.count);
        EXPECT_EQ(mask_seconds(out.text()), expected_sieve_output(c.count, c.count / 2'000)) << c.limit;
        sieve_bits_release(table);
    }
}

// The top of the range: no multiple may wrap round past 2^32.
#ifndef SIEVE_THREAD_SANITIZED
TEST(RunSieve, CountsThePrimesBelowTwoToTheThirtyTwo) {
    sieve_bits table = sieve_bits_create(4'294'967'295U);
    ASSERT_NE(table.bytes, nullptr);
    EXPECT_EQ(run_sieve(table, {}), 203'280'221U);
    // 4294967291 is the largest prime below 2^32; 4294967293 = 9241 * 464773.
    EXPECT_FALSE(sieve_bits_is_struck(table, 4'294'967'291U));
    EXPECT_TRUE(sieve_bits_is_struck(table, 4'294'967'293U));
    EXPECT_FALSE(sieve_bits_is_struck(table, 4'294'967'295U));
    sieve_bits_release(table);
}
#endif

}  // namespace
