// The odd-number table: its size, its bit layout, and the back-off on refused memory.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sieve_bits.h"

namespace {

TEST(SieveBits, TableHoldsOneByteForEverySixteenNumbersAndStartsClear) {
    // The size is limit / 16 + 1, rounded down before the 1 is added: 15 still fits one byte, 16
    // needs a second, and 100 gives 6 + 1 = 7.
    const struct {
        std::uint32_t limit;
        std::size_t bytes;
    } cases[] = {{0, 1}, {15, 1}, {16, 2}, {100, 7}, {14'000'000, 875'001}};
    for (const auto& c : cases) {
        sieve_bits table = sieve_bits_create(c.limit);
        EXPECT_EQ(table.byte_count, c.bytes) << c.limit;
        EXPECT_EQ(table.limit, c.limit);
        for (std::size_t i = 0; i < table.byte_count; ++i) {
            // ASSERT leaves the test at the first nonzero byte, so a dirty large table does not
            // report up to 875,001 failures.
            ASSERT_EQ(table.bytes[i], 0) << c.limit << " byte " << i;
        }
        sieve_bits_release(table);
    }
}

// Number n sits in byte n / 16 at bit (n % 16) / 2: 99 is 6 * 16 + 3, so byte 6, bit 1.
TEST(SieveBits, OddNumbersSitAtTheirByteAndBit) {
    const struct {
        std::uint32_t n;
        std::size_t byte;
        unsigned bit;
    } cases[] = {{1, 0, 0}, {9, 0, 4}, {15, 0, 7}, {17, 1, 0}, {33, 2, 0}, {99, 6, 1}};
    for (const auto& c : cases) {
        sieve_bits table = sieve_bits_create(100);
        // 0x5A has bits 1, 3, 4 and 6 set. Striking 9 or 99 therefore hits a set bit, which must
        // stay set, while the other cases add a bit and must keep those four.
        table.bytes[c.byte] = 0x5A;
        sieve_bits_strike(table, c.n);
        EXPECT_EQ(table.bytes[c.byte], 0x5A | (1U << c.bit)) << c.n;
        EXPECT_TRUE(sieve_bits_is_struck(table, c.n));
        for (std::size_t i = 0; i < table.byte_count; ++i) {
            if (i != c.byte) {
                EXPECT_EQ(table.bytes[i], 0) << c.n;
            }
        }
        // A clear bit reads as clear with every neighbouring bit of its byte set.
        table.bytes[c.byte] = static_cast<std::uint8_t>(~(1U << c.bit));
        EXPECT_FALSE(sieve_bits_is_struck(table, c.n)) << c.n;
        sieve_bits_release(table);
    }
}

// Shared with the allocator below, whose only argument is the size.
std::vector<std::size_t> requests;
std::size_t largest_granted;

// Records each request before deciding, so refused sizes are listed too, in the order they were
// made.
void* refuse_large_blocks(std::size_t size) {
    requests.push_back(size);
    return size > largest_granted ? nullptr : sieve_heap_allocate(size);
}

struct refused_memory : testing::Test {
    // Only the record is reset here; each test sets largest_granted itself before creating a
    // table.
    void SetUp() override { requests.clear(); }
};

TEST_F(refused_memory, LimitIsLoweredInStepsOfTenThousand) {
    largest_granted = 5'000;
    sieve_bits table = sieve_bits_create(100'000, refuse_large_blocks);
    // These are the sizes for 100,000, 90,000, 80,000 and 70,000. 5,001 is one byte over the
    // grant, so 4,376 is the first to succeed.
    EXPECT_EQ(requests, (std::vector<std::size_t>{6'251, 5'626, 5'001, 4'376}));
    EXPECT_EQ(table.limit, 70'000U);
    EXPECT_EQ(table.byte_count, 4'376U);
    sieve_bits_release(table);
}

TEST_F(refused_memory, BelowTheStepTheLimitZeroIsTriedOnceThenCreationGivesUp) {
    largest_granted = 0;
    const struct {
        std::uint32_t limit;
        // 25,000 steps to 15,000, 5,000, then 0 rather than below it. Limit 5 asks for one byte
        // twice, for 5 and for 0; a limit already 0 is not retried.
        std::vector<std::size_t> requests;
    } cases[] = {{25'000, {1'563, 938, 313, 1}}, {10'000, {626, 1}}, {5, {1, 1}}, {0, {1}}};
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case, so sizes from the previous case must be dropped
        // here.
        requests.clear();
        sieve_bits table = sieve_bits_create(c.limit, refuse_large_blocks);
        EXPECT_EQ(requests, c.requests) << c.limit;
        EXPECT_EQ(table.bytes, nullptr);
        EXPECT_EQ(table.limit, 0U);
    }
}

TEST_F(refused_memory, TheLimitZeroIsGrantedWhenOneByteCanBeHad) {
    largest_granted = 1;
    sieve_bits table = sieve_bits_create(12'345, refuse_large_blocks);
    // Limits 12,345, 2,345 and 0.
    EXPECT_EQ(requests, (std::vector<std::size_t>{772, 147, 1}));
    EXPECT_EQ(table.limit, 0U);
    EXPECT_EQ(table.byte_count, 1U);
    sieve_bits_release(table);
}

}  // namespace
