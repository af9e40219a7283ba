// The pre-sieve: the multiples of the primes 7 to 251 laid down from repeating byte patterns.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the patterns, into static storage, on its first call; later calls
// return at once. Call it before any window is pre-sieved; the patterns are
// only read after that.
void presieve_prepare();

// Strikes the multiples of 7 to 251, the primes themselves included, into the
// window bytes first_byte .. first_byte + length - 1 (a byte for each 30
// numbers) at `window`, ORed into what they hold: strikes made there ahead of
// time stay.
void presieve_window(std::uint8_t* window, std::size_t first_byte, std::size_t length);

// Clears the bits of the pre-sieved primes below `limit` in the first window,
// where the patterns struck them as their own multiples.
void presieve_unstrike_primes(std::uint8_t* window_start, std::uint32_t limit);
