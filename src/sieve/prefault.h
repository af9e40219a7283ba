// Asking the kernel for the pages of memory about to be written, all at once.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>

// A transparent huge page on x86-64 and arm64 with 4 KiB pages.
inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Maps in, writable, the whole pages within [start, start + length) that are
// not mapped in yet, in one system call instead of a page fault for each,
// which is dear on kernels that switch page tables on every entry. Only a
// hint: where the kernel cannot (before Linux 5.14), the pages come in on
// first touch as ever. The contents are unchanged.
void prefault_for_writing(void* start, std::size_t length);
