// As many bytes as a run writes, with no sieving or formatting: the floor under the listing into a pipe.
// SPDX-License-Identifier: BSD-2-Clause
//
//   bare_writer [listing bytes [write bytes [prime count]]]
//
// Writes the progress lines for 2, 4, 6, ... thousand primes up to the count
// (105097565 by default, as a run to 2147483647 prints them), each in its own
// write(2), and then the listing's bytes (by default the 1,098,710,164 that
// the full listing adds to such a run) from one buffer of the write's size
// (16 KiB by default), in writes of that size, through the same channel as
// the program: what a listing that cost nothing to make would take to leave.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console_channel.h"
#include "sieve_report.h"

int main(int argc, char** argv) {
    const std::size_t listing_bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'098'710'164ULL;
    const std::size_t write_bytes = std::max<std::size_t>(1, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16384);
    const auto count = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 105'097'565UL);
    // Text shaped as the listing's, in case a reader cares.
    std::vector<char> buffer(write_bytes);
    for (std::size_t i = 0; i < write_bytes; ++i) {
        buffer[i] = i % 11 == 10 ? '\t' : static_cast<char>('0' + i % 10);
    }
    console_channel channel{STDOUT_FILENO};
    report_progress({stdout, &channel}, 0, count);
    for (std::size_t sent = 0; sent < listing_bytes && !channel.failed; sent += write_bytes) {
        channel_write(channel, buffer.data(), std::min(write_bytes, listing_bytes - sent));
    }
    return channel.failed ? 1 : 0;
}
