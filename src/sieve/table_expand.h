// Turning a finished window (a byte for each 30 numbers) into odd-number table bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `table_bytes` table bytes (16 numbers each) from the window bytes at
// `window` (30 numbers each; 8 window bytes give 15 table bytes), the window's
// first byte standing for the same numbers as the table's first byte, a
// multiple of 240. A struck window bit stays struck; the odd multiples of 3
// and 5, which have no window bits, come out struck, 3 and 5 among them.
// Returns the number of struck bits it wrote.
std::uint64_t expand_window(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table);

// The ways of doing it, for the tests: the portable one with a table of 256
// entries; one with AVX2, on x86-64 processors that have it; and one with the
// pdep instruction, on x86-64 processors that have it and run it fast
// (nullptr where there is no such way).
std::uint64_t expand_window_portable(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table);
using expander = std::uint64_t (*)(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table);
expander avx2_expander();
expander pdep_expander();
