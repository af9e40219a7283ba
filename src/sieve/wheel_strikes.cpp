// The hot loop of the pass: each sieving prime strikes whole mod-30 wheel turns with constant masks.
// SPDX-License-Identifier: BSD-2-Clause
#include "wheel_strikes.h"

#include <array>
#include <utility>

#include "sieve_assert.h"
#include "wheel_layout.h"

namespace {

// With p = 30a + R, the multiple p * (30m + k) lies in wheel byte
// p * m + a * k + (R * k) / 30, at the bit of (R * k) mod 30. Given R, each of
// a turn's eight strikes is a constant mask ORed at the turn's byte plus a
// multiple of a plus a constant: one instruction with no shifts, and every
// turn, p bytes on from the last, strikes with the same masks.
template <unsigned R, unsigned J>
constexpr unsigned STRIKE_CARRY = (R * WHEEL_RESIDUES[J]) / 30;
template <unsigned R, unsigned J>
constexpr std::uint8_t STRIKE_MASK = wheel_bit((R * WHEEL_RESIDUES[J]) % 30);

// The multiples of a that a turn's strikes lie at, and p: the eight strike
// addresses are then each one addressing mode on the turn's first byte.
struct turn_steps {
    std::size_t a, a7, a11, a13, a17, a19, a23, a29, p;
};

turn_steps steps_for(std::size_t p) {
    const std::size_t a = p / 30;
    return {a, 7 * a, 11 * a, 13 * a, 17 * a, 19 * a, 23 * a, 29 * a, p};
}

template <unsigned J>
[[gnu::always_inline]] inline std::size_t times_a(const turn_steps& steps) {
    constexpr std::array<std::size_t turn_steps::*, 8> MEMBERS = {&turn_steps::a,   &turn_steps::a7,  &turn_steps::a11,
                                                                  &turn_steps::a13, &turn_steps::a17, &turn_steps::a19,
                                                                  &turn_steps::a23, &turn_steps::a29};
    return steps.*MEMBERS[J];
}

// Where strike J lies past the turn's first byte.
template <unsigned R, unsigned J>
[[gnu::always_inline]] inline std::size_t strike_offset(const turn_steps& steps) {
    return times_a<J>(steps) + STRIKE_CARRY<R, J>;
}

template <unsigned R, unsigned J>
// NOLINTNEXTLINE(readability-non-const-parameter): it writes through `turn`
[[gnu::always_inline]] inline void strike_one(std::uint8_t* turn, const turn_steps& steps) {
    turn[strike_offset<R, J>(steps)] |= STRIKE_MASK<R, J>;
}

template <unsigned R, std::size_t... J>
[[gnu::always_inline]] inline void strike_turn(std::uint8_t* turn, const turn_steps& steps,
                                               std::index_sequence<J...> /*strikes*/) {
    (strike_one<R, J>(turn, steps), ...);
}

// Strikes whole turns from buffer index `at` (a turn's first byte) while they
// start before `stop`, and returns the index of the first turn not struck.
template <unsigned R>
std::size_t strike_whole_turns(std::uint8_t* buffer, std::size_t at, std::size_t stop, std::uint32_t p) {
    const turn_steps steps = steps_for(p);
    while (at < stop) {
        strike_turn<R>(buffer + at, steps, std::make_index_sequence<WHEEL_RESIDUES.size()>{});
        at += steps.p;
    }
    return at;
}

// The rest of a turn, from strike `from` on: only where a cursor was placed.
// The turn's first byte may lie before the buffer (`at` < 0); the strikes
// from `from` on never do.
template <unsigned R, std::size_t... J>
void strike_turn_rest(std::uint8_t* buffer, std::int64_t at, unsigned from, std::uint32_t p,
                      std::index_sequence<J...> /*strikes*/) {
    const turn_steps steps = steps_for(p);
    ((J >= from ? void(buffer[at + static_cast<std::int64_t>(strike_offset<R, J>(steps))] |= STRIKE_MASK<R, J>)
                : void()),
     ...);
}

// The sieving primes from `first_prime` up to `end_prime`, all p = R (mod 30), up to `end`.
// Grouped by R, they need no jump to a striker chosen prime by prime; and as
// every cursor stands at a turn's start once its first turn is done, there is
// no jump into the turn either.
template <unsigned R>
void strike_primes(std::uint8_t* buffer, std::size_t buffer_bytes, std::uint64_t origin, prime_cursors& cursors,
                   const std::uint32_t* primes, std::size_t first_prime, std::size_t end_prime, std::uint64_t end) {
    const auto stop = static_cast<std::size_t>(end - origin);
    for (std::size_t k = first_prime; k < end_prime; ++k) {
        std::uint64_t turn = cursors.turn_byte[k];
        if (turn >= end) {
            continue;
        }
        const std::uint32_t p = primes[k];
        if (cursors.next_strike[k] != 0 || turn < origin) [[unlikely]] {
            strike_turn_rest<R>(buffer, static_cast<std::int64_t>(turn) - static_cast<std::int64_t>(origin),
                                cursors.next_strike[k], p, std::make_index_sequence<WHEEL_RESIDUES.size()>{});
            cursors.next_strike[k] = 0;
            turn += p;
        }
        cursors.turn_byte[k] = static_cast<std::uint32_t>(
            origin + strike_whole_turns<R>(buffer, static_cast<std::size_t>(turn - origin), stop, p));
        // The last turn struck ends just before the next one's first byte.
        SIEVE_ASSERT(cursors.turn_byte[k] - origin <= buffer_bytes);
    }
}

// Each residue's bin with its own striker.
template <std::size_t... I>
void strike_residue_bins(std::uint8_t* buffer, std::size_t buffer_bytes, std::uint64_t origin, prime_cursors& cursors,
                         const sieving_primes& sieving, std::size_t from_bin, std::uint64_t end,
                         std::index_sequence<I...> /*residues*/) {
    const prime_bins& bins = sieving.bins;
    (strike_primes<WHEEL_RESIDUES[I]>(buffer, buffer_bytes, origin, cursors, sieving.primes.data(), bins[from_bin + I],
                                      bins[from_bin + I + 1], end),
     ...);
}

}  // namespace

void strike_prime_bins(std::uint8_t* buffer, std::size_t buffer_bytes, std::uint64_t origin, prime_cursors& cursors,
                       const sieving_primes& sieving, std::size_t from_bin, std::uint64_t end) {
    strike_residue_bins(buffer, buffer_bytes, origin, cursors, sieving, from_bin, end,
                        std::make_index_sequence<RESIDUE_CLASSES>{});
}
