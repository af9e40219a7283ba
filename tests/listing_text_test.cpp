// The listing's text over the whole 32-bit range: made-up table bits near every multiple of 10^8, against each number's
// own text. SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "listing_text.h"
#include "listing_threads.h"
#include "prime_listing.h"
#include "sieve_test_support.h"

namespace {

constexpr std::uint32_t TOP = 4'294'967'295U;  // the largest limit, and area end
constexpr std::uint32_t REACH = 3'000;         // numbers either side of each place

// Where the text changes most: each multiple of 10^8, where the high digits
// carry, and of 10^9, where a digit is added; 2^31, and the top of the range.
std::vector<std::uint32_t> places() {
    std::vector<std::uint32_t> at;
    for (std::uint32_t k = 1; k <= 42; ++k) {
        at.push_back(k * 100'000'000U);
    }
    at.push_back(2'147'483'648U);
    at.push_back(TOP - REACH);
    return at;
}

// Whatever its bits say, the listing shows each odd number whose bit is
// clear: a table of the whole range, untouched but near the places, where
// the bits are random, a few words struck whole and a few left clear, so
// that the quiet runs of words start and stop on every side of a place.
class ListingText : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        table_ = sieve_bits_create(TOP);
        ASSERT_EQ(table_.limit, TOP) << "no room for a table of the whole range";
        std::mt19937 random(2026);
        for (const std::uint32_t place : places()) {
            const std::size_t first = (place - REACH) / 16;
            const auto end = static_cast<std::size_t>(
                std::min<std::uint64_t>(table_.byte_count, (std::uint64_t{place} + REACH) / 16 + 1));
            for (std::size_t byte = first; byte < end; ++byte) {
                // One byte in 16 struck whole, one left clear.
                const auto kind = random() % 16;
                auto bits = static_cast<std::uint8_t>(random());
                if (kind < 2) {
                    bits = kind == 0 ? 0xFF : 0;
                }
                table_.bytes[byte] = bits;
            }
        }
    }
    static void TearDownTestSuite() { sieve_bits_release(table_); }

    // Each odd number from `start` below `end` (and the limit) whose bit is clear, and a tab.
    static std::string expected(std::uint32_t start, std::uint32_t end) {
        std::string text;
        for (std::uint64_t n = std::max<std::uint32_t>(start, 3) | 1; n < std::min(end, table_.limit); n += 2) {
            if (!sieve_bits_is_struck(table_, static_cast<std::uint32_t>(n))) {
                text += std::to_string(n) + "\t";
            }
        }
        return text;
    }
    static sieve_bits table_;
};
sieve_bits ListingText::table_{};

// Areas that cross each place, from within a word and from a word's start,
// on one thread and on several, in small stretches and slots.
TEST_F(ListingText, GivesEachNumbersOwnTextAcrossEveryCarry) {
    const listing_split on_threads{.threads = 3, .stretch_bits = 128, .slot_bytes = WORD_ROOM, .least_bits = 1};
    for (const std::uint32_t place : places()) {
        for (const std::uint32_t before : {REACH, 1'001U, 128U, 7U}) {
            for (const std::uint32_t after : {REACH, 65U}) {
                const std::uint32_t start = place - before;
                const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(TOP, std::uint64_t{place} + after));
                const std::string want = expected(start, end);
                ASSERT_FALSE(want.empty());
                captured_output one;
                list_primes(table_, start, end, one.get(), {.threads = 1});
                ASSERT_EQ(one.text(), want) << "one thread, " << start << " to " << end;
                captured_output threaded;
                list_primes(table_, start, end, threaded.get(), on_threads);
                ASSERT_EQ(threaded.text(), want) << "threads, " << start << " to " << end;
            }
        }
    }
}

}  // namespace
