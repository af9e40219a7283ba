// The pre-sieve: the multiples of the primes 7 to 251 laid down from repeating byte patterns.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "trial_division.h"

// The small primes are not struck one multiple at a time. In the wheel
// layout (a byte for each 30 numbers, a bit for each of the eight prime to
// 30) the multiples of p repeat every p bytes, so a few primes together have a
// byte pattern that repeats every product-of-primes bytes; the window is built
// from the patterns ORed together, a few wide vector operations per 32 bytes
// instead of one strike per multiple. Past 7 to 17 the primes are paired
// smallest with largest, so that no pattern is longer than the first (about
// 284 KiB in all, each read straight through). Up to 251, a pair's pattern
// costs less than its two primes' strikes. A 1 pads a pattern's primes.
inline constexpr std::array<std::array<std::uint32_t, 4>, 25> PRESIEVE_PATTERNS = {{
    {7, 11, 13, 17},  {19, 251, 1, 1},  {23, 241, 1, 1},  {29, 239, 1, 1},  {31, 233, 1, 1},
    {37, 229, 1, 1},  {41, 227, 1, 1},  {43, 223, 1, 1},  {47, 211, 1, 1},  {53, 199, 1, 1},
    {59, 197, 1, 1},  {61, 193, 1, 1},  {67, 191, 1, 1},  {71, 181, 1, 1},  {73, 179, 1, 1},
    {79, 173, 1, 1},  {83, 167, 1, 1},  {89, 163, 1, 1},  {97, 157, 1, 1},  {101, 151, 1, 1},
    {103, 149, 1, 1}, {107, 139, 1, 1}, {109, 137, 1, 1}, {113, 131, 1, 1}, {127, 1, 1, 1},
}};

// The primes below this are the patterns' (7 to 251) or have no bits in the
// windows (2, 3 and 5): the sieving primes start above it.
constexpr std::uint32_t presieve_limit() {
    std::uint32_t largest = 0;
    for (const auto& pattern : PRESIEVE_PATTERNS) {
        for (std::uint32_t p : pattern) {
            largest = p > largest ? p : largest;
        }
    }
    return largest + 1;
}
inline constexpr std::uint32_t PRESIEVE_LIMIT = presieve_limit();

// Every prime from 7 up to the limit stands in exactly one pattern, and nothing
// else does: no prime is left to the sieving primes or struck twice.
constexpr bool presieve_patterns_hold_the_primes() {
    for (std::uint32_t n = 2; n < PRESIEVE_LIMIT; ++n) {
        const bool prime = is_prime_by_division(n);
        unsigned times = 0;
        for (const auto& pattern : PRESIEVE_PATTERNS) {
            for (std::uint32_t p : pattern) {
                times += p == n ? 1 : 0;
            }
        }
        if (times != (prime && n >= 7 ? 1U : 0U)) {
            return false;
        }
    }
    return true;
}
static_assert(presieve_patterns_hold_the_primes());

// Builds the patterns, into static storage, on its first call; later calls
// return at once. Call it before any window is pre-sieved; the patterns are
// only read after that.
void presieve_prepare();

// Strikes the multiples of 7 to 251, the primes themselves included, into the
// wheel bytes first_byte .. first_byte + length - 1 (a byte for each 30
// numbers) at `window`, ORed into what they hold: strikes made there ahead of
// time stay.
void presieve_window(std::uint8_t* window, std::size_t first_byte, std::size_t length);

// Clears the bits of the pre-sieved primes below `limit` in the first window,
// where the patterns struck them as their own multiples.
void presieve_unstrike_primes(std::uint8_t* window_start, std::uint32_t limit);
