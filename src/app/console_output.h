// Standard output and input as streams over the program's console channels.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdio>

#include "console_channel.h"

// A stream that writes each block to `channel` with channel_write: in full,
// or, once the channel has failed, not at all, the stream then in error.
// Buffered by lines at a terminal, else in blocks of BUFSIZ. Null when the
// stream cannot be had. `channel` must outlive the stream.
std::FILE* open_console_output(console_channel& channel);

// A stream, and the channel it writes to where it is one of the console's
// (null otherwise). With the channel, text that finds the stream's buffer
// empty can be handed to the channel at once (hand_to_channel), as a flush
// would hand it: a progress line is spared stdio's copying and bookkeeping
// around each of tens of thousands of flushes, and a block of the listing
// goes in one write, where stdio would first fill its buffer from the block
// and write that. A failure then stays in the channel, and the stream's next
// write fails too.
struct console_stream {
    // Not explicit: a bare stream, with no channel, is what the tests and
    // the plain pass hand over.
    console_stream(std::FILE* stream_, console_channel* channel_ = nullptr) : stream(stream_), channel(channel_) {}
    std::FILE* stream;
    console_channel* channel;
};

// Writes `data` to the channel (channel_write) where there is one and the
// stream has nothing waiting and no error, and returns true; false, writing
// nothing, where the text must go through the stream to keep its order. It
// looks at the stream's buffer without the stream's lock: only the calling
// thread may write to the stream.
bool hand_to_channel(const console_stream& out, const char* data, std::size_t size);

// Whether the stream, or its channel, has failed.
bool console_failed(const console_stream& out);

// A stream that reads from `channel`, waiting with poll(2) for input while the
// descriptor is non-blocking and has none: only the end of input (or a read
// that fails otherwise) ends it. Null when the stream cannot be had.
std::FILE* open_console_input(console_channel& channel);
