// Expanding segments into the table with AVX2, on x86-64 processors that have it.
// SPDX-License-Identifier: BSD-2-Clause
#include "table_expand_x86.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "expand_bits.h"

namespace {

using namespace expand_bits;

// The table bits of a wheel byte's low four bits, in the first byte of its
// 15, and of its high four, in the second, each with the multiples of 3 and 5
// in that byte: the two halves of EXPANDED, 16 entries each, for pshufb.
constexpr std::array<std::uint8_t, 16> expanded_nibbles(unsigned half) {
    std::array<std::uint8_t, 16> expanded{};
    for (unsigned value = 0; value < 16; ++value) {
        expanded[value] = static_cast<std::uint8_t>(EXPANDED[value << (4 * half)] >> (8 * half));
    }
    return expanded;
}
constexpr std::array<std::uint8_t, 16> LOW_EXPANDED = expanded_nibbles(0);
constexpr std::array<std::uint8_t, 16> HIGH_EXPANDED = expanded_nibbles(1);

[[gnu::target("avx2")]] inline __m256i nibble_lookup(const std::array<std::uint8_t, 16>& entries) {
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

// Four groups (32 wheel bytes, 60 table bytes) at a time: each wheel byte's
// nibbles looked up 32 at once with pshufb, laid out a group to a lane, and
// closed up with shifts; about 30 vector instructions for what the lookup way
// does in 140. The struck bits are counted from the same nibbles, 32 lookups
// at a time as well. Each group is stored as 16 bytes, the last one being the
// next group's first, so the loop stops a byte short of the end and the rest
// goes the lookup way.
[[gnu::target("avx2,popcnt")]] [[gnu::flatten]] std::uint64_t expand_segment_avx2(const std::uint8_t* wheel,
                                                                                  std::size_t table_bytes,
                                                                                  std::uint8_t* table) {
    constexpr std::array<std::uint8_t, 16> BITS_SET = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m256i low_expanded = nibble_lookup(LOW_EXPANDED);
    const __m256i high_expanded = nibble_lookup(HIGH_EXPANDED);
    const __m256i bits_set = nibble_lookup(BITS_SET);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i counted = _mm256_setzero_si256();
    constexpr std::size_t FOUR_GROUPS = 4 * TABLE_BYTES_PER_GROUP;
    std::size_t done = 0;
    for (; done + FOUR_GROUPS < table_bytes; done += FOUR_GROUPS, wheel += 4 * WHEEL_BYTES_PER_GROUP) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wheel));
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i set = _mm256_add_epi8(_mm256_shuffle_epi8(bits_set, low), _mm256_shuffle_epi8(bits_set, high));
        counted = _mm256_add_epi64(counted, _mm256_sad_epu8(set, _mm256_setzero_si256()));
        const __m256i low_bits = _mm256_shuffle_epi8(low_expanded, low);
        const __m256i high_bits = _mm256_shuffle_epi8(high_expanded, high);
        // Groups 0 and 2 in one register, 1 and 3 in the other.
        const __m256i even = close_up(_mm256_unpacklo_epi8(low_bits, high_bits));
        const __m256i odd = close_up(_mm256_unpackhi_epi8(low_bits, high_bits));
        std::uint8_t* out = table + done;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + TABLE_BYTES_PER_GROUP), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * TABLE_BYTES_PER_GROUP),
                         _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * TABLE_BYTES_PER_GROUP), _mm256_extracti128_si256(odd, 1));
    }
    const std::uint64_t struck = static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 0)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 1)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 2)) +
                                 static_cast<std::uint64_t>(_mm256_extract_epi64(counted, 3)) +
                                 done / TABLE_BYTES_PER_GROUP * THREES_AND_FIVES_IN_GROUP;
    return struck + expand_by_lookup(wheel, table_bytes - done, table + done);
}

}  // namespace

expander avx2_expander() { return __builtin_cpu_supports("avx2") ? expand_segment_avx2 : nullptr; }

#else

expander avx2_expander() { return nullptr; }

#endif
