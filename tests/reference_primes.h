// An independent, obviously correct prime table for the tests to check against.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// is_prime[n] for every n below `bound`, by a byte-per-number sieve.
inline std::vector<bool> reference_primality(std::size_t bound) {
    std::vector<bool> is_prime(bound, true);
    for (std::size_t n = 0; n < bound && n < 2; ++n) {
        is_prime[n] = false;
    }
    for (std::size_t p = 2; p * p < bound; ++p) {
        if (is_prime[p]) {
            for (std::size_t m = p * p; m < bound; m += p) {
                is_prime[m] = false;
            }
        }
    }
    return is_prime;
}

// The listing's text for the numbers from `start` below `end` (and below the
// table's bound): each prime and a tab.
inline std::string reference_listing(const std::vector<bool>& is_prime, std::size_t start, std::size_t end) {
    std::string text;
    for (std::size_t n = start; n < end && n < is_prime.size(); ++n) {
        if (is_prime[n]) {
            text += std::to_string(n) + "\t";
        }
    }
    return text;
}
