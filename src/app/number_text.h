// Turning typed text into the program's 32-bit numbers, the way C reads a signed 32-bit long.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>

// The argument, read as atol reads it into a signed 32-bit integer: leading
// white space, an optional sign, the digits up to the first other character
// (0 without digits), clamped to the 32-bit range, then taken modulo 2^32.
std::uint32_t parse_limit_argument(const char* text);

enum class bound_reading : std::uint8_t { number, not_a_number, end_of_input };

// One "%ld" read from `in`: white space (newlines too), an optional sign and
// digits, clamped like the argument. The first character after the digits is
// left in the stream. On not_a_number (anything but a digit after the white
// space and sign) the rest of that input line, its newline included, is dropped.
bound_reading read_bound(std::FILE* in, std::uint32_t& value);
