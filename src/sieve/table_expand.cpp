// Turning a finished window (a byte for each 30 numbers) into odd-number table bytes.
#include "table_expand.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "wheel_layout.h"
#include "x86_clones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// 30 numbers are 15 odd ones; the window bits stand for the eight prime to 30,
// odd numbers 0, 3, 5, 6, 8, 9, 11 and 14 of them (1, 7, 11, ..., 29), and
// the other seven are multiples of 3 or 5.
// The table bit, among the 15, of window bit i.
constexpr std::uint64_t odd_spot(std::size_t i) { return std::uint64_t{1} << ((WHEEL_RESIDUES[i] - 1) / 2); }

constexpr std::uint64_t wheel_spots() {
    std::uint64_t spots = 0;
    for (std::size_t i = 0; i < WHEEL_RESIDUES.size(); ++i) {
        spots |= odd_spot(i);
    }
    return spots;
}
constexpr std::uint64_t WHEEL_SPOTS = wheel_spots();
constexpr std::uint64_t THREES_AND_FIVES = 0x7FFF & ~WHEEL_SPOTS;
constexpr std::size_t ODD_IN_30 = TABLE_BYTES_PER_GROUP;

constexpr std::uint64_t four_times(std::uint64_t fifteen_bits) {
    return fifteen_bits | fifteen_bits << 15 | fifteen_bits << 30 | fifteen_bits << 45;
}

constexpr std::array<std::uint16_t, 256> spread_bytes() {
    std::array<std::uint16_t, 256> spread{};
    for (unsigned value = 0; value < 256; ++value) {
        std::uint64_t bits = THREES_AND_FIVES;
        for (std::size_t i = 0; i < WHEEL_RESIDUES.size(); ++i) {
            if ((value >> i & 1) != 0) {
                bits |= odd_spot(i);
            }
        }
        spread[value] = static_cast<std::uint16_t>(bits);
    }
    return spread;
}
constexpr std::array<std::uint16_t, 256> SPREAD = spread_bytes();

// 240 numbers: 8 window bytes in, 120 bits (15 bytes) out, as a low word and
// the 56 bits above it.
struct odd_bits {
    std::uint64_t low, high;
};

inline odd_bits join(std::uint64_t first60, std::uint64_t second60) {
    return {first60 | second60 << 60, second60 >> 4};
}

inline odd_bits spread_portably(const std::uint8_t* group) {
    std::uint64_t halves[2];
    for (std::size_t h = 0; h < 2; ++h) {
        const std::uint8_t* bytes = group + 4 * h;
        halves[h] = std::uint64_t{SPREAD[bytes[0]]} | std::uint64_t{SPREAD[bytes[1]]} << 15 |
                    std::uint64_t{SPREAD[bytes[2]]} << 30 | std::uint64_t{SPREAD[bytes[3]]} << 45;
    }
    return join(halves[0], halves[1]);
}

inline void store_bits(std::uint8_t* table, const odd_bits& bits, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        if (bytes == 16) {
            std::memcpy(table, &bits.low, 8);
            std::memcpy(table + 8, &bits.high, 8);
            return;
        }
    }
    std::uint8_t out[16];
    for (unsigned i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(bits.low >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(bits.high >> (8 * i));
    }
    std::memcpy(table, out, bytes);
}

// A group's 120 bits hold its 8 bytes' multiples of 3 and 5, struck, besides
// the window bits.
constexpr unsigned THREES_AND_FIVES_IN_GROUP = WINDOW_BYTES_PER_GROUP * std::popcount(THREES_AND_FIVES);

inline unsigned struck_in_group(const std::uint8_t* group) {
    std::uint64_t word;
    std::memcpy(&word, group, 8);
    return static_cast<unsigned>(std::popcount(word)) + THREES_AND_FIVES_IN_GROUP;
}

// Only the bytes that are written count.
inline unsigned struck_in_part(const odd_bits& bits, std::size_t bytes) {
    unsigned struck = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint64_t word = i < 8 ? bits.low : bits.high;
        struck += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(word >> (8 * (i % 8)))));
    }
    return struck;
}

// Whole groups but the last are written 16 bytes at a time, the 16th byte
// being the next group's first, which its own store then writes again; the
// last group, and a part group at the end, exactly. The struck bits are
// counted from the window's words as they go by: no pass over the table.
template <odd_bits (*SPREAD_GROUP)(const std::uint8_t*)>
[[gnu::always_inline]] inline std::uint64_t expand_with(const std::uint8_t* window, std::size_t table_bytes,
                                                        std::uint8_t* table) {
    std::uint64_t struck = 0;
    std::size_t done = 0;
    for (; done + 2 * ODD_IN_30 <= table_bytes; done += ODD_IN_30, window += WINDOW_BYTES_PER_GROUP) {
        store_bits(table + done, SPREAD_GROUP(window), 16);
        struck += struck_in_group(window);
    }
    for (; done < table_bytes; done += ODD_IN_30, window += WINDOW_BYTES_PER_GROUP) {
        const odd_bits bits = SPREAD_GROUP(window);
        const std::size_t bytes = std::min<std::size_t>(ODD_IN_30, table_bytes - done);
        store_bits(table + done, bits, bytes);
        struck += struck_in_part(bits, bytes);
    }
    return struck;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The table bits of a window byte's low four bits, in the first byte of its
// 15, and of its high four, in the second, each with the multiples of 3 and 5
// in that byte: the two halves of SPREAD, 16 entries each, for pshufb.
constexpr std::array<std::uint8_t, 16> spread_nibbles(unsigned half) {
    std::array<std::uint8_t, 16> spread{};
    for (unsigned value = 0; value < 16; ++value) {
        spread[value] = static_cast<std::uint8_t>(SPREAD[value << (4 * half)] >> (8 * half));
    }
    return spread;
}
constexpr std::array<std::uint8_t, 16> LOW_SPREAD = spread_nibbles(0);
constexpr std::array<std::uint8_t, 16> HIGH_SPREAD = spread_nibbles(1);

[[gnu::target("avx2")]] inline __m256i nibble_table(const std::array<std::uint8_t, 16>& entries) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data()));
    return _mm256_broadcastsi128_si256(half);
}

// In each 128-bit lane, eight 15-bit values in 16-bit slots made into the 120
// bits of one group: pairs closed up in 32-bit slots, then pairs of those in
// 64-bit ones, then the two 60-bit halves joined.
[[gnu::target("avx2")]] inline __m256i close_up(__m256i slots) {
    // a | b << 16 less b << 15 is a | b << 15.
    const __m256i pairs =
        _mm256_sub_epi32(slots, _mm256_and_si256(_mm256_srli_epi32(slots, 1), _mm256_set1_epi32(-0x8000)));
    const __m256i low30 = _mm256_set1_epi64x(0x3FFF'FFFF);
    const __m256i quads =
        _mm256_or_si256(_mm256_and_si256(pairs, low30), _mm256_andnot_si256(low30, _mm256_srli_epi64(pairs, 2)));
    // The second half's low 4 bits go on top of the first; the rest down 4.
    const __m256i carried = _mm256_bsrli_epi128(_mm256_slli_epi64(quads, 60), 8);
    const __m256i halves = _mm256_blend_epi32(quads, _mm256_srli_epi64(quads, 4), 0b1100'1100);
    return _mm256_or_si256(halves, carried);
}

// Four groups (32 window bytes, 60 table bytes) at a time: each window byte's
// nibbles looked up 32 at once with pshufb, laid out a group to a lane, and
// closed up with shifts; about 30 vector instructions for what the table way
// does in 140. The struck bits are counted from the same nibbles, 32 lookups
// at a time as well. Each group is stored as 16 bytes, the last one being the
// next group's first, so the loop stops a byte short of the end and the rest
// goes the table way.
[[gnu::target("avx2,popcnt")]] [[gnu::flatten]] std::uint64_t expand_window_avx2(const std::uint8_t* window,
                                                                                 std::size_t table_bytes,
                                                                                 std::uint8_t* table) {
    constexpr std::array<std::uint8_t, 16> BITS_SET = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m256i low_spread = nibble_table(LOW_SPREAD);
    const __m256i high_spread = nibble_table(HIGH_SPREAD);
    const __m256i bits_set = nibble_table(BITS_SET);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i counted = _mm256_setzero_si256();
    constexpr std::size_t BLOCK = 4 * ODD_IN_30;
    std::size_t done = 0;
    for (; done + BLOCK < table_bytes; done += BLOCK, window += 4 * WINDOW_BYTES_PER_GROUP) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i set = _mm256_add_epi8(_mm256_shuffle_epi8(bits_set, low), _mm256_shuffle_epi8(bits_set, high));
        counted = _mm256_add_epi64(counted, _mm256_sad_epu8(set, _mm256_setzero_si256()));
        const __m256i low_bits = _mm256_shuffle_epi8(low_spread, low);
        const __m256i high_bits = _mm256_shuffle_epi8(high_spread, high);
        // Groups 0 and 2 in one register, 1 and 3 in the other.
        const __m256i even = close_up(_mm256_unpacklo_epi8(low_bits, high_bits));
        const __m256i odd = close_up(_mm256_unpackhi_epi8(low_bits, high_bits));
        std::uint8_t* out = table + done;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ODD_IN_30), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * ODD_IN_30), _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * ODD_IN_30), _mm256_extracti128_si256(odd, 1));
    }
    const std::uint64_t struck = static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 0)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 1)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 2)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 3)) +
                                 done / ODD_IN_30 * THREES_AND_FIVES_IN_GROUP;
    return struck + expand_with<spread_portably>(window, table_bytes - done, table + done);
}

[[gnu::target("bmi2,popcnt")]] inline odd_bits spread_with_pdep(const std::uint8_t* group) {
    std::uint64_t word;
    std::memcpy(&word, group, 8);
    constexpr std::uint64_t SPOTS = four_times(WHEEL_SPOTS);
    constexpr std::uint64_t FILL = four_times(THREES_AND_FIVES);
    return join(_pdep_u64(word & 0xFFFF'FFFF, SPOTS) | FILL, _pdep_u64(word >> 32, SPOTS) | FILL);
}

// pdep is one fast instruction; popcnt is there wherever bmi2 is.
[[gnu::target("bmi2,popcnt")]] [[gnu::flatten]] std::uint64_t expand_window_pdep(const std::uint8_t* window,
                                                                                 std::size_t table_bytes,
                                                                                 std::uint8_t* table) {
    return expand_with<spread_with_pdep>(window, table_bytes, table);
}

// pdep is one fast instruction on Intel processors and on AMD's from Zen 3
// (family 19h) on; before that AMD runs it in microcode, many times slower
// than the table.
bool fast_pdep() {
    if (!__builtin_cpu_supports("bmi2")) {
        return false;
    }
    if (__builtin_cpu_is("intel")) {
        return true;
    }
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const unsigned base_family = (eax >> 8) & 0xF;
    const unsigned family = base_family == 0xF ? base_family + ((eax >> 20) & 0xFF) : base_family;
    return family >= 0x19;
}
#endif

// Built with POPCNT too where the processor has it: without it x86-64 calls
// a library routine for each group's count.
SIEVE_X86_CLONES("popcnt", "default")
std::uint64_t expand_by_table(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table) {
    return expand_with<spread_portably>(window, table_bytes, table);
}

// AVX2 where there is one; else pdep where it is fast; else the table.
expander chosen_expander() {
    const expander with_avx2 = avx2_expander();
    const expander with_pdep = pdep_expander();
    return with_avx2 != nullptr ? with_avx2 : with_pdep != nullptr ? with_pdep : expand_window_portable;
}

}  // namespace

std::uint64_t expand_window_portable(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table) {
    return expand_by_table(window, table_bytes, table);
}

expander avx2_expander() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2") ? expand_window_avx2 : nullptr;
#else
    return nullptr;
#endif
}

expander pdep_expander() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool fast = fast_pdep();
    return fast ? expand_window_pdep : nullptr;
#else
    return nullptr;
#endif
}

std::uint64_t expand_window(const std::uint8_t* window, std::size_t table_bytes, std::uint8_t* table) {
    static const expander chosen = chosen_expander();
    return chosen(window, table_bytes, table);
}
