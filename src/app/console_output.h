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

// A stream that reads from `channel`, waiting with poll(2) for input while the
// descriptor is non-blocking and has none: only the end of input (or a read
// that fails otherwise) ends it. Null when the stream cannot be had.
std::FILE* open_console_input(console_channel& channel);
