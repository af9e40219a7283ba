// The fast pass against the plain one: the same table, the same count, the same messages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "plain_sieve.h"
#include "sieve_bits.h"
#include "sieve_pass.h"
#include "sieve_test_support.h"
#include "window_sieve.h"

namespace {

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
// 256 KiB of table, 16 numbers a byte), at the pattern periods, and where a
// prime starts striking (its square) or moves from medium to large (2048).
TEST(WindowSieve, MatchesThePlainPassAroundEveryBoundary) {
    std::set<std::uint32_t> limits;
    const std::uint64_t edges[] = {16ULL * 32 * 1024,
                                   2 * 16ULL * 32 * 1024,
                                   16ULL * 256 * 1024,
                                   2 * 16ULL * 256 * 1024,
                                   3 * 16ULL * 256 * 1024 + 16ULL * 32 * 1024,
                                   16ULL * 15'015,
                                   16ULL * 17 * 127,
                                   131ULL * 131,
                                   127ULL * 127,
                                   2039ULL * 2039,
                                   2053ULL * 2053,
                                   2048ULL * 2048};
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
