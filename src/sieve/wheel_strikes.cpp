// The hot loop of the pass: each sieving prime strikes whole mod-30 wheel turns with constant masks.
#include "wheel_strikes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Bit b of the table (byte b >> 3, bit b & 7) stands for the odd number 2b + 1.
inline void strike_bit(std::uint8_t* bytes, std::uint64_t bit) {
    bytes[bit >> 3] |= static_cast<std::uint8_t>(1U << (bit & 7));
}

// A sieving prime p strikes only the multiples p * k with k prime to 30, 8 of
// every 15 odd ones: the others are multiples of 3 or 5, which the patterns
// strike. From k = 1 (mod 30), one turn of this wheel strikes at these bit
// offsets, in units of p, and the next turn starts 15p bits on.
constexpr std::array<std::uint8_t, 8> TURN_OFFSETS = {0, 3, 5, 6, 8, 9, 11, 14};
constexpr unsigned TURN_LENGTH = 15;
constexpr std::array<std::uint8_t, 8> WHEEL_GAPS = {3, 2, 1, 2, 1, 2, 3, 1};
// With p = 8q + R, a turn starting at bit S of a byte strikes byte
// offset * q + (S + offset * R) / 8 with the mask 1 << ((S + offset * R) % 8):
// given R and S, every strike is a constant mask ORed into a fixed multiple of
// q, one instruction with no shifts. As 15p = -R (mod 8), the start bit steps
// by -R each turn and comes back after eight, so turn T starts at bit -R * T.
template <unsigned R, unsigned T>
constexpr unsigned TURN_START_BIT = (8 - (R * T) % 8) % 8;

// The multiples of q a turn needs, each held in a register of its own: the
// eight strike addresses are then each one addressing mode (offset, times 1,
// 2 or 8, plus a constant) on the turn's first byte, with no arithmetic.
struct turn_steps {
    std::size_t q, q3, q5, q7, q9, q11, q15;
};

// Hides how a value was made, so that the compiler keeps it in its register
// rather than working it out again from q in every turn, or (for the turn's
// start) making up a register of its own for every turn of the loop.
template <typename VALUE>
inline void keep_in_register(VALUE& value) {
    asm("" : "+r"(value));
}

// Once a turn: the compiler may assume nothing about the values, so it
// neither works out sums of them ahead for later turns (each a register more,
// and then spills to the stack) nor keeps copies of them. All in one
// statement, which holds them all in registers at once; 32-bit x86 has too few
// for that, and there the turn's start alone is held.
inline void keep_steps_in_registers(std::size_t& byte, turn_steps& steps) {
#if defined(__i386__)
    (void)steps;
    keep_in_register(byte);
#else
    asm(""
        : "+r"(byte), "+r"(steps.q), "+r"(steps.q3), "+r"(steps.q5), "+r"(steps.q7), "+r"(steps.q9), "+r"(steps.q11),
          "+r"(steps.q15));
#endif
}

turn_steps steps_for(std::size_t q) {
    turn_steps steps{q, 3 * q, 5 * q, 7 * q, 9 * q, 11 * q, 15 * q};
    keep_in_register(steps.q3);
    keep_in_register(steps.q5);
    keep_in_register(steps.q7);
    keep_in_register(steps.q9);
    keep_in_register(steps.q11);
    keep_in_register(steps.q15);
    return steps;
}

template <unsigned M>
[[gnu::always_inline]] inline std::size_t times_q(turn_steps steps) {
    if constexpr (M == 0) {
        return 0;
    } else if constexpr (M == 3) {
        return steps.q3;
    } else if constexpr (M == 5) {
        return steps.q5;
    } else if constexpr (M == 6) {
        return 2 * steps.q3;
    } else if constexpr (M == 8) {
        return 8 * steps.q;
    } else if constexpr (M == 9) {
        return steps.q9;
    } else if constexpr (M == 11) {
        return steps.q11;
    } else {
        static_assert(M == 14);
        return 2 * steps.q7;
    }
}

// The eight strikes of turn T, from the byte it starts in.
template <unsigned R, unsigned T, std::size_t... J>
// NOLINTNEXTLINE(readability-non-const-parameter): the fold below writes through it
[[gnu::always_inline]] inline void strike_turn(std::uint8_t* turn, turn_steps steps,
                                               std::index_sequence<J...> /*strikes*/) {
    constexpr unsigned S = TURN_START_BIT<R, T>;
    ((turn[times_q<TURN_OFFSETS[J]>(steps) + ((S + TURN_OFFSETS[J] * R) >> 3)] |=
      static_cast<std::uint8_t>(1U << ((S + TURN_OFFSETS[J] * R) & 7))),
     ...);
}

template <unsigned R, unsigned T>
[[gnu::always_inline]] inline void strike_turn(std::uint8_t* turn, turn_steps steps) {
    strike_turn<R, T>(turn, steps, std::make_index_sequence<TURN_OFFSETS.size()>{});
}

// The last strike of a turn lies 14p bits, 14q + (S + 14R) / 8 bytes, past its
// start; never more than 14q + 13. A turn that starts before this byte, with
// reach = 14q, stays before the bound (the end of the table, or of the part
// of it one thread fills):
constexpr std::size_t TURN_REACH_SLACK = 13;
constexpr std::size_t whole_turn_bound(std::size_t reach, std::size_t bound_bytes) {
    return bound_bytes > reach + TURN_REACH_SLACK ? bound_bytes - reach - TURN_REACH_SLACK : 0;
}

// Strikes whole wheel turns from bit `next` (the start of a turn) up to the end
// of the window, and returns the start of the first turn it did not finish.
//
// The turn that runs past the window's end is struck whole, its strikes past
// the end landing in the next window ahead of time: the pre-sieve ORs its
// patterns into a window rather than writing over it, so they stay, and the
// cursor goes on from the next turn. So no turn is ever split strike by
// strike, except within the last 14q + 13 bytes before the bound, which no
// strike may pass: there the caller finishes one strike at a time.
//
// The eight turns are unrolled, each with its own constant masks, in a plain
// loop whose hot values the compiler keeps in registers.
template <unsigned R>
std::uint64_t strike_whole_turns(std::uint8_t* bytes, std::uint64_t next, std::size_t end_byte, std::size_t bound_bytes,
                                 std::size_t p) {
    turn_steps steps = steps_for(p >> 3);
    const std::size_t reach = 2 * steps.q7;
    // Offsets rather than pointers: a turn's start may lie past the bound, even
    // past the table's end (it is then never struck), where no pointer may point.
    auto byte = static_cast<std::size_t>(next >> 3);
    // A turn fits when its last strike, reach + LAST bytes on, is before this.
    const std::size_t stop = end_byte - std::min(reach, end_byte);
    // A turn that does not fit is still struck whole when it starts before
    // this: inside the window, and far enough from the bound. One value, so
    // that the loop's values all stay in registers.
    const std::size_t whole_turns_end = std::min(end_byte, whole_turn_bound(reach, bound_bytes));
    // S = -R * T (mod 8), and R is its own inverse mod 8, so T = -R * S.
    const unsigned first_turn = (8 - (R * static_cast<unsigned>(next & 7)) % 8) % 8;
#define SIEVE_TURN(T)                                                                \
    {                                                                                \
        constexpr std::size_t LAST = (TURN_START_BIT<R, T> + 14 * R) >> 3;           \
        if (byte + LAST >= stop) [[unlikely]] {                                      \
            if (byte < whole_turns_end) {                                            \
                strike_turn<R, T>(bytes + byte, steps);                              \
                byte += steps.q15 + ((TURN_START_BIT<R, T> + TURN_LENGTH * R) >> 3); \
                return 8 * std::uint64_t{byte} + TURN_START_BIT<R, ((T) + 1) % 8>;   \
            }                                                                        \
            return 8 * std::uint64_t{byte} + TURN_START_BIT<R, T>;                   \
        }                                                                            \
        strike_turn<R, T>(bytes + byte, steps);                                      \
        byte += steps.q15 + ((TURN_START_BIT<R, T> + TURN_LENGTH * R) >> 3);         \
        keep_steps_in_registers(byte, steps);                                        \
    }
    // The loop is entered at the turn `next` stands at (a switch into the
    // loop's body), so that the first lap runs the very code of the others,
    // with the same registers.
    switch (first_turn) {
        for (;;) {
            case 0:
                SIEVE_TURN(0) [[fallthrough]];
            case 1:
                SIEVE_TURN(1) [[fallthrough]];
            case 2:
                SIEVE_TURN(2) [[fallthrough]];
            case 3:
                SIEVE_TURN(3) [[fallthrough]];
            case 4:
                SIEVE_TURN(4) [[fallthrough]];
            case 5:
                SIEVE_TURN(5) [[fallthrough]];
            case 6:
                SIEVE_TURN(6) [[fallthrough]];
            default:
                SIEVE_TURN(7)
        }
    }
#undef SIEVE_TURN
}

// Strikes the multiples of p from bit `next` (at `wheel_at` on the wheel) up to
// `end_bit`, and returns where to go on from in the next window. Only the first
// part turn, from where the cursor was placed, and the turns too near the
// bound to strike whole go one strike at a time.
template <unsigned R>
std::uint64_t strike_multiples(std::uint8_t* bytes, std::uint64_t next, std::uint8_t& wheel_at, std::uint64_t end_bit,
                               std::size_t bound_bytes, std::uint32_t p) {
    // A local copy: the table's bytes could alias wheel_at, which would force a
    // reload after every strike.
    unsigned wheel = wheel_at;
    while (wheel != 0 && next < end_bit) {
        strike_bit(bytes, next);
        next += std::uint64_t{p} * WHEEL_GAPS[wheel];
        wheel = (wheel + 1) & 7;
    }
    if (wheel == 0) {
        next = strike_whole_turns<R>(bytes, next, static_cast<std::size_t>(end_bit >> 3), bound_bytes, p);
        // Short of the window's end, the whole turns stopped at one too near
        // the bound, which the loop below finishes.
        if (next >= end_bit) {
            wheel_at = 0;
            return next;
        }
    }
    while (next < end_bit) {
        strike_bit(bytes, next);
        next += std::uint64_t{p} * WHEEL_GAPS[wheel];
        wheel = (wheel + 1) & 7;
    }
    wheel_at = static_cast<std::uint8_t>(wheel);
    return next;
}

// The sieving primes from `first` to `last`, all p = R (mod 8), up to `end_bit`.
// Grouped by R, they need no jump to a striker chosen prime by prime.
template <unsigned R>
void strike_primes(std::uint8_t* bytes, prime_cursors& cursors, std::size_t first, std::size_t last,
                   std::uint64_t end_bit, std::size_t bound_bytes) {
    const std::uint32_t* primes = sieving_prime_list();
    for (std::size_t k = first; k < last; ++k) {
        cursors.next[k] =
            strike_multiples<R>(bytes, cursors.next[k], cursors.wheel[k], end_bit, bound_bytes, primes[k]);
    }
}

}  // namespace

void strike_prime_groups(std::uint8_t* bytes, prime_cursors& cursors, const prime_groups& groups, std::size_t from,
                         std::uint64_t end_bit, std::size_t bound_bytes) {
    strike_primes<1>(bytes, cursors, groups[from], groups[from + 1], end_bit, bound_bytes);
    strike_primes<3>(bytes, cursors, groups[from + 1], groups[from + 2], end_bit, bound_bytes);
    strike_primes<5>(bytes, cursors, groups[from + 2], groups[from + 3], end_bit, bound_bytes);
    strike_primes<7>(bytes, cursors, groups[from + 3], groups[from + 4], end_bit, bound_bytes);
}
