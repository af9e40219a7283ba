// How the program shows its unsigned 32-bit numbers: as signed 32-bit values.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

// Numbers are kept modulo 2^32 but shown as a signed 32-bit reading would show
// them, so a bound typed as -5 is echoed back as -5.
inline long as_signed(std::uint32_t value) { return static_cast<long>(static_cast<std::int32_t>(value)); }
