// How a pass cuts the table into chunks: whole segments, graded for threads.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "pass_plan.h"

namespace {

constexpr std::size_t SEGMENT = 128 * KIB;
constexpr std::size_t MIB = 1024 * KIB;

struct plan_case {
    std::size_t wheel_bytes;
    std::size_t largest;
    unsigned threads;
    bool graded;
};

std::string named(const plan_case& c) {
    return std::to_string(c.wheel_bytes) + " bytes, chunks up to " + std::to_string(c.largest) + ", " +
           std::to_string(c.threads) + (c.graded ? " threads, graded" : " threads");
}

// Every plan covers the table in order, in whole segments but for the last,
// in no more than MAX_CHUNKS chunks. Graded: the first round of chunks, one a
// thread, a segment each, each round after twice the one before up to the
// largest chunk, and none more than a share of what is left (half of it
// over the threads, in whole segments), nor less than a segment. Equal: all
// of the largest size.
TEST(PassPlan, GradesTheChunksForTheThreads) {
    const plan_case cases[] = {
        {64 * MIB, MIB, 4, true},        {64 * MIB, MIB, 15, true},
        {3 * SEGMENT + 5, MIB, 8, true}, {10 * MIB + 4096, 512 * KIB, 2, true},
        {64 * MIB, MIB, 4, false},       {10 * SEGMENT + 7, 2 * SEGMENT, 3, false},
    };
    for (const plan_case& c : cases) {
        const pass_layout layout{32 * KIB, SEGMENT, c.largest, c.threads, c.graded};
        chunk_plan plan{};
        plan_chunks(c.wheel_bytes, layout, plan);
        ASSERT_LE(plan.count, MAX_CHUNKS) << named(c);
        EXPECT_EQ(plan.starts[0], 0U) << named(c);
        EXPECT_EQ(plan.starts[plan.count], c.wheel_bytes) << named(c);
        for (std::size_t chunk = 0; chunk < plan.count; ++chunk) {
            const std::size_t first = plan.starts[chunk];
            const std::size_t size = plan.starts[chunk + 1] - first;
            const std::size_t left = c.wheel_bytes - first;
            const std::string where = named(c) + ", chunk " + std::to_string(chunk);
            ASSERT_GT(size, 0U) << where;
            if (size < left) {
                EXPECT_EQ(size % SEGMENT, 0U) << where;
            }
            if (!c.graded) {
                EXPECT_EQ(size, std::min(c.largest, left)) << where;
                continue;
            }
            const std::size_t round = chunk / c.threads;
            // In 64 bits: a segment shifted that far does not fit a 32-bit size_t.
            const auto round_size = static_cast<std::size_t>(
                std::min<std::uint64_t>(c.largest, std::uint64_t{SEGMENT} << std::min<std::size_t>(round, 20)));
            const std::size_t share = std::max(SEGMENT, round_up(left / (2 * std::size_t{c.threads}), SEGMENT));
            EXPECT_EQ(size, std::min({round_size, share, left})) << where;
        }
    }
}

// Where chunks of the size asked for, or of a segment, would be more than
// a pass can plan, the layout makes them larger, in whole segments, until
// they are few enough.
TEST(PassPlan, KeepsToTheMostChunks) {
    for (const std::size_t asked : {std::size_t{0}, SEGMENT}) {
        const std::size_t wheel_bytes = MAX_CHUNKS * SEGMENT * 3 + 11;
        const pass_layout layout =
            choose_layout(wheel_bytes, wheel_bytes / 30 * 16,
                          {.threads = 4, .window_bytes = 32 * KIB, .segment_bytes = SEGMENT, .chunk_bytes = asked});
        EXPECT_EQ(layout.chunk_bytes % SEGMENT, 0U);
        EXPECT_GE(layout.chunk_bytes, 4 * SEGMENT);
        chunk_plan plan{};
        plan_chunks(wheel_bytes, layout, plan);
        EXPECT_LE(plan.count, MAX_CHUNKS);
        EXPECT_EQ(plan.starts[plan.count], wheel_bytes);
        EXPECT_EQ(plan.starts[1] % SEGMENT, 0U);
        EXPECT_GE(plan.starts[1], 4 * SEGMENT);
    }
}

}  // namespace
