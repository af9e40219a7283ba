// The area dialogue over a filled table: prompts, listings, and how it ends.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "area_dialogue.h"
#include "console_output.h"
#include "fast_sieve.h"
#include "listing_text.h"
#include "plain_sieve.h"
#include "prime_listing.h"
#include "reference_primes.h"
#include "sieve_test_support.h"
#include "trial_division.h"

namespace {

// A table made for a limit and filled by the plain pass, released when the object goes out of
// scope, also when an ASSERT leaves the test early. Copying is deleted because two objects would
// each release the same table.
struct filled_table {
    sieve_bits table;
    explicit filled_table(std::uint32_t limit) : table(sieve_bits_create(limit)) { plain_sieve_fill(table); }
    filled_table(const filled_table&) = delete;
    filled_table& operator=(const filled_table&) = delete;
    ~filled_table() { sieve_bits_release(table); }
};

std::string dialogue(std::uint32_t limit, const std::string& input) {
    filled_table filled(limit);
    stream_handle in = input_of(input);
    captured_output out;
    run_area_dialogue(filled.table, in.get(), out.get());
    return out.text();
}

const std::string START = "\n\nStart of Area : ";
// The start stands here as the dialogue prints it back, so a typed -3 stays -3. Giving that same
// number as the end leaves the dialogue.
std::string end_prompt(const std::string& start) { return "End   of Area (exit = " + start + "): "; }

// An area ends the dialogue when its end is not above its start: 30 30 does, and so does 50 10.
// Negative input counts as a very large number: 95 to -1 lists 97 and goes on, -3 to -1 lists
// nothing and goes on, and -1 to -3 ends it. Where text stands in place of a number, the rest of
// that line is dropped and the same prompt comes again, so 5x and then 30 asks for the end twice
// and still lists from 5.
TEST(AreaDialogue, ListsEachAreaAndEndsOnAnEmptyOne) {
    const struct {
        const char* what;
        std::uint32_t limit;
        std::string input;
        std::string output;
    } cases[] = {
        {"typical run", 100, "5\n30\n30\n30\n",
         START + end_prompt("5") + "5\t7\t11\t13\t17\t19\t23\t29\t" + START + end_prompt("30")},
        {"end excluded", 100, "5 29 0 0",
         START + end_prompt("5") + "5\t7\t11\t13\t17\t19\t23\t" + START + end_prompt("0")},
        {"even start", 100, "4 20 0 0", START + end_prompt("4") + "5\t7\t11\t13\t17\t19\t" + START + end_prompt("0")},
        {"odd start", 100, "3 20 0 0", START + end_prompt("3") + "3\t5\t7\t11\t13\t17\t19\t" + START + end_prompt("0")},
        {"one prime", 100, "7 8 0 0", START + end_prompt("7") + "7\t" + START + end_prompt("0")},
        {"no prime", 100, "9 10 0 0", START + end_prompt("9") + START + end_prompt("0")},
        {"end below start", 100, "50 10", START + end_prompt("50")},
        {"2 listed, 1 never", 100, "0 10 1 3 2 3 3 4 0 0",
         START + end_prompt("0") + "2\t3\t5\t7\t" + START + end_prompt("1") + "2\t" + START + end_prompt("2") + "2\t" +
             START + end_prompt("3") + "3\t" + START + end_prompt("0")},
        {"limit 3", 3, "0 10 0 0", START + end_prompt("0") + "2\t" + START + end_prompt("0")},
        {"limit 2", 2, "0 10 0 0", START + end_prompt("0") + START + end_prompt("0")},
        {"cut at the limit", 100, "90 200 0 0", START + end_prompt("90") + "97\t" + START + end_prompt("0")},
        {"negative end", 100, "95 -1 -3 -1 -1 -3",
         START + end_prompt("95") + "97\t" + START + end_prompt("-3") + START + end_prompt("-1")},
        {"both on one line", 100, "5 12\n0 0\n", START + end_prompt("5") + "5\t7\t11\t" + START + end_prompt("0")},
        {"text for the end", 100, "5x\n30\n0 0",
         START + end_prompt("5") + end_prompt("5") + "5\t7\t11\t13\t17\t19\t23\t29\t" + START + end_prompt("0")},
        {"text for the start", 100, "abc\n7 8 0 0", START + START + end_prompt("7") + "7\t" + START + end_prompt("0")},
        {"end of input at start", 100, "", START},
        {"end of input at end", 100, "5", START + end_prompt("5")},
        {"end of input after a listing", 100, "5 8\n", START + end_prompt("5") + "5\t7\t" + START},
        {"end of input in a discarded line", 100, "5 abc", START + end_prompt("5") + end_prompt("5")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialogue(c.limit, c.input), c.output) << c.what;
    }
}

TEST(AreaDialogue, EndsWhenInputIsTextOnly) {
    std::string lines;
    for (int i = 0; i < 2'000; ++i) {
        lines += "no number here\n";
    }
    const std::string output = dialogue(100, lines);
    std::string expected;
    // One prompt more than there are lines: each of the 2,000 lines is refused, and the prompt
    // after the last meets the end of input.
    for (int i = 0; i <= 2'000; ++i) {
        expected += START;
    }
    EXPECT_EQ(output, expected);
}

// Every area with bounds up to a little past the limit, against a plain list.
TEST(PrimeListing, ListsThePrimesOfEveryAreaBelowTheLimit) {
    const std::vector<bool> is_prime = reference_primality(200);
    // The table keeps 16 numbers a byte, so these limits lie on and beside the end of the first
    // byte (16) and of the eighth (128), after the tiny limits that leave no odd prime to list.
    for (std::uint32_t limit : {0U, 1U, 2U, 3U, 16U, 17U, 18U, 127U, 128U, 129U, 150U}) {
        filled_table filled(limit);
        for (std::uint32_t start = 0; start < 170; ++start) {
            for (std::uint32_t end = start; end < 170; ++end) {
                // The table knows nothing from the limit on, so the reference is cut there too:
                // with limit 17, the area 10 to 30 must list 11 and 13 alone.
                const std::string expected = reference_listing(is_prime, start, std::min(end, limit));
                captured_output out;
                list_primes(filled.table, start, end, out.get());
                ASSERT_EQ(out.text(), expected) << "limit " << limit << ", " << start << " to " << end;
            }
        }
    }
}

TEST(PrimeListing, TheWholeRangeListsEveryPrimeBelowTheLimit) {
    const std::uint32_t limit = 2'000'000;
    filled_table filled(limit);
    captured_output out;
    // The largest 32-bit end leaves no room above it, so rounding it up before it is cut to the
    // limit would wrap to a small number.
    list_primes(filled.table, 0, 4'294'967'295U, out.get());
    EXPECT_EQ(out.text(), reference_listing(reference_primality(limit), 0, limit));
}

// On one thread, where the stream holds nothing, the listing hands its
// blocks to the stream's channel; where it holds text, that text goes first.
// Either way the stream takes what comes after.
TEST(PrimeListing, KeepsTheOrderOfTheStreamAndItsChannel) {
    const std::uint32_t limit = 2'000'000;
    filled_table filled(limit);
    const std::string listing = reference_listing(reference_primality(limit), 0, limit);
    for (const std::string held : {"", "held\n"}) {
        stream_handle file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        console_channel channel{fileno(file.get())};
        std::FILE* out = open_console_output(channel);
        ASSERT_NE(out, nullptr);
        std::fputs(held.c_str(), out);
        list_primes(filled.table, 0, limit, console_stream{out, &channel}, {.threads = 1});
        std::fputs("after", out);
        // Closing writes out what the stream still holds, so it must come before the file is read
        // back.
        std::fclose(out);
        // The held text and the word after add at most 10 characters to the listing; the rest of
        // the room lets surplus output show up instead of being cut off.
        std::string text(listing.size() + 64, '\0');
        text.resize(static_cast<std::size_t>(pread(fileno(file.get()), text.data(), text.size(), 0)));
        EXPECT_EQ(text, held + listing + "after") << "held '" << held << "'";
    }
}

// A block that the channel fails to write is the last the listing makes.
TEST(PrimeListing, StopsAtTheBlockItsChannelFailed) {
    filled_table filled(2'000'000);
    console_channel channel{open("/dev/full", O_WRONLY | O_CLOEXEC)};
    ASSERT_GE(channel.descriptor, 0);
    std::FILE* out = open_console_output(channel);
    ASSERT_NE(out, nullptr);
    std::string block(WORD_ROOM + 100, '\0');
    listing_position position{{}, block.data()};
    start_listing(position, 1, true);
    // The range is in bits, one for each odd number: bit 1 is 3, and eight bits a byte reach the
    // table's end. The result counts the blocks made, so 1 means that no other followed the failed
    // one.
    EXPECT_EQ(send_primes(filled.table, 1, filled.table.byte_count * 8, position, block.data(), block.size(),
                          console_stream{out, &channel}),
              1);
    EXPECT_TRUE(channel.failed);
    // Closing the stream may still write through the channel, so the descriptor is closed after
    // it.
    std::fclose(out);
    close(channel.descriptor);
}

// When nothing can be written any more, the dialogue stops asking at once
// rather than reading on: no one sees the prompts.
TEST(AreaDialogue, StopsWhenItsOutputFails) {
    filled_table filled(100);
    stream_handle in = input_of("5\n10\n20\n30\n");
    stream_handle full(std::fopen("/dev/full", "w"));
    ASSERT_NE(full, nullptr);
    run_area_dialogue(filled.table, in.get(), full.get());
    // The stream buffers, so the failure shows only once the prompt is flushed. Position 0 means
    // that this was noticed before the first number was read.
    EXPECT_EQ(std::ftell(in.get()), 0L);
}

// The listing keeps its digits by adding gaps; these areas cross a new
// number of digits, where every carry runs through.
TEST(PrimeListing, ListsAcrossEachNewNumberOfDigits) {
    sieve_bits table = sieve_bits_create(1'000'002'000);
    ASSERT_NE(table.bytes, nullptr);
    fast_sieve_fill(table);
    // The areas cross 10 and 100, then 100,000, ten million, a hundred million and a billion, the
    // last running right up to the table's limit.
    const std::pair<std::uint32_t, std::uint32_t> areas[] = {
        {0, 1'000}, {99'000, 101'000}, {9'999'000, 10'001'000}, {99'999'000, 100'001'000}, {999'990'000, 1'000'002'000},
    };
    for (const auto& [start, end] : areas) {
        std::string expected;
        for (std::uint32_t n = start; n < end; ++n) {
            if (is_prime_by_division(n)) {
                expected += std::to_string(n) + "\t";
            }
        }
        captured_output out;
        list_primes(table, start, end, out.get());
        EXPECT_EQ(out.text(), expected) << start << " to " << end;
    }
    sieve_bits_release(table);
}

}  // namespace
