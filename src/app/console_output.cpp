// The program's standard output: written in full even where its descriptor is non-blocking.
// SPDX-License-Identifier: BSD-2-Clause
#include "console_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// All of `data` to standard output, or -1 once a write fails for good: a
// reader that has gone, a full disk, a file-size limit. A short count tells
// the stream of the failure too.
ssize_t write_waiting(void* /*cookie*/, const char* data, std::size_t size) {
    const int descriptor = STDOUT_FILENO;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(descriptor, data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Wait for room; an error or hang-up shows in the next write.
            pollfd room{descriptor, POLLOUT, 0};
            poll(&room, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return written > 0 ? static_cast<ssize_t>(written) : -1;
        }
    }
    return static_cast<ssize_t>(written);
}

// A stream that writes to standard output, described by `status`, with
// write_waiting, buffered by lines at a terminal, else in blocks of the
// descriptor's preferred size, as the C library buffers stdout.
std::FILE* waiting_stream(const struct stat& status) {
    const cookie_io_functions_t functions{nullptr, write_waiting, nullptr, nullptr};
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) {
        return nullptr;
    }
    const std::size_t size = status.st_blksize > 0 ? static_cast<std::size_t>(status.st_blksize) : BUFSIZ;
    std::setvbuf(stream, nullptr, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, size);
    return stream;
}

// Gives `descriptor` an open file description of its own, which blocks: true
// when it has one. Opened non-blocking, so that a pipe with no reader left
// fails at once instead of waiting for one; the flag is then cleared on the
// new description alone.
bool reopen_blocking(int descriptor) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int own = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own < 0) {
        return false;
    }
    const int flags = fcntl(own, F_GETFL);
    const bool done =
        flags >= 0 && fcntl(own, F_SETFL, flags & ~O_NONBLOCK) == 0 && dup2(own, descriptor) == descriptor;
    close(own);
    return done;
}

}  // namespace

std::FILE* console_output() {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0) {
        return stdout;
    }
    // A regular file's writes never wait, whatever its flags.
    const bool may_wait = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
    if (!may_wait || reopen_blocking(STDOUT_FILENO)) {
        return stdout;
    }
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) {
        return stdout;
    }
    std::FILE* waiting = waiting_stream(status);
    return waiting != nullptr ? waiting : stdout;
}
