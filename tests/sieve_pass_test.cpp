// The sieve pass: which numbers it strikes, what it counts and what it prints.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "plain_sieve.h"
#include "reference_primes.h"
#include "sieve_bits.h"
#include "sieve_pass.h"
#include "sieve_report.h"
#include "sieve_test_support.h"

namespace {

// Every odd composite below the limit is struck; odd primes, 1, and every odd
// number at or above the limit (to the end of the last byte) are clear.
void expect_exact_table(const sieve_bits& table, const std::vector<bool>& is_prime) {
    const std::uint64_t covered = 16 * std::uint64_t{table.byte_count};
    for (std::uint64_t n = 1; n < covered; n += 2) {
        const bool composite = n > 1 && n < table.limit && !is_prime[static_cast<std::size_t>(n)];
        ASSERT_EQ(sieve_bits_is_struck(table, static_cast<std::uint32_t>(n)), composite)
            << "limit " << table.limit << ", n " << n;
    }
}

std::uint32_t reference_count(const std::vector<bool>& is_prime, std::uint32_t limit) {
    std::uint32_t count = 0;
    for (std::uint32_t n = 0; n < limit; ++n) {
        count += is_prime[n] ? 1 : 0;
    }
    return count;
}

void expect_plain_pass_exact(const std::vector<std::uint32_t>& limits) {
    const std::uint32_t largest = *std::ranges::max_element(limits);
    const std::vector<bool> is_prime = reference_primality(std::size_t{largest} + 16);
    for (std::uint32_t limit : limits) {
        sieve_bits table = sieve_bits_create(limit);
        const std::uint32_t count = plain_sieve_fill(table);
        expect_exact_table(table, is_prime);
        EXPECT_EQ(count, reference_count(is_prime, limit)) << limit;
        sieve_bits_release(table);
    }
}

TEST(PlainSieve, StrikesExactlyTheOddCompositesForEverySmallLimit) {
    std::vector<std::uint32_t> limits(2'001);
    std::iota(limits.begin(), limits.end(), 0U);
    expect_plain_pass_exact(limits);
}

TEST(PlainSieve, StrikesExactlyTheOddCompositesForLargeLimits) {
    expect_plain_pass_exact({65'536, 1'000'000, 2'999'999, 3'000'017});
}

// The whole of run_sieve's output, with the seconds masked.
TEST(RunSieve, PrintsProgressEveryTwoThousandPrimesAndTheSummary) {
    const struct {
        std::uint32_t limit;
        std::uint32_t count;
        std::uint32_t progress_lines;
    } cases[] = {{0, 0, 0},
                 {1, 0, 0},
                 {2, 0, 0},
                 {3, 1, 0},
                 {4, 2, 0},
                 {100, 25, 0},
                 {101, 25, 0},
                 {17'389, 1'999, 0},
                 {17'390, 2'000, 1},
                 {50'000, 5'133, 2},
                 {14'000'000, 910'077, 455}};
    for (const auto& c : cases) {
        sieve_bits table = sieve_bits_create(c.limit);
        captured_output out;
        const console_stream shown{out.get()};
        EXPECT_EQ(run_sieve(table, console_reporter(shown)), c.count) << c.limit;
        EXPECT_EQ(mask_seconds(out.text()), expected_sieve_output(c.count, c.progress_lines)) << c.limit;
        sieve_bits_release(table);
    }
}

// A clock the test sets: each reading hands back the next of two values.
std::int64_t clock_readings[2];
int readings_taken = 0;
std::int64_t read_test_clock() { return clock_readings[readings_taken++ % 2]; }

// The seconds shown are the difference of the clock's reading before the pass
// and after it, whatever the readings are.
TEST(RunSieve, ShowsTheSecondsBetweenTheClocksTwoReadings) {
    const struct {
        std::int64_t before;
        std::int64_t after;
        const char* shown;
    } cases[] = {
        {0, 0, "0"},
        {41, 42, "1"},
        {1'000, 1'061, "61"},
        {(std::int64_t{1} << 40) + 5, (std::int64_t{1} << 40) + 8, "3"},
    };
    for (const auto& c : cases) {
        clock_readings[0] = c.before;
        clock_readings[1] = c.after;
        readings_taken = 0;
        sieve_bits table = sieve_bits_create(100);
        captured_output out;
        const console_stream shown{out.get()};
        run_sieve(table, console_reporter(shown), read_test_clock);
        EXPECT_EQ(readings_taken, 2);
        EXPECT_EQ(out.text(), " 25 prime numbers found in " + std::string(c.shown) + " secs.\n\nShow prime numbers");
        sieve_bits_release(table);
    }
}

}  // namespace
