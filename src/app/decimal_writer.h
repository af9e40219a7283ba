// Writing unsigned numbers as decimal text straight into a buffer, two digits at a time.
#pragma once

#include <cstdint>

inline constexpr int MAX_DECIMAL_DIGITS = 10;

// Writes `value` in decimal at `out` (at most MAX_DECIMAL_DIGITS bytes) and
// returns the position after the last digit.
char* write_decimal(char* out, std::uint32_t value);
