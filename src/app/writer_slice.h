// The writers' slice: a longer turn on a CPU, asked of the scheduler, so that other work holds a writer off less.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

// The slice the writers into a pipe ask for, in nanoseconds: longer than a
// kernel's own by default (at most 3 ms), well within the most it grants
// (100 ms).
inline constexpr std::uint64_t WRITER_SLICE_NS = 10'000'000;

// What the calling thread had before it asked for a slice.
struct slice_before {
    bool asked;              // false where nothing was changed
    std::uint64_t slice_ns;  // its slice as the scheduler reported it
};

// Asks the scheduler for a slice of `slice_ns` for the calling thread,
// keeping its policy, nice and flags; threads it starts afterwards inherit
// it. Only a thread of the normal or batch policy asks: an idle-policy,
// real-time or deadline thread is left as it is. Where the scheduler cannot
// say or refuses, nothing changes. A kernel before 6.12 keeps its own slice.
slice_before ask_for_slice(std::uint64_t slice_ns);

// Gives the calling thread back the slice it had before it asked, as the
// scheduler reported it (its own length, where it had the kernel's).
void give_back_slice(const slice_before& before);
