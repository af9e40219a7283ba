// The fast fill of the table: pre-sieve patterns, then the sieving primes window by window.
#include "window_sieve.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "sieve_report.h"
#include "x86_clones.h"

namespace {

// Bit b of the table (byte b >> 3, bit b & 7) stands for the odd number 2b + 1.
// A window of this many bytes stays in the 32 KiB L1 data cache while the
// medium sieving primes strike into it.
constexpr std::size_t WINDOW_BYTES = std::size_t{32} * 1024;

// Medium primes strike into one L1-sized window at a time. Large primes strike
// only a few times per window, so for them the cost of starting on a window
// would outweigh the strikes: they strike a whole L2-sized segment at once.
constexpr std::size_t SEGMENT_BYTES = std::size_t{256} * 1024;
constexpr std::uint32_t LARGE_PRIME = 2048;

// The small primes are not struck one multiple at a time. The multiples of p
// repeat every p bytes, so a group of primes has a byte pattern that repeats
// every product-of-primes bytes; the window is built from the groups'
// patterns ORed together, a few wide vector operations per 32 bytes instead of
// one strike per multiple. Past 3 to 13 the primes are paired smallest with
// largest, so the patterns stay small (under 60 KiB in all). A 1 pads a group.
constexpr std::uint32_t PRESIEVE_LIMIT = 128;
constexpr std::array<std::array<std::uint32_t, 5>, 14> PRESIEVE_GROUPS = {{
    {3, 5, 7, 11, 13},
    {17, 127, 1, 1, 1},
    {19, 113, 1, 1, 1},
    {23, 109, 1, 1, 1},
    {29, 107, 1, 1, 1},
    {31, 103, 1, 1, 1},
    {37, 101, 1, 1, 1},
    {41, 97, 1, 1, 1},
    {43, 89, 1, 1, 1},
    {47, 83, 1, 1, 1},
    {53, 79, 1, 1, 1},
    {59, 73, 1, 1, 1},
    {61, 71, 1, 1, 1},
    {67, 1, 1, 1, 1},
}};

constexpr std::size_t period_of(const std::array<std::uint32_t, 5>& group) {
    std::size_t period = 1;
    for (std::uint32_t p : group) {
        period *= p;
    }
    return period;
}

constexpr std::size_t GROUP_COUNT = PRESIEVE_GROUPS.size();

// The window is built a block at a time, in vector registers. Each pattern
// runs on for a block past its period, so that a block read from anywhere in
// the period never has to wrap round.
constexpr std::size_t PRESIEVE_BLOCK = 256;

constexpr std::array<std::size_t, GROUP_COUNT + 1> pattern_starts() {
    std::array<std::size_t, GROUP_COUNT + 1> starts{};
    for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
        starts[g + 1] = starts[g] + period_of(PRESIEVE_GROUPS[g]) + PRESIEVE_BLOCK;
    }
    return starts;
}
constexpr std::array<std::size_t, GROUP_COUNT + 1> PATTERN_STARTS = pattern_starts();

// The odd primes below 2^16 number 6,541; those above PRESIEVE_LIMIT strike.
constexpr std::size_t MAX_SIEVING_PRIMES = 6'541;
constexpr std::uint32_t ROOT_BOUND = 1U << 16;

// The pass's working memory is fixed and static, taken when the program is
// loaded: when the table has used up all the memory there is, the pass still
// has what it needs.
struct workspace {
    std::array<std::uint8_t, PATTERN_STARTS[GROUP_COUNT]> patterns;
    std::array<std::uint8_t, ROOT_BOUND> composite;
    std::array<std::uint32_t, MAX_SIEVING_PRIMES> primes;
    std::array<std::uint64_t, MAX_SIEVING_PRIMES> next;  // bit of each prime's next multiple
    std::array<std::uint8_t, MAX_SIEVING_PRIMES> wheel;  // where next stands on the wheel
};
workspace work;

void make_patterns() {
    std::memset(work.patterns.data(), 0, work.patterns.size());
    for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
        std::uint8_t* pattern = work.patterns.data() + PATTERN_STARTS[g];
        const std::size_t length = PATTERN_STARTS[g + 1] - PATTERN_STARTS[g];
        for (std::uint32_t p : PRESIEVE_GROUPS[g]) {
            if (p == 1) {
                continue;
            }
            // Odd multiples of p sit every p bits, from bit p >> 1 (the number p).
            for (std::size_t bit = p >> 1; bit < 8 * length; bit += p) {
                pattern[bit >> 3] |= static_cast<std::uint8_t>(1U << (bit & 7));
            }
        }
    }
}

// The odd primes above PRESIEVE_LIMIT up to the square root of the limit, by a
// small plain sieve: those strike the table one multiple at a time. Returns
// how many there are.
std::size_t find_sieving_primes(std::uint32_t limit) {
    std::uint32_t root = 0;
    while (std::uint64_t{root + 1} * (root + 1) < limit) {
        ++root;
    }
    std::memset(work.composite.data(), 0, work.composite.size());
    std::size_t count = 0;
    for (std::uint32_t n = 3; n <= root; n += 2) {
        if (work.composite[n] != 0) {
            continue;
        }
        if (n > PRESIEVE_LIMIT) {
            work.primes[count++] = n;
        }
        for (std::uint32_t m = n * n; m <= root; m += 2 * n) {
            work.composite[m] = 1;
        }
    }
    return count;
}

inline void strike_bit(std::uint8_t* bytes, std::uint64_t bit) {
    bytes[bit >> 3] |= static_cast<std::uint8_t>(1U << (bit & 7));
}

inline void clear_bit(std::uint8_t* bytes, std::uint64_t bit) {
    bytes[bit >> 3] &= static_cast<std::uint8_t>(~(1U << (bit & 7)));
}

// A sieving prime p strikes only the multiples p * k with k prime to 30, 8 of
// every 15 odd ones: the others are multiples of 3 or 5, which the patterns
// strike. From k = 1 (mod 30), one turn of this wheel strikes at these bit
// offsets, in units of p, and the next turn starts 15p bits on.
constexpr std::array<std::uint8_t, 8> TURN_OFFSETS = {0, 3, 5, 6, 8, 9, 11, 14};
constexpr unsigned TURN_LENGTH = 15;
constexpr std::array<std::uint8_t, 8> WHEEL_GAPS = {3, 2, 1, 2, 1, 2, 3, 1};
constexpr std::array<std::uint8_t, 8> WHEEL_RESIDUES = {1, 7, 11, 13, 17, 19, 23, 29};

std::uint8_t wheel_position(std::uint32_t p) {
    // The first multiple struck is p * p, so k = p.
    const auto* const at = std::find(WHEEL_RESIDUES.begin(), WHEEL_RESIDUES.end(), p % 30);
    return static_cast<std::uint8_t>(at - WHEEL_RESIDUES.begin());
}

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
[[gnu::always_inline]] inline std::size_t times_q(const turn_steps& steps) {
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
[[gnu::always_inline]] inline void strike_turn(std::uint8_t* turn, const turn_steps& steps,
                                               std::index_sequence<J...> /*strikes*/) {
    constexpr unsigned S = TURN_START_BIT<R, T>;
    ((turn[times_q<TURN_OFFSETS[J]>(steps) + ((S + TURN_OFFSETS[J] * R) >> 3)] |=
      static_cast<std::uint8_t>(1U << ((S + TURN_OFFSETS[J] * R) & 7))),
     ...);
}

template <unsigned R, unsigned T>
[[gnu::always_inline]] inline void strike_turn(std::uint8_t* turn, const turn_steps& steps) {
    strike_turn<R, T>(turn, steps, std::make_index_sequence<TURN_OFFSETS.size()>{});
}

// The last strike of a turn lies 14p bits, 14q + (S + 14R) / 8 bytes, past its
// start; never more than 14q + 13. Whether a turn from `byte` stays inside the
// table, with reach = 14q:
constexpr std::size_t TURN_REACH_SLACK = 13;
constexpr bool turn_inside_table(std::size_t byte, std::size_t reach, std::size_t table_bytes) {
    return byte + reach + TURN_REACH_SLACK < table_bytes;
}

// Strikes whole wheel turns from bit `next` (the start of a turn) up to the end
// of the window, and returns the start of the first turn it did not finish.
//
// The turn that runs past the window's end is struck whole, and stays to be
// struck again from the start in the next window: the strikes past the end are
// undone when the pre-sieve fills the next window, and struck there once more;
// the others land on bits already struck. So no turn is ever split strike by
// strike, except within the last 14q + 13 bytes of the table, which no strike
// may pass: there the caller finishes one strike at a time.
//
// The eight turns are unrolled, each with its own constant masks. The first
// lap starts at the turn whose start bit `next` has; the loop then runs from
// turn 0, a plain loop whose hot values the compiler keeps in registers.
template <unsigned R>
std::uint64_t strike_whole_turns(std::uint8_t* bytes, std::uint64_t next, std::size_t end_byte, std::size_t table_bytes,
                                 std::size_t p) {
    const turn_steps steps = steps_for(p >> 3);
    const std::size_t reach = 2 * steps.q7;
    // Offsets rather than pointers: a turn's start may lie past the table's end
    // (it is then never struck), where no pointer may point.
    auto byte = static_cast<std::size_t>(next >> 3);
    // A turn fits when its last strike, reach + LAST bytes on, is before this.
    const std::size_t stop = end_byte - std::min(reach, end_byte);
    // S = -R * T (mod 8), and R is its own inverse mod 8, so T = -R * S.
    const unsigned first_turn = (8 - (R * static_cast<unsigned>(next & 7)) % 8) % 8;
#define SIEVE_TURN(T)                                                             \
    {                                                                             \
        constexpr std::size_t LAST = (TURN_START_BIT<R, T> + 14 * R) >> 3;        \
        if (byte + LAST >= stop) [[unlikely]] {                                   \
            if (byte < end_byte && turn_inside_table(byte, reach, table_bytes)) { \
                strike_turn<R, T>(bytes + byte, steps);                           \
            }                                                                     \
            return 8 * std::uint64_t{byte} + TURN_START_BIT<R, T>;                \
        }                                                                         \
        strike_turn<R, T>(bytes + byte, steps);                                   \
        byte += steps.q15 + ((TURN_START_BIT<R, T> + TURN_LENGTH * R) >> 3);      \
        keep_in_register(byte);                                                   \
    }
    switch (first_turn) {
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
    for (;;) {
        SIEVE_TURN(0)
        SIEVE_TURN(1)
        SIEVE_TURN(2)
        SIEVE_TURN(3)
        SIEVE_TURN(4)
        SIEVE_TURN(5)
        SIEVE_TURN(6)
        SIEVE_TURN(7)
    }
#undef SIEVE_TURN
}

// Strikes the multiples of p from bit `next` (at `wheel_at` on the wheel) up to
// `end_bit`, and returns where to go on from in the next window. Only the first
// part turn, from p * p, and the table's last bytes go one strike at a time.
template <unsigned R>
std::uint64_t strike_multiples(std::uint8_t* bytes, std::uint64_t next, std::uint8_t& wheel_at, std::uint64_t end_bit,
                               std::size_t table_bytes, std::uint32_t p) {
    // A local copy: the table's bytes could alias wheel_at, which would force a
    // reload after every strike.
    unsigned wheel = wheel_at;
    while (wheel != 0 && next < end_bit) {
        strike_bit(bytes, next);
        next += std::uint64_t{p} * WHEEL_GAPS[wheel];
        wheel = (wheel + 1) & 7;
    }
    if (wheel == 0) {
        next = strike_whole_turns<R>(bytes, next, static_cast<std::size_t>(end_bit >> 3), table_bytes, p);
        if (next >= end_bit ||
            turn_inside_table(static_cast<std::size_t>(next >> 3), std::size_t{14} * (p >> 3), table_bytes)) {
            wheel_at = 0;
            return next;  // at a turn's start, or at the start of the turn struck whole across the end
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
void strike_primes(std::uint8_t* bytes, std::size_t first, std::size_t last, std::uint64_t end_bit,
                   std::size_t table_bytes) {
    for (std::size_t k = first; k < last; ++k) {
        work.next[k] = strike_multiples<R>(bytes, work.next[k], work.wheel[k], end_bit, table_bytes, work.primes[k]);
    }
}

// Where each group of sieving primes starts in work.primes: medium ones for
// p mod 8 = 1, 3, 5, 7, then large ones likewise; the last entry ends them.
using prime_groups = std::array<std::size_t, 9>;

// Reorders the sieving primes into their groups; within a window the order
// in which primes strike does not matter.
prime_groups group_sieving_primes(std::size_t prime_total) {
    std::uint32_t* primes = work.primes.data();
    prime_groups groups{};
    const auto medium_count =
        static_cast<std::size_t>(std::lower_bound(primes, primes + prime_total, LARGE_PRIME) - primes);
    const std::size_t class_ends[] = {medium_count, prime_total};
    std::size_t at = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::uint32_t residue = 1; residue <= 7; residue += 2) {
            groups[4 * c + residue / 2] = at;
            at = static_cast<std::size_t>(std::partition(primes + at, primes + class_ends[c],
                                                         [residue](std::uint32_t p) { return (p & 7) == residue; }) -
                                          primes);
        }
    }
    groups[8] = prime_total;
    return groups;
}

// Strikes groups `from` to `from + 3` of the sieving primes up to `end_bit`.
void strike_groups(std::uint8_t* bytes, const prime_groups& groups, std::size_t from, std::uint64_t end_bit,
                   std::size_t table_bytes) {
    strike_primes<1>(bytes, groups[from], groups[from + 1], end_bit, table_bytes);
    strike_primes<3>(bytes, groups[from + 1], groups[from + 2], end_bit, table_bytes);
    strike_primes<5>(bytes, groups[from + 2], groups[from + 3], end_bit, table_bytes);
    strike_primes<7>(bytes, groups[from + 3], groups[from + 4], end_bit, table_bytes);
}

using bytes32 = std::uint8_t __attribute__((vector_size(32)));

// On x86, built for AVX2 too, where the processor has it, for ORs 32 bytes wide. Each
// block of the window is ORed together from every pattern in eight vector
// registers and stored once; `from` follows where the block falls in each
// pattern's period.
SIEVE_X86_CLONES("avx2", "default")
void presieve_window(std::uint8_t* window, std::size_t first_byte, std::size_t length) {
    constexpr std::size_t LANES = PRESIEVE_BLOCK / sizeof(bytes32);
    std::array<std::size_t, GROUP_COUNT> from{};
    for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
        from[g] = first_byte % period_of(PRESIEVE_GROUPS[g]);
    }
    const std::uint8_t* patterns = work.patterns.data();
    std::size_t done = 0;
    for (; done + PRESIEVE_BLOCK <= length; done += PRESIEVE_BLOCK) {
        std::array<bytes32, LANES> block{};
        // Unrolled whole, so that the block stays in registers.
#pragma GCC unroll 16
        for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
            const std::uint8_t* source = patterns + PATTERN_STARTS[g] + from[g];
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                bytes32 piece;
                std::memcpy(&piece, source + lane * sizeof(bytes32), sizeof(bytes32));
                block[lane] |= piece;
            }
            const std::size_t period = period_of(PRESIEVE_GROUPS[g]);
            from[g] += PRESIEVE_BLOCK % period;
            from[g] -= from[g] >= period ? period : 0;
        }
        std::memcpy(window + done, block.data(), PRESIEVE_BLOCK);
    }
    // The last window of the table may end in a part block.
    for (std::size_t i = 0; done + i < length; ++i) {
        std::uint8_t byte = 0;
        for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
            byte |= patterns[PATTERN_STARTS[g] + from[g] + i];
        }
        window[done + i] = byte;
    }
}

// Clear bits are primes; 1 and the bits at or above the limit are excluded by the
// caller. On x86, built twice: with the popcnt instruction, picked at load time
// where the processor has it, and portably.
SIEVE_X86_CLONES("popcnt", "default") std::uint32_t count_clear_bits(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t struck = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        struck += static_cast<unsigned>(std::popcount(word));
    }
    for (; i < length; ++i) {
        struck += static_cast<unsigned>(std::popcount(bytes[i]));
    }
    return static_cast<std::uint32_t>(8 * length - struck);
}

}  // namespace

std::uint32_t window_sieve_fill(sieve_bits& table, std::FILE* out) {
    const std::uint32_t limit = table.limit;
    if (limit <= 2) {
        return 0;
    }
    make_patterns();
    const std::size_t prime_total = find_sieving_primes(limit);
    const prime_groups groups = group_sieving_primes(prime_total);
    for (std::size_t k = 0; k < prime_total; ++k) {
        // Smaller multiples of p have a smaller prime factor that strikes them.
        const std::uint32_t p = work.primes[k];
        work.next[k] = (std::uint64_t{p} * p) >> 1;
        work.wheel[k] = wheel_position(p);
    }
    // Odd numbers below the limit: bits 0 to limit_bits - 1.
    const std::uint64_t limit_bits = std::uint64_t{limit} >> 1;

    std::uint32_t prime_count = 1;  // the prime 2
    for (std::size_t first_byte = 0; first_byte < table.byte_count; first_byte += SEGMENT_BYTES) {
        const std::size_t length = std::min(SEGMENT_BYTES, table.byte_count - first_byte);
        std::uint8_t* segment = table.bytes + first_byte;
        for (std::size_t window = 0; window < length; window += WINDOW_BYTES) {
            const std::size_t window_length = std::min(WINDOW_BYTES, length - window);
            presieve_window(segment + window, first_byte + window, window_length);
            const std::uint64_t window_end_bit = 8 * std::uint64_t{first_byte + window + window_length};
            strike_groups(table.bytes, groups, 0, window_end_bit, table.byte_count);
        }
        const std::uint64_t end_bit = 8 * std::uint64_t{first_byte + length};
        strike_groups(table.bytes, groups, 4, end_bit, table.byte_count);
        if (first_byte == 0) {
            // The patterns struck the presieved primes themselves.
            for (const auto& group : PRESIEVE_GROUPS) {
                for (std::uint32_t p : group) {
                    if (p == 1 || p >= limit) {
                        continue;  // past the limit it is cleared below with the rest
                    }
                    clear_bit(segment, p >> 1);
                }
            }
        }
        // In the last segment nothing at or above the limit stays struck; those
        // clear bits, and 1, are not primes.
        std::uint64_t not_primes = first_byte == 0 ? 1 : 0;
        for (std::uint64_t bit = limit_bits; bit < end_bit; ++bit) {
            clear_bit(table.bytes, bit);
            ++not_primes;
        }
        const std::uint32_t found = count_clear_bits(segment, length) - static_cast<std::uint32_t>(not_primes);
        report_progress(out, prime_count, prime_count + found);
        prime_count += found;
    }
    return prime_count;
}
