// Whether a number is prime, by trial division: slow, and plainly right, for checks at compile time and in tests.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>

constexpr bool is_prime_by_division(std::uint64_t n) {
    if (n < 2) {
        return false;
    }
    for (std::uint64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}
