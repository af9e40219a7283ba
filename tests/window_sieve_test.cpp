// The fast pass against the plain one: the same table, the same count, the same messages.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "plain_sieve.h"
#include "sieve_bits.h"
#include "sieve_pass.h"
#include "sieve_test_support.h"
#include "window_sieve.h"

namespace {

constexpr std::size_t KIB = 1024;

struct filled {
    sieve_bits table;
    std::uint32_t count;
    std::string output;
};

filled fill(std::uint32_t limit, std::uint32_t (*pass)(sieve_bits&, std::FILE*)) {
    sieve_bits table = sieve_bits_create(limit);
    captured_output out;
    const std::uint32_t count = pass(table, out.get());
    return {table, count, out.text()};
}

void expect_same_as_plain(std::uint32_t limit) {
    filled plain = fill(limit, plain_sieve_fill);
    filled fast = fill(limit, window_sieve_fill);
    ASSERT_EQ(fast.table.byte_count, plain.table.byte_count);
    const auto* first_difference =
        std::mismatch(fast.table.bytes, fast.table.bytes + fast.table.byte_count, plain.table.bytes).first;
    EXPECT_EQ(first_difference - fast.table.bytes, static_cast<std::ptrdiff_t>(fast.table.byte_count))
        << "limit " << limit << ": tables differ at byte " << (first_difference - fast.table.bytes);
    EXPECT_EQ(fast.count, plain.count) << limit;
    EXPECT_EQ(fast.output, plain.output) << limit;
    sieve_bits_release(plain.table);
    sieve_bits_release(fast.table);
}

TEST(WindowSieve, MatchesThePlainPassForEverySmallLimit) {
    for (std::uint32_t limit = 0; limit <= 3'000; ++limit) {
        expect_same_as_plain(limit);
    }
}

// The pass changes what it does at window and segment edges (32 KiB and
// 128 KiB of windows on many machines, 30 numbers a byte), at the pattern
// periods, and where a prime starts striking (its square).
TEST(WindowSieve, MatchesThePlainPassAroundEveryBoundary) {
    std::set<std::uint32_t> limits;
    const std::uint64_t edges[] = {30ULL * 32 * KIB,
                                   2 * 30ULL * 32 * KIB,
                                   30ULL * 128 * KIB,
                                   2 * 30ULL * 128 * KIB,
                                   3 * 30ULL * 128 * KIB + 30ULL * 32 * KIB,
                                   30ULL * 17'017,
                                   30ULL * 19 * 251,
                                   257ULL * 257,
                                   251ULL * 251};
    for (std::uint64_t edge : edges) {
        for (std::int64_t delta = -17; delta <= 17; ++delta) {
            limits.insert(static_cast<std::uint32_t>(static_cast<std::int64_t>(edge) + delta));
        }
    }
    for (std::uint32_t limit : limits) {
        expect_same_as_plain(limit);
    }
}

TEST(WindowSieve, MatchesThePlainPassForRandomLimits) {
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::uint32_t> below_hundred_million(0, 100'000'000);
    for (int i = 0; i < 6; ++i) {
        expect_same_as_plain(below_hundred_million(random));
    }
}

// The plain pass's table for the largest limit a test needs. For any lower
// limit, the plain pass leaves the same bits below that limit and none above.
class reference_table {
  public:
    explicit reference_table(std::uint32_t limit) : table_(sieve_bits_create(limit)) {
        plain_sieve_fill(table_, null_output().get());
    }
    reference_table(const reference_table&) = delete;
    reference_table& operator=(const reference_table&) = delete;
    ~reference_table() { sieve_bits_release(table_); }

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

    // The number of primes below `limit`: 2, and the clear bits of the odd
    // numbers 3 to limit - 1.
    [[nodiscard]] std::uint32_t count_below(std::uint32_t limit) const {
        if (limit <= 2) {
            return 0;
        }
        const std::size_t bytes = ((limit >> 1) + 7) / 8;
        std::uint64_t struck = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            struck += static_cast<unsigned>(std::popcount(byte_for(i, limit)));
        }
        return static_cast<std::uint32_t>(1 + (limit >> 1) - 1 - struck);
    }

  private:
    sieve_bits table_;
};

// The fast pass with `tuning` leaves the plain pass's table, count and
// progress lines for `limit`.
void expect_as_reference(const reference_table& reference, std::uint32_t limit, const sieve_tuning& tuning) {
    sieve_bits table = sieve_bits_create(limit);
    captured_output out;
    const std::uint32_t count = window_sieve_fill(table, out.get(), tuning);
    const std::string where = "limit " + std::to_string(limit) + ", " + std::to_string(tuning.threads) +
                              " threads, window " + std::to_string(tuning.window_bytes) + ", segment " +
                              std::to_string(tuning.segment_bytes) + ", chunk " + std::to_string(tuning.chunk_bytes);
    std::size_t first_difference = 0;
    while (first_difference < table.byte_count &&
           table.bytes[first_difference] == reference.byte_for(first_difference, limit)) {
        ++first_difference;
    }
    EXPECT_EQ(first_difference, table.byte_count) << where << ": tables differ at byte " << first_difference;
    const std::uint32_t expected = reference.count_below(limit);
    EXPECT_EQ(count, expected) << where;
    EXPECT_EQ(out.text(), expected_progress(expected / 2'000)) << where;
    sieve_bits_release(table);
}

// Ways to cut up the work, among them windows of 16, 32 and 48 KiB, and many
// small chunks, so that chunks meet in every kind of place.
constexpr sieve_tuning TUNINGS[] = {
    {1, 16 * KIB, 64 * KIB, 128 * KIB}, {2, 32 * KIB, 64 * KIB, 192 * KIB}, {3, 48 * KIB, 96 * KIB, 192 * KIB},
    {5, 16 * KIB, 32 * KIB, 64 * KIB},  {16, 32 * KIB, 64 * KIB, 64 * KIB},
};

// The first prime at or above n.
std::uint64_t prime_from(std::uint64_t n) {
    for (;; ++n) {
        bool prime = n > 1;
        for (std::uint64_t d = 2; d * d <= n && prime; ++d) {
            prime = n % d != 0;
        }
        if (prime) {
            return n;
        }
    }
}

// Each tuning at limits on both sides of its window, segment and chunk edges
// (30 numbers a window byte), where the pass changes what it does, and where
// the first large prime (from a quarter of the window on) starts striking.
TEST(WindowSieve, AnyThreadsAndSizesMatchThePlainPassAroundEveryEdge) {
    const auto largest = static_cast<std::uint32_t>(30 * (KIB * 3 * 192 + KIB * 96) + 64);
    const reference_table reference(largest);
    for (const sieve_tuning& tuning : TUNINGS) {
        const std::size_t w = tuning.window_bytes;
        const std::size_t s = tuning.segment_bytes;
        const std::size_t c = tuning.chunk_bytes;
        std::vector<std::uint64_t> edges;
        for (std::size_t edge : {w, s, c, c + w, 2 * c, 3 * c - w, 3 * c + s}) {
            edges.push_back(30 * std::uint64_t{edge});
        }
        const std::uint64_t large = prime_from(w / 4);
        if (large * large + 17 < largest) {
            edges.push_back(large * large);
        }
        for (std::uint64_t edge : edges) {
            for (std::int64_t delta = -17; delta <= 17; ++delta) {
                expect_as_reference(reference, static_cast<std::uint32_t>(static_cast<std::int64_t>(edge) + delta),
                                    tuning);
            }
        }
    }
}

TEST(WindowSieve, AnyThreadsMatchThePlainPassForRandomLimits) {
    const reference_table reference(100'000'000);
    std::mt19937 random(181226);
    std::uniform_int_distribution<std::uint32_t> limits(0, 100'000'000);
    for (unsigned threads : {1U, 2U, 3U, 5U, 16U}) {
        expect_as_reference(reference, limits(random), {threads, 0, 0, 0});
        expect_as_reference(reference, limits(random), {threads, 32 * KIB, 128 * KIB, 256 * KIB});
        // Chunks left to the pass, from segments of one small window: many
        // chunks of many sizes.
        expect_as_reference(reference, limits(random), {threads, 16 * KIB, 16 * KIB, 0});
    }
}

TEST(RunSieve, CountsThePrimesBelowTheLargeLimits) {
    const struct {
        std::uint32_t limit;
        std::uint32_t count;
    } cases[] = {{1'000'000'000, 50'847'534}, {2'147'483'647, 105'097'564}};
    for (const auto& c : cases) {
        sieve_bits table = sieve_bits_create(c.limit);
        captured_output out;
        EXPECT_EQ(run_sieve(table, out.get()), c.count);
        EXPECT_EQ(mask_seconds(out.text()), expected_sieve_output(c.count, c.count / 2'000)) << c.limit;
        sieve_bits_release(table);
    }
}

// The top of the range: no multiple may wrap round past 2^32.
TEST(RunSieve, CountsThePrimesBelowTwoToTheThirtyTwo) {
    sieve_bits table = sieve_bits_create(4'294'967'295U);
    ASSERT_NE(table.bytes, nullptr);
    EXPECT_EQ(run_sieve(table, null_output().get()), 203'280'221U);
    // 4294967291 is the largest prime below 2^32; 4294967293 = 9241 * 464773.
    EXPECT_FALSE(sieve_bits_is_struck(table, 4'294'967'291U));
    EXPECT_TRUE(sieve_bits_is_struck(table, 4'294'967'293U));
    EXPECT_FALSE(sieve_bits_is_struck(table, 4'294'967'295U));
    sieve_bits_release(table);
}

}  // namespace
