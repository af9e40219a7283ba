// A standard descriptor shared with other programs: used in full or failed for good, waited on when non-blocking.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// One of the program's standard descriptors, and whether it has failed: once
// a write (or a read) has failed for good, nothing more goes through it, so
// that nothing written later can follow what was lost.
struct console_channel {
    int descriptor;
    bool failed = false;
    // The most one write hands over: lowered where a descriptor that keeps
    // each write as a record of its own (a SOCK_SEQPACKET socket) refuses a
    // record that large.
    std::size_t largest_write = SIZE_MAX;
};

// Waits until the channel's descriptor is ready for `events` (poll(2)'s).
// False when poll itself fails; a hang-up or an error shows in the next read
// or write.
bool channel_wait(const console_channel& channel, short events);

// Writes all of `data`, or fails the channel: a write that gets EAGAIN (the
// descriptor non-blocking, whoever made it so and whenever) waits for room
// and goes on, EINTR is retried, EMSGSIZE (a record too large) is retried in
// halves, and any other error, or a write of nothing,
// is a failure (a reader that has gone, a full disk, a file-size limit, a
// descriptor not open for writing). Nothing is written once it has failed.
bool channel_write(console_channel& channel, const char* data, std::size_t size);

// Reads up to `size` bytes into `data`: the count read, 0 at the end of
// input, or -1 once the channel has failed. A read that gets EAGAIN waits
// for input and tries again, EINTR is retried, and any other error fails
// the channel.
ssize_t channel_read(console_channel& channel, char* data, std::size_t size);
