// A standard descriptor the program shares with others.
// SPDX-License-Identifier: BSD-2-Clause
#include "console_channel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

bool channel_wait(const console_channel& channel, short events) {
    pollfd ready{channel.descriptor, events, 0};
    // With a timeout of -1, poll never returns 0, so the loop ends only on a ready descriptor or a
    // real error.
    while (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

ssize_t channel_read(console_channel& channel, char* data, std::size_t size) {
    while (!channel.failed) {
        const ssize_t n = read(channel.descriptor, data, size);
        // A 0 at the end of input leaves the channel unfailed, so a later call reads again.
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            channel.failed = !channel_wait(channel, POLLIN);
        } else if (errno != EINTR) {
            channel.failed = true;
        }
    }
    return -1;
}

bool channel_write(console_channel& channel, const char* data, std::size_t size) {
    while (size > 0 && !channel.failed) {
        const ssize_t n = write(channel.descriptor, data, std::min(size, channel.largest_write));
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            channel.failed = !channel_wait(channel, POLLOUT);
        } else if (n < 0 && errno == EMSGSIZE && std::min(size, channel.largest_write) > 1) {
            // Halving starts from the size just refused, not from SIZE_MAX: a refused 100000 bytes
            // gives 50000, then 25000. The lower cap stays for later calls; a refused single byte
            // fails the channel below.
            channel.largest_write = std::min(size, channel.largest_write) / 2;
        } else if (n == 0 || errno != EINTR) {
            // A write of 0 leaves errno unset, so n is tested first.
            channel.failed = true;
        }
    }
    return !channel.failed;
}
