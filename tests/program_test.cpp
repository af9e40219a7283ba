// The built program end to end: arguments, standard input, the exact bytes out, the exit status.
// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "process_runner.h"
#include "program_under_test.h"
#include "reference_primes.h"
#include "sieve_test_support.h"

namespace {

// The built program with `args`, through the emulator when it was built for
// another processor.
std::vector<std::string> sieve_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv(SIEVE_EMULATOR.begin(), SIEVE_EMULATOR.end());
    argv.emplace_back(SIEVE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
const std::string START = "\n\nStart of Area : ";

// A wait of `plain` in a plain build, stretched for a sanitizer or an emulator.
constexpr std::chrono::milliseconds scaled(std::chrono::milliseconds plain) { return plain * SIEVE_TEST_SLOWDOWN; }
using namespace std::chrono_literals;

std::string search_line(const std::string& limit) { return "Searching prime numbers to : " + limit + "\n"; }

TEST(Program, SievesToTheLimitOfItsArgument) {
    const struct {
        std::vector<std::string> args;
        std::string limit;
        std::uint32_t count;
        std::uint32_t progress_lines;
    } cases[] = {
        {{}, "14000000", 910'077, 455},
        {{"100"}, "100", 25, 0},
        {{"  100abc"}, "100", 25, 0},
        {{"100", "7"}, "100", 25, 0},
        {{"50000"}, "50000", 5'133, 2},
        {{"3"}, "3", 1, 0},
        {{"4"}, "4", 2, 0},
        {{"101"}, "101", 25, 0},
        {{"17390"}, "17390", 2'000, 1},
        {{"abc"}, "0", 0, 0},
        {{""}, "0", 0, 0},
        {{"-5"}, "0", 0, 0},
        {{"-99999999999"}, "0", 0, 0},
        // Only a decimal number's leading digits count: no hex, no exponent.
        {{"0x10"}, "0", 0, 0},
        {{"1e9"}, "1", 0, 0},
        {{"\xff"}, "0", 0, 0},
        {{"-0"}, "0", 0, 0},
        // There are no options: they too are limits.
        {{"--help"}, "0", 0, 0},
        {{"-h"}, "0", 0, 0},
    };
    for (const auto& c : cases) {
        const program_result run = run_program(sieve_command(c.args), "", scaled(2s));
        const std::string expected = search_line(c.limit) + expected_sieve_output(c.count, c.progress_lines) + START;
        EXPECT_EQ(mask_seconds(run.out), expected) << c.limit;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_status, 1);
    }
}

TEST(Program, ClampsAHugeArgumentToTheLargestSignedLimit) {
#ifdef SIEVE_SANITIZED
    // The count at this limit is every other build's to check, and the unit
    // tests sieve the whole range once here: the limit shown is enough.
    live_program sieve = start_program(sieve_command({"99999999999"}));
    const bool shown = wait_for_bytes(sieve, search_line("2147483647").size(), scaled(2s));
    kill_program(sieve);
    ASSERT_TRUE(shown);
    EXPECT_EQ(sieve.out.substr(0, sieve.out.find('\n') + 1), search_line("2147483647"));
#else
    const program_result run = run_program(sieve_command({"99999999999"}), "", scaled(10s));
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), search_line("2147483647"));
    EXPECT_NE(mask_seconds(run.out).find(" 105097564 prime numbers found in N secs."), std::string::npos);
    EXPECT_EQ(run.exit_status, 1);
#endif
}

TEST(Program, RunsTheDialogueAfterTheSummary) {
    const program_result run = run_program(sieve_command({"100"}), "5\n30\n30\n30\n", scaled(2s));
    EXPECT_EQ(mask_seconds(run.out), search_line("100") + expected_sieve_output(25, 0) + START +
                                         "End   of Area (exit = 5): 5\t7\t11\t13\t17\t19\t23\t29\t" + START +
                                         "End   of Area (exit = 30): ");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 1);
}

// Why a run under an address-space limit cannot work in this build; null when
// it can.
const char* address_limit_unusable() {
#ifdef SIEVE_SANITIZED
    return "the sanitizers reserve terabytes of address space at start";
#else
    return SIEVE_EMULATOR.empty() ? nullptr : "the emulator needs more address space than the limit leaves to start";
#endif
}

// The program with `limit` as its argument, under `ulimit -v` of `kib`.
program_result run_with_address_limit(int kib, const std::string& limit) {
    return run_program(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + R"(; exec "$0" "$1")", SIEVE_BINARY, limit}, "",
        scaled(10s));
}

// The address space the program takes, in KiB, with the table of the
// limit 0 (a page), at its first prompt: all it needs before a table.
long address_space_without_a_table() {
    live_program sieve = start_program(sieve_command({"0"}));
    const bool prompted = wait_for_output(sieve, START, scaled(5s));
    std::ifstream status("/proc/" + std::to_string(sieve.pid) + "/status");
    long kib = -1;
    for (std::string line; prompted && std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            kib = std::stol(line.substr(line.find_first_of("0123456789")));
        }
    }
    kill_program(sieve);
    return kib;
}

// With memory short, the limit comes down in steps of 10,000, no further
// than memory makes it (the table takes nearly all the address space left:
// one that wanted room to align it too would take 2 MiB less), and the count
// matches the lower limit shown.
TEST(Program, LowersTheLimitUnderAnAddressSpaceLimit) {
    if (const char* why = address_limit_unusable()) {
        GTEST_SKIP() << why;
    }
    constexpr long ADDRESS_LIMIT_KIB = 40'000;
    const long before_the_table = address_space_without_a_table();
    ASSERT_GT(before_the_table, 0);
    const program_result run = run_with_address_limit(ADDRESS_LIMIT_KIB, "2000000000");
    const std::string prefix = "Searching prime numbers to : ";
    ASSERT_EQ(run.out.compare(0, prefix.size(), prefix), 0) << run.out.substr(0, 80);
    const long limit = std::stol(run.out.substr(prefix.size()));
    EXPECT_LT(limit, 2'000'000'000L);
    EXPECT_GT(limit, 0L);
    EXPECT_EQ((2'000'000'000L - limit) % 10'000, 0);
    // The page of the limit 0's table is room the table has too.
    const long room_kib = ADDRESS_LIMIT_KIB - before_the_table + sysconf(_SC_PAGESIZE) / 1024;
    const long table_kib = (limit / 16 + 1) / 1024;
    EXPECT_LE(table_kib, room_kib);
    EXPECT_LT(room_kib - table_kib, 64) << "the table left room unused: " << room_kib << " KiB, table " << table_kib;
    // Everything after the search line is what a run asked for that limit prints.
    const program_result unlimited = run_program(sieve_command({std::to_string(limit)}), "", scaled(10s));
    const std::string summary = mask_seconds(run.out.substr(run.out.rfind('\r') + 1));
    EXPECT_EQ(summary, mask_seconds(unlimited.out.substr(unlimited.out.rfind('\r') + 1)));
    EXPECT_EQ(run.out.size(), unlimited.out.size());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 1);
}

// With room for the table but not for many threads' stacks at the usual size,
// the threads that start do the work, with their small stacks, and those that
// cannot are done without: the count is right and nothing goes to standard
// error.
TEST(Program, SievesOnEveryCoreUnderAnAddressSpaceLimit) {
    if (const char* why = address_limit_unusable()) {
        GTEST_SKIP() << why;
    }
    const program_result run = run_with_address_limit(170'000, "2147483647");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), search_line("2147483647"));
    EXPECT_NE(mask_seconds(run.out).find("\r 105097564 prime numbers found in N secs."), std::string::npos)
        << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 200));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 1);
}

// From an address-space limit too small for the program to start, a page
// at a time, to one with room to spare, and with a non-blocking standard
// input whose input comes after the first prompt: each run that prints
// anything waits for it and prints the whole dialogue. Where the heap has no
// room for the console's streams, nothing could be had: the run prints
// nothing (or cannot start), rather than give up at the first prompt on
// streams that do not wait.
TEST(Program, WaitsForLateInputUnderEveryAddressSpaceLimit) {
    if (const char* why = address_limit_unusable()) {
        GTEST_SKIP() << why;
    }
    const long needed = address_space_without_a_table();
    ASSERT_GT(needed, 0);
    const std::string expected = search_line("1000") + expected_sieve_output(168, 0) + START +
                                 "End   of Area (exit = 5): 5\t7\t11\t13\t17\t19\t23\t29\t" + START +
                                 "End   of Area (exit = 0): ";
    int whole = 0;
    for (long kib = needed - 160; kib <= needed + 40; kib += sysconf(_SC_PAGESIZE) / 1024) {
        live_program sieve =
            start_program({"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + R"(; exec "$0" 1000)", SIEVE_BINARY},
                          input_kind::nonblocking_pipe);
        wait_for_output(sieve, START, scaled(500ms));
        send_input(sieve, "5 30\n0 0\n");
        const int status = finish_program(sieve);
        if (!sieve.out.empty()) {
            EXPECT_EQ(mask_seconds(sieve.out), expected) << "ulimit -v " << kib;
            EXPECT_EQ(status, 1) << "ulimit -v " << kib;
            ++whole;
        }
    }
    EXPECT_GT(whole, 0) << "no run had the room it needs";
}

// A person at the keyboard types only once the prompt is there: a missing
// flush leaves the prompt in the program's buffer and this test waiting. A
// standard input left non-blocking by another program is waited on, at a
// terminal as in a pipe: no read that finds nothing typed yet ends the
// dialogue.
TEST(Program, ShowsEachPromptBeforeWaitingForInput) {
    const std::string expected = search_line("50000") + expected_sieve_output(5'133, 2) + START +
                                 "End   of Area (exit = 5): " + "5\t7\t11\t" + START + START +
                                 "End   of Area (exit = 3): ";
    for (input_kind kind : {input_kind::pipe, input_kind::nonblocking_pipe, input_kind::nonblocking_terminal}) {
        SCOPED_TRACE(static_cast<int>(kind));
        live_program sieve = start_program(sieve_command({"50000"}), kind);
        ASSERT_TRUE(wait_for_output(sieve, START, scaled(5s))) << sieve.out;
        send_input(sieve, "5\n");
        ASSERT_TRUE(wait_for_output(sieve, "End   of Area (exit = 5): ", scaled(5s))) << sieve.out;
        send_input(sieve, "12\n");
        ASSERT_TRUE(wait_for_output(sieve, "5\t7\t11\t" + START, scaled(5s))) << sieve.out;
        send_input(sieve, "oops\n");
        ASSERT_TRUE(wait_for_output(sieve, START + START, scaled(5s))) << sieve.out;
        send_input(sieve, "3 ");
        ASSERT_TRUE(wait_for_output(sieve, "End   of Area (exit = 3): ", scaled(5s))) << sieve.out;
        send_input(sieve, "3\n");
        EXPECT_EQ(finish_program(sieve), 1);
        EXPECT_EQ(mask_seconds(sieve.out), expected);
    }
}

// Standard output can be non-blocking, made so by a program that shares it,
// before the run or in the middle of it: a write that cannot go in at once
// waits for the reader, and nothing is lost. A pseudo-terminal's master side
// gets every byte too, and so does a socket that takes each write as a record
// and refuses records as large as the program's writes: they go in smaller.
TEST(Program, WritesEverythingToANonBlockingOutput) {
    const std::string input = "0 2000000\n7 7\n";
    const program_result plain = run_program(sieve_command({"2000000"}), input, scaled(5s));
    ASSERT_GT(plain.out.size(), 1'000'000U);
    for (output_kind kind : {output_kind::slow_nonblocking_pipe, output_kind::slow_nonblocking_socket,
                             output_kind::slow_pipe_made_nonblocking, output_kind::slow_socket_made_nonblocking,
                             output_kind::pty_master, output_kind::small_record_socket}) {
        const program_result run = run_program(sieve_command({"2000000"}), input, scaled(20s), kind);
        EXPECT_EQ(mask_seconds(run.out), mask_seconds(plain.out)) << static_cast<int>(kind);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_status, 1);
    }
}

// An area large enough to be listed on several threads, into a pipe whose
// reader takes it at once, one that reads slowly, and one made non-blocking
// in the middle: every prime below the limit, once each and in order.
TEST(Program, ListsALargeAreaWholeIntoAPipe) {
    constexpr std::uint32_t LIMIT = 20'000'000;
    const std::vector<bool> is_prime = reference_primality(LIMIT);
    const auto count = static_cast<std::uint32_t>(std::count(is_prime.begin(), is_prime.end(), true));
    const std::string expected = search_line("20000000") + expected_sieve_output(count, count / 2'000) + START +
                                 "End   of Area (exit = 0): " + reference_listing(is_prime, 0, LIMIT) + START +
                                 "End   of Area (exit = 7): ";
    for (output_kind kind :
         {output_kind::pipe, output_kind::slow_nonblocking_pipe, output_kind::slow_pipe_made_nonblocking}) {
        const program_result run = run_program(sieve_command({"20000000"}), "0 20000000\n7 7\n", scaled(60s), kind);
        EXPECT_EQ(mask_seconds(run.out), expected) << static_cast<int>(kind);
        EXPECT_EQ(run.exit_status, 1);
    }
}

// Standard output is written where it is, as it is: a FIFO opened for
// reading and writing (`1<>fifo`) keeps its reader, the program itself,
// until the real one comes, and gets every byte; a descriptor open for
// reading only fails at the first write, and the run ends at its next prompt.
TEST(Program, WritesToStandardOutputAsItIsOpened) {
    char folder[] = "/tmp/sieve-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string input = "0 2000000\n7 7\n";
    const program_result plain = run_program(sieve_command({"2000000"}), input, scaled(5s));
    std::vector<std::string> fifo = {
        "/bin/sh", "-c", R"(mkfifo "$0/f" && { (sleep 1; exec cat "$0/f") & exec "$@" 1<>"$0/f"; })", folder};
    std::vector<std::string> read_only = {"/bin/sh", "-c", R"(exec "$@" 1<&0)", "sh"};
    for (const std::string& word : sieve_command({"2000000"})) {
        fifo.push_back(word);
        read_only.push_back(word);
    }
    const program_result late_reader = run_program(fifo, input, scaled(20s));
    EXPECT_EQ(mask_seconds(late_reader.out), mask_seconds(plain.out));
    EXPECT_EQ(late_reader.exit_status, 1);
    const program_result not_writable = run_program(read_only, input, scaled(10s));
    EXPECT_FALSE(not_writable.timed_out);
    EXPECT_EQ(not_writable.out, "");
    EXPECT_EQ(not_writable.err, "");
    EXPECT_EQ(not_writable.exit_status, 1);
    run_program({"rm", "-r", folder}, "", scaled(2s));
}

// A file that reaches its size limit (`ulimit -f`) fails the write as a full
// disk does: the program ends at its next prompt, with status 1, not killed
// by SIGXFSZ.
TEST(Program, EndsAtItsFileSizeLimit) {
    char folder[] = "/tmp/sieve-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/out";
    std::vector<std::string> argv = {"/bin/sh", "-c", R"(ulimit -f 100; exec "$@" >"$0")", file};
    for (const std::string& word : sieve_command({"300000000"})) {
        argv.push_back(word);
    }
    const program_result run = run_program(argv, "0 100\n", scaled(10s));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "");
    const program_result written =
        run_program({"/bin/sh", "-c", R"(head -n 1 "$0"; rm -r "$1")", file, folder}, "", scaled(2s));
    EXPECT_EQ(written.out, search_line("300000000"));
}

// Whatever arrives on standard input, the program ends (at the end of input at
// the latest) with status 1 and nothing on standard error.
TEST(Program, SurvivesHostileInput) {
    const std::string huge_number(100'000, '7');
    const struct {
        const char* name;
        std::string input;
        std::string dialogue;  // what follows the summary
    } cases[] = {
        {"a 100,000-digit number", huge_number + "\n" + huge_number + "\n",
         START + "End   of Area (exit = 2147483647): "},
        {"NUL bytes", std::string("\0\0\0 5\n\0 10\n3\0\n", 14),
         START + START + START + "End   of Area (exit = 3): " + "End   of Area (exit = 3): "},
        {"a lone sign", "-\n+\n- 5\n", START + START + START + START},
    };
    for (const auto& c : cases) {
        const program_result run = run_program(sieve_command({"100"}), c.input, scaled(10s));
        EXPECT_EQ(mask_seconds(run.out), search_line("100") + expected_sieve_output(25, 0) + c.dialogue) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.exit_status, 1) << c.name;
    }
    std::mt19937 random(5);
    for (int seed = 0; seed < 20; ++seed) {
        std::string bytes(1U << 14, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        const program_result run = run_program(sieve_command({"1000"}), bytes, scaled(10s));
        EXPECT_FALSE(run.timed_out) << "random input " << seed;
        EXPECT_EQ(run.err, "") << "random input " << seed;
        EXPECT_EQ(run.exit_status, 1) << "random input " << seed;
    }
}

// A reader that stops early (`sieve | head -c 10`) ends the program at once,
// with status 1, even while its standard input stays open. The progress lines
// of this limit, about 190 KB, fill a 64 KiB pipe three times over before the
// first prompt.
TEST(Program, EndsWhenItsReaderGoesAway) {
    live_program sieve = start_program(sieve_command({"300000000"}));
    ASSERT_TRUE(wait_for_bytes(sieve, 10, scaled(2s)));
    EXPECT_EQ(sieve.out.substr(0, 10), "Searching ");
    stop_reading(sieve);
    EXPECT_EQ(wait_for_exit(sieve, scaled(5s)), 1);
}

// Ctrl-C is not caught: the run ends as one killed by SIGINT, which the
// shell shows as 130.
TEST(Program, EndsAsKilledOnCtrlC) {
    live_program sieve = start_program(sieve_command({"100"}));
    ASSERT_TRUE(wait_for_output(sieve, START, scaled(2s)));
    kill(sieve.pid, SIGINT);
    EXPECT_EQ(wait_for_exit(sieve, scaled(2s)), 128 + SIGINT);
}

// When everything up to a prompt is in the pipe before its reader goes, the
// program is waiting for input by then, and waits on: an empty line is not
// an answer, a number is, and writing the next prompt then fails. A plain
// build that ended too soon would have ended well within the waits, which
// are not stretched for slower builds.
TEST(Program, WaitsForInputAfterItsReaderHasGone) {
    live_program sieve = start_program(sieve_command({"100"}));
    ASSERT_TRUE(wait_for_output(sieve, START, scaled(2s)));
    stop_reading(sieve);
    EXPECT_TRUE(still_running_after(sieve, 300ms));
    send_input(sieve, "\n   \n");
    EXPECT_TRUE(still_running_after(sieve, 300ms));
    send_input(sieve, "5\n");
    EXPECT_EQ(wait_for_exit(sieve, scaled(2s)), 1);
}

// A reader that goes during a listing long enough to be formatted on
// threads into a pipe (with two CPUs or more) ends the program, without
// waiting for input.
TEST(Program, EndsWhenItsReaderGoesDuringALargeListing) {
    live_program sieve = start_program(sieve_command({"40000000"}));
    ASSERT_TRUE(wait_for_output(sieve, START, scaled(5s)));
    send_input(sieve, "0 40000000\n");
    ASSERT_TRUE(wait_for_bytes(sieve, sieve.out.size() + 100'000, scaled(5s)));
    stop_reading(sieve);
    EXPECT_EQ(wait_for_exit(sieve, scaled(5s)), 1);
}

}  // namespace
