// Standard output and input as streams over the program's console channels.
// SPDX-License-Identifier: BSD-2-Clause
#include "console_output.h"

#include <stdio_ext.h>
#include <unistd.h>

namespace {

// The streams' buffers lie in the program's image, as the listing's block
// does: where memory is so short that the heap cannot grow, the streams are
// still had (design.md, "State").
char output_buffer[BUFSIZ];
char input_buffer[BUFSIZ];

// Joins stdio to console channels through fopencookie: the cookie is the channel itself, so a
// stream's flush or refill ends in channel_write or channel_read and meets the same failed flag as
// direct calls.
ssize_t write_to_channel(void* cookie, const char* data, std::size_t size) {
    auto& channel = *static_cast<console_channel*>(cookie);
    return channel_write(channel, data, size) ? static_cast<ssize_t>(size) : -1;
}

ssize_t read_from_channel(void* cookie, char* data, std::size_t size) {
    return channel_read(*static_cast<console_channel*>(cookie), data, size);
}

}  // namespace

std::FILE* open_console_output(console_channel& channel) {
    const cookie_io_functions_t functions{nullptr, write_to_channel, nullptr, nullptr};
    std::FILE* stream = fopencookie(&channel, "w", functions);
    if (stream == nullptr) {
        return nullptr;
    }
    if (std::setvbuf(stream, output_buffer, isatty(channel.descriptor) != 0 ? _IOLBF : _IOFBF, BUFSIZ) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

bool hand_to_channel(const console_stream& out, const char* data, std::size_t size) {
    if (out.channel == nullptr || __fpending(out.stream) != 0 || std::ferror(out.stream) != 0) {
        return false;
    }
    channel_write(*out.channel, data, size);
    return true;
}

bool console_failed(const console_stream& out) {
    return std::ferror(out.stream) != 0 || (out.channel != nullptr && out.channel->failed);
}

std::FILE* open_console_input(console_channel& channel) {
    const cookie_io_functions_t functions{read_from_channel, nullptr, nullptr, nullptr};
    std::FILE* stream = fopencookie(&channel, "r", functions);
    if (stream != nullptr && std::setvbuf(stream, input_buffer, _IOFBF, BUFSIZ) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}
