// Expanding segments into the table: the portable way, and the choice among the ways the processor has.
// SPDX-License-Identifier: BSD-2-Clause
#include "table_expand.h"

#include "expand_bits.h"
#include "table_expand_x86.h"
#include "x86_clones.h"

namespace {

// Built with POPCNT too where the processor has it: without it x86-64 calls
// a library routine for each group's count. A multiversioned function must
// be defined before its first use, for clang.
SIEVE_X86_CLONES("popcnt", "default")
std::uint64_t expand_with_lookup(const std::uint8_t* wheel, std::size_t table_bytes, std::uint8_t* table) {
    return expand_bits::expand_by_lookup(wheel, table_bytes, table);
}

// A routine with clones cannot have its address taken on 32-bit x86: this
// one's is.
std::uint64_t expand_segment_portable(const std::uint8_t* wheel, std::size_t table_bytes, std::uint8_t* table) {
    return expand_with_lookup(wheel, table_bytes, table);
}

}  // namespace

expander_list usable_expanders() {
    expander_list list{{expand_segment_portable, nullptr}, 1};
    if (const expander avx2 = avx2_expander(); avx2 != nullptr) {
        list.ways[list.count++] = avx2;
    }
    return list;
}

std::uint64_t expand_segment(const std::uint8_t* wheel, std::size_t table_bytes, std::uint8_t* table) {
    // Chosen once: the processor does not change under a running program.
    static const expander chosen = [] {
        const expander_list list = usable_expanders();
        return list.ways[list.count - 1];
    }();
    return chosen(wheel, table_bytes, table);
}
