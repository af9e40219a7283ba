// The program's standard output: written in full even where its descriptor is non-blocking.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdio>

// The stream the program writes to: stdout, writing to descriptor 1, which
// always blocks while the reader catches up, or a stream that waits likewise.
//
// A pipe or terminal can be shared with a program that made it non-blocking
// (for its own ends of it, at start or at any time): writes that cannot go in
// at once would then fail and lose what stdio held. Such a descriptor is
// opened again, as a description of the program's own, which blocks; where
// that cannot be done (a socket, no /proc) and the descriptor is non-blocking
// now, the stream returned waits with poll(2) instead, and is buffered as
// stdout would be. Only a write that fails for another reason (a reader that
// has gone, a full disk, a file-size limit) fails.
std::FILE* console_output();
