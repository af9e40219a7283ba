// The fast fill of the table: pre-sieve patterns, then the sieving primes window by window.
#include "window_sieve.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "sieve_report.h"

namespace {

// Bit b of the table (byte b >> 3, bit b & 7) stands for the odd number 2b + 1.
// A window of this many bytes stays in the 32 KiB L1 data cache while the
// medium sieving primes strike into it.
constexpr std::size_t WINDOW_BYTES = 32 * 1024;

// Medium primes strike into one L1-sized window at a time. Large primes strike
// only a few times per window, so for them the cost of starting on a window
// would outweigh the strikes: they strike a whole L2-sized segment at once.
constexpr std::size_t SEGMENT_BYTES = 256 * 1024;
constexpr std::uint32_t LARGE_PRIME = 4096;

// The small primes are not struck one multiple at a time. The multiples of p
// repeat every p bytes, so a group of primes has a byte pattern that repeats
// every product-of-primes bytes; the window gets the first group's pattern
// copied in and the others' ORed over it, a few wide vector operations per
// 32 bytes instead of one strike per multiple. Past 3 to 13 the primes are
// paired smallest with largest, so the patterns stay small (56 KiB in all).
// A 1 pads a group.
constexpr std::uint32_t PRESIEVE_LIMIT = 128;
constexpr std::array<std::array<std::uint32_t, 5>, 14> PRESIEVE_GROUPS = {{
    {3, 5, 7, 11, 13}, {17, 127, 1, 1, 1}, {19, 113, 1, 1, 1}, {23, 109, 1, 1, 1},
    {29, 107, 1, 1, 1}, {31, 103, 1, 1, 1}, {37, 101, 1, 1, 1}, {41, 97, 1, 1, 1},
    {43, 89, 1, 1, 1},  {47, 83, 1, 1, 1},  {53, 79, 1, 1, 1},  {59, 73, 1, 1, 1},
    {61, 71, 1, 1, 1},  {67, 1, 1, 1, 1},
}};

constexpr std::size_t period_of(const std::array<std::uint32_t, 5>& group) {
    std::size_t period = 1;
    for (std::uint32_t p : group) {
        period *= p;
    }
    return period;
}

constexpr std::size_t pattern_bytes() {
    std::size_t total = 0;
    for (const auto& group : PRESIEVE_GROUPS) {
        total += period_of(group);
    }
    return total;
}

// The odd primes below 2^16 number 6,541; those above PRESIEVE_LIMIT strike.
constexpr std::size_t MAX_SIEVING_PRIMES = 6'541;
constexpr std::uint32_t ROOT_BOUND = 1U << 16;

// The pass's working memory is fixed and static, taken when the program is
// loaded: when the table has used up all the memory there is, the pass still
// has what it needs.
struct workspace {
    std::array<std::uint8_t, pattern_bytes()> patterns;
    std::array<std::uint8_t, ROOT_BOUND> composite;
    std::array<std::uint32_t, MAX_SIEVING_PRIMES> primes;
    std::array<std::uint64_t, MAX_SIEVING_PRIMES> next;  // bit of each prime's next multiple
    std::array<std::uint8_t, MAX_SIEVING_PRIMES> wheel;  // large primes: where next stands on the wheel
};
workspace work;

void make_patterns() {
    std::memset(work.patterns.data(), 0, work.patterns.size());
    std::uint8_t* pattern = work.patterns.data();
    for (const auto& group : PRESIEVE_GROUPS) {
        const std::size_t period = period_of(group);
        for (std::uint32_t p : group) {
            if (p == 1) {
                continue;
            }
            // Odd multiples of p sit every p bits, from bit p >> 1 (the number p).
            for (std::size_t bit = p >> 1; bit < 8 * period; bit += p) {
                pattern[bit >> 3] |= static_cast<std::uint8_t>(1U << (bit & 7));
            }
        }
        pattern += period;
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

// Eight multiples of an odd prime p are 8p bits apart: p whole bytes. Within
// such a run, where each multiple falls depends only on the bit it starts at
// and on p mod 8, so for each of those 32 cases the byte offsets are i * (p / 8)
// plus a constant and the masks are constants: a strike is a single OR of an
// immediate into memory, with no shifts and no per-strike bookkeeping.
template <unsigned START_BIT, unsigned P_MOD_8>
std::size_t strike_runs_of_eight(std::uint8_t* bytes, std::size_t byte, std::size_t end_byte,
                                 std::size_t p) {
    const std::size_t q = p >> 3;
    const std::size_t reach = (START_BIT + 7 * p) >> 3;  // offset of the run's last strike
    if (end_byte <= reach) {
        return byte;
    }
    const std::size_t stop = end_byte - reach;
    for (; byte < stop; byte += p) {
        std::uint8_t* run = bytes + byte;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((run[I * q + ((START_BIT + I * P_MOD_8) >> 3)] |=
              static_cast<std::uint8_t>(1U << ((START_BIT + I * P_MOD_8) & 7))),
             ...);
        }(std::make_index_sequence<8>{});
    }
    return byte;
}

using run_striker = std::size_t (*)(std::uint8_t*, std::size_t, std::size_t, std::size_t);

template <std::size_t... CASE>
constexpr std::array<run_striker, 32> make_run_strikers(std::index_sequence<CASE...>) {
    return {&strike_runs_of_eight<CASE / 4, 2 * (CASE % 4) + 1>...};
}

constexpr std::array<run_striker, 32> RUN_STRIKERS = make_run_strikers(std::make_index_sequence<32>{});

inline void strike_bit(std::uint8_t* bytes, std::uint64_t bit) {
    bytes[bit >> 3] |= static_cast<std::uint8_t>(1U << (bit & 7));
}

inline void clear_bit(std::uint8_t* bytes, std::uint64_t bit) {
    bytes[bit >> 3] &= static_cast<std::uint8_t>(~(1U << (bit & 7)));
}

// Strikes the multiples of p from bit `next` up to `end_bit` and returns the
// first multiple past the window.
std::uint64_t strike_in_window(std::uint8_t* bytes, std::uint64_t next, std::uint64_t end_bit,
                               std::uint32_t p) {
    if (next + 8ULL * p < end_bit) {
        const unsigned start_bit = static_cast<unsigned>(next & 7);
        const std::size_t byte = RUN_STRIKERS[start_bit * 4 + ((p & 7) >> 1)](
            bytes, static_cast<std::size_t>(next >> 3), static_cast<std::size_t>(end_bit >> 3), p);
        next = 8 * std::uint64_t{byte} + start_bit;
    }
    for (; next < end_bit; next += p) {
        strike_bit(bytes, next);
    }
    return next;
}

// A large prime p strikes only the multiples p * k with k prime to 30, almost
// half of the odd ones: the others are multiples of 3 or 5 and already struck.
// The bit gaps between those multiples, in units of p, from k = 1 (mod 30) on.
constexpr std::array<std::uint8_t, 8> WHEEL_GAPS = {3, 2, 1, 2, 1, 2, 3, 1};
constexpr std::array<std::uint8_t, 8> WHEEL_RESIDUES = {1, 7, 11, 13, 17, 19, 23, 29};

std::uint8_t wheel_position(std::uint32_t p) {
    // The first multiple struck is p * p, so k = p.
    const auto at = std::find(WHEEL_RESIDUES.begin(), WHEEL_RESIDUES.end(), p % 30);
    return static_cast<std::uint8_t>(at - WHEEL_RESIDUES.begin());
}

std::uint64_t strike_large_prime(std::uint8_t* bytes, std::uint64_t next, std::uint8_t& wheel_at,
                                 std::uint64_t end_bit, std::uint64_t p) {
    // A local copy: the table's bytes could alias wheel_at, which would force a
    // reload after every strike.
    unsigned wheel = wheel_at;
    // Up to the start of a wheel turn, then whole turns of eight strikes over
    // 15p bits at fixed offsets (no table look-up per strike), then the rest.
    while (wheel != 0 && next < end_bit) {
        strike_bit(bytes, next);
        next += p * WHEEL_GAPS[wheel];
        wheel = (wheel + 1) & 7;
    }
    if (wheel == 0) {
        const std::uint64_t p3 = 3 * p;
        const std::uint64_t p5 = 5 * p;
        const std::uint64_t p6 = 6 * p;
        const std::uint64_t p8 = 8 * p;
        const std::uint64_t p9 = 9 * p;
        const std::uint64_t p11 = 11 * p;
        const std::uint64_t p14 = 14 * p;
        for (; next + p14 < end_bit; next += 15 * p) {
            strike_bit(bytes, next);
            strike_bit(bytes, next + p3);
            strike_bit(bytes, next + p5);
            strike_bit(bytes, next + p6);
            strike_bit(bytes, next + p8);
            strike_bit(bytes, next + p9);
            strike_bit(bytes, next + p11);
            strike_bit(bytes, next + p14);
        }
    }
    while (next < end_bit) {
        strike_bit(bytes, next);
        next += p * WHEEL_GAPS[wheel];
        wheel = (wheel + 1) & 7;
    }
    wheel_at = static_cast<std::uint8_t>(wheel);
    return next;
}

// Built for AVX2 too, where the processor has it, for ORs 32 bytes wide. The
// pattern is read from where the window falls in its period, wrapping round.
__attribute__((target_clones("avx2", "default")))
void presieve_window(std::uint8_t* window, std::size_t first_byte, std::size_t length) {
    bool first = true;
    const std::uint8_t* pattern = work.patterns.data();
    for (const auto& group : PRESIEVE_GROUPS) {
        const std::size_t period = period_of(group);
        std::size_t from = first_byte % period;
        for (std::size_t done = 0; done < length;) {
            const std::size_t piece = std::min(period - from, length - done);
            const std::uint8_t* source = pattern + from;
            if (first) {
                std::memcpy(window + done, source, piece);
            } else {
                // A plain byte loop the compiler turns into wide vector ORs.
                for (std::size_t i = 0; i < piece; ++i) {
                    window[done + i] |= source[i];
                }
            }
            done += piece;
            from = 0;
        }
        first = false;
        pattern += period;
    }
}

// Clear bits are primes; 1 and the bits at or above the limit are excluded by the
// caller. Built twice: with the popcnt instruction, picked at load time where the
// processor has it, and portably.
__attribute__((target_clones("popcnt", "default")))
std::uint32_t count_clear_bits(const std::uint8_t* bytes, std::size_t length) {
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
    const std::uint32_t* primes = work.primes.data();
    std::uint64_t* next = work.next.data();
    const std::size_t medium_count = static_cast<std::size_t>(
        std::lower_bound(primes, primes + prime_total, LARGE_PRIME) - primes);
    for (std::size_t k = 0; k < prime_total; ++k) {
        // Smaller multiples of p have a smaller prime factor that strikes them.
        next[k] = (std::uint64_t{primes[k]} * primes[k]) >> 1;
        work.wheel[k] = wheel_position(primes[k]);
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
            for (std::size_t k = 0; k < medium_count; ++k) {
                next[k] = strike_in_window(table.bytes, next[k], window_end_bit, primes[k]);
            }
        }
        const std::uint64_t end_bit = 8 * std::uint64_t{first_byte + length};
        for (std::size_t k = medium_count; k < prime_total; ++k) {
            next[k] = strike_large_prime(table.bytes, next[k], work.wheel[k], end_bit, primes[k]);
        }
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
        const std::uint32_t found =
            count_clear_bits(segment, length) - static_cast<std::uint32_t>(not_primes);
        report_progress(out, prime_count, prime_count + found);
        prime_count += found;
    }
    return prime_count;
}
