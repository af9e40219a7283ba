// The progress lines of a run to a limit, and nothing else: the floor under the pass, which must write them all.
// SPDX-License-Identifier: BSD-2-Clause
//
//   lines_alone [prime count]     (105097565, the count below 2147483647, by default)
//
// Writes the lines for 2, 4, 6, ... thousand primes up to the count to
// standard output, each in its own write(2), through the same channel and
// code as the program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console_channel.h"
#include "sieve_report.h"

int main(int argc, char** argv) {
    const auto count = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 105'097'565UL);
    console_channel channel{STDOUT_FILENO};
    // The channel takes every line: the stream is only there for the
    // interface, and stays empty.
    report_progress({stdout, &channel}, 0, count);
    return channel.failed ? 1 : 0;
}
