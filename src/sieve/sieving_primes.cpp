// Finding the sieving primes, grouping them, and their first multiple in any part of the table.
// SPDX-License-Identifier: BSD-2-Clause
#include "sieving_primes.h"

#include <algorithm>
#include <cstring>

#include "prefault.h"
#include "wheel_layout.h"

namespace {

// The multipliers k prime to 30, and for any k mod 30 how far it is to the
// next of them and which one that is.

struct wheel_step {
    std::uint8_t ahead;
    std::uint8_t strike;  // its index in WHEEL_RESIDUES: which of a turn's strikes it is
};

constexpr std::array<wheel_step, 30> next_on_wheel() {
    std::array<wheel_step, 30> steps{};
    for (unsigned r = 0; r < 30; ++r) {
        for (unsigned ahead = 0;; ++ahead) {
            const unsigned k = (r + ahead) % 30;
            const auto* at = std::ranges::find(WHEEL_RESIDUES, k);
            if (at != WHEEL_RESIDUES.end()) {
                steps[r] = {static_cast<std::uint8_t>(ahead), static_cast<std::uint8_t>(at - WHEEL_RESIDUES.begin())};
                break;
            }
        }
    }
    return steps;
}
constexpr std::array<wheel_step, 30> NEXT_ON_WHEEL = next_on_wheel();

}  // namespace

void find_sieving_primes(std::uint32_t limit, std::uint32_t least_large, sieving_primes& sieving) {
    // The largest number whose square is below the limit, a bit at a time:
    // std::sqrt would tie the program to libm for this one value.
    std::uint32_t root = 0;
    for (std::uint32_t bit = std::uint32_t{1} << 15; bit != 0; bit >>= 1) {
        const std::uint32_t trial = root | bit;
        if (std::uint64_t{trial} * trial < limit) {
            root = trial;
        }
    }
    prefault_for_writing(sieving.composite.data(), std::size_t{root} + 1);
    prefault_for_writing(sieving.primes.data(), sizeof sieving.primes);
    std::memset(sieving.composite.data(), 0, std::size_t{root} + 1);
    std::uint32_t* primes = sieving.primes.data();
    std::size_t total = 0;
    for (std::uint32_t n = 3; n <= root; n += 2) {
        if (sieving.composite[n] != 0) {
            continue;
        }
        if (n > PRESIEVE_LIMIT) {
            primes[total++] = n;
        }
        for (std::uint32_t m = n * n; m <= root; m += 2 * n) {
            sieving.composite[m] = 1;
        }
    }
    prime_bins& bins = sieving.bins;
    const auto medium_count = static_cast<std::size_t>(std::lower_bound(primes, primes + total, least_large) - primes);
    const std::size_t size_ends[] = {medium_count, total};
    std::size_t at = 0;
    for (std::size_t size = 0; size < 2; ++size) {
        for (std::size_t r = 0; r < RESIDUE_CLASSES; ++r) {
            bins[RESIDUE_CLASSES * size + r] = at;
            const unsigned residue = WHEEL_RESIDUES[r];
            at = static_cast<std::size_t>(std::partition(primes + at, primes + size_ends[size],
                                                         [residue](std::uint32_t p) { return p % 30 == residue; }) -
                                          primes);
        }
    }
    bins[2 * RESIDUE_CLASSES] = total;
}

void place_cursors(prime_cursors& cursors, const sieving_primes& sieving, std::uint64_t first_byte) {
    const std::uint64_t first_number = 30 * first_byte;
    const std::size_t count = sieving_prime_count(sieving);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t p = sieving.primes[i];
        // Smaller multiples of p have a smaller prime factor that strikes them.
        const std::uint64_t k = std::max(p, (first_number + p - 1) / p);
        const wheel_step step = NEXT_ON_WHEEL[static_cast<std::size_t>(k % 30)];
        cursors.turn_byte[i] = static_cast<std::uint32_t>(p * ((k + step.ahead) / 30));
        cursors.next_strike[i] = step.strike;
    }
}
