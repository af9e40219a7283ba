// The pre-sieve patterns, and the window built from them in vector registers.
// SPDX-License-Identifier: BSD-2-Clause
#include "presieve.h"

#include <array>
#include <cstring>

#include "prefault.h"
#include "wheel_layout.h"
#include "x86_clones.h"

namespace {

constexpr std::size_t period_of(const std::array<std::uint32_t, 4>& group) {
    std::size_t period = 1;
    for (std::uint32_t p : group) {
        period *= p;
    }
    return period;
}

constexpr std::size_t PATTERN_COUNT = PRESIEVE_PATTERNS.size();

// The window is built a stripe at a time, in vector registers. Each pattern
// runs on for a stripe past its period, so that a stripe read from anywhere
// in the period never has to wrap round.
constexpr std::size_t PRESIEVE_STRIPE = 256;

constexpr std::array<std::size_t, PATTERN_COUNT + 1> pattern_starts() {
    std::array<std::size_t, PATTERN_COUNT + 1> starts{};
    for (std::size_t g = 0; g < PATTERN_COUNT; ++g) {
        starts[g + 1] = starts[g] + period_of(PRESIEVE_PATTERNS[g]) + PRESIEVE_STRIPE;
    }
    return starts;
}
constexpr std::array<std::size_t, PATTERN_COUNT + 1> PATTERN_STARTS = pattern_starts();

// Static, taken when the program is loaded: the pre-sieve works even when
// the table has used up all the memory there is.
std::array<std::uint8_t, PATTERN_STARTS[PATTERN_COUNT]> patterns;

using bytes32 = std::uint8_t __attribute__((vector_size(32)));

// On x86, built for AVX2 too, where the processor has it, for ORs 32 bytes
// wide. Each stripe of the window is ORed together from every pattern in
// eight vector registers and stored once; `from` follows where the stripe
// falls in each pattern's period.
SIEVE_X86_CLONES("avx2", "default")
void build_window(std::uint8_t* window, std::size_t first_byte, std::size_t length) {
    constexpr std::size_t LANES = PRESIEVE_STRIPE / sizeof(bytes32);
    std::array<std::size_t, PATTERN_COUNT> from{};
    for (std::size_t g = 0; g < PATTERN_COUNT; ++g) {
        from[g] = first_byte % period_of(PRESIEVE_PATTERNS[g]);
    }
    const std::uint8_t* source_base = patterns.data();
    std::size_t done = 0;
    for (; done + PRESIEVE_STRIPE <= length; done += PRESIEVE_STRIPE) {
        std::array<bytes32, LANES> stripe;
        std::memcpy(stripe.data(), window + done, PRESIEVE_STRIPE);
        // Unrolled whole, so that the stripe stays in registers.
#pragma GCC unroll PATTERN_COUNT
        for (std::size_t g = 0; g < PATTERN_COUNT; ++g) {
            const std::uint8_t* source = source_base + PATTERN_STARTS[g] + from[g];
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                bytes32 piece;
                std::memcpy(&piece, source + lane * sizeof(bytes32), sizeof(bytes32));
                stripe[lane] |= piece;
            }
            const std::size_t period = period_of(PRESIEVE_PATTERNS[g]);
            from[g] += PRESIEVE_STRIPE % period;
            from[g] -= from[g] >= period ? period : 0;
        }
        std::memcpy(window + done, stripe.data(), PRESIEVE_STRIPE);
    }
    // A window may end in a part stripe.
    for (std::size_t i = 0; done + i < length; ++i) {
        std::uint8_t byte = window[done + i];
        for (std::size_t g = 0; g < PATTERN_COUNT; ++g) {
            byte |= source_base[PATTERN_STARTS[g] + from[g] + i];
        }
        window[done + i] = byte;
    }
}

}  // namespace

void presieve_prepare() {
    // Once: the patterns never change. The multiples of p with a bit are p
    // times the numbers prime to 30, 30i + k: each k gives a run of strikes p
    // bytes apart with one bit, with no division on the way.
    static const bool built = [] {
        prefault_for_writing(patterns.data(), patterns.size());
        for (std::size_t g = 0; g < PATTERN_COUNT; ++g) {
            std::uint8_t* pattern = patterns.data() + PATTERN_STARTS[g];
            const std::size_t length = PATTERN_STARTS[g + 1] - PATTERN_STARTS[g];
            for (std::uint32_t p : PRESIEVE_PATTERNS[g]) {
                if (p == 1) {
                    continue;
                }
                for (std::uint32_t k : WHEEL_RESIDUES) {
                    const std::size_t multiple = std::size_t{p} * k;
                    const std::uint8_t bit = wheel_bit(multiple % 30);
                    for (std::size_t b = multiple / 30; b < length; b += p) {
                        pattern[b] |= bit;
                    }
                }
            }
        }
        return true;
    }();
    static_cast<void>(built);
}

// The clones stay inside this file: clang picks among them only for calls
// that see their definition.
void presieve_window(std::uint8_t* window, std::size_t first_byte, std::size_t length) {
    build_window(window, first_byte, length);
}

void presieve_unstrike_primes(std::uint8_t* window_start, std::uint32_t limit) {
    for (const auto& group : PRESIEVE_PATTERNS) {
        for (std::uint32_t p : group) {
            if (p == 1 || p >= limit) {
                continue;  // past the limit it is cleared with the rest of the table's end
            }
            window_start[p / 30] &= static_cast<std::uint8_t>(~wheel_bit(p % 30));
        }
    }
}
