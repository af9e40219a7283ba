// The program's entry: settles the limit, sieves, runs the area dialogue, exits with 1.
// SPDX-License-Identifier: BSD-2-Clause
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "area_dialogue.h"
#include "console_output.h"
#include "listing_threads.h"
#include "number_text.h"
#include "sieve_bits.h"
#include "sieve_pass.h"
#include "sieve_report.h"
#include "signed_text.h"

namespace {

constexpr std::uint32_t DEFAULT_SIEVE_LIMIT = 14'000'000;

// The program's only exit status, after any run.
constexpr int EXIT_STATUS = 1;

// A negative limit would be read modulo 2^32 as one near the top of the range
// and then printed as the negative number typed: sieve to 0 instead.
std::uint32_t requested_limit(int argc, char** argv) {
    if (argc < 2) {
        return DEFAULT_SIEVE_LIMIT;
    }
    const std::uint32_t limit = parse_limit_argument(argv[1]);
    return as_signed(limit) < 0 ? 0 : limit;
}

void run(int argc, char** argv, std::FILE* in, const console_stream& out) {
    sieve_bits table = sieve_bits_create(requested_limit(argc, argv));
    if (table.bytes == nullptr) {
        return;
    }
    std::fprintf(out.stream, "Searching prime numbers to : %ld\n", as_signed(table.limit));
    run_sieve(table, console_reporter(out));
    run_area_dialogue(table, in, out, split_for_output(STDOUT_FILENO));
    sieve_bits_release(table);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (`sieve | head`), or a file that reaches its
    // size limit (`ulimit -f`), makes writes fail instead of killing the
    // program, which then ends as every run does, with status 1.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Standard output and input are shared with other programs, which may
    // make them non-blocking at any time: they are used through streams that
    // wait for them, and only so. Their buffers are in the program's image;
    // the heap, which holds the streams themselves, grows by what is asked of
    // it, not by the 128 KiB more it takes by default, so that the streams
    // are had wherever the table's one page could be. Where they are not,
    // nothing can be: the run prints nothing, as without a table.
    mallopt(M_TOP_PAD, 0);
    console_channel output{STDOUT_FILENO};
    console_channel input{STDIN_FILENO};
    std::FILE* out = open_console_output(output);
    std::FILE* in = open_console_input(input);
    if (out != nullptr && in != nullptr) {
        run(argc, argv, in, console_stream{out, &output});
    }
    for (std::FILE* stream : {in, out}) {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    return EXIT_STATUS;
}
