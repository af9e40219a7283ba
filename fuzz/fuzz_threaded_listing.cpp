// Fuzzes the listing on threads against one thread's: any area, stretch, slot, block and thread count, the same bytes.
// SPDX-License-Identifier: BSD-2-Clause
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fast_sieve.h"
#include "fuzz_check.h"
#include "listing_text.h"
#include "listing_threads.h"
#include "prime_listing.h"
#include "sieve_bits.h"

namespace {

// Past the first carry of the high digits (2 * 10^8), and an area can run
// past the limit, where the listing stops.
constexpr std::uint32_t LIMIT = 268'435'459;
// An area is at most this many numbers, so that a run stays short.
constexpr std::uint32_t LONGEST_AREA = 1U << 20;

const sieve_bits& sieved_table() {
    static const sieve_bits table = [] {
        sieve_bits made = sieve_bits_create(LIMIT);
        fuzz_check(made.limit == LIMIT, "no room for the table");
        fast_sieve_fill(made);
        return made;
    }();
    return table;
}

// What `list` writes into a stream, as text.
template <typename LIST>
std::string written(LIST list) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    fuzz_check(out != nullptr, "open_memstream");
    list(out);
    std::fclose(out);
    std::string bytes(text, length);
    std::free(text);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The area's start; the split: threads, stretch, slot and block sizes;
    // then the area's end, as stretches past the start's and a few bits
    // either side of their edge, where the faults of the split would live,
    // or as any length.
    std::uint32_t start = 0;
    std::memcpy(&start, data, std::min<std::size_t>(size, 4));
    const auto byte_at = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
    start %= LIMIT + LONGEST_AREA;
    const listing_split split{
        .threads = 2 + byte_at(4) % 15,
        .stretch_bits = std::uint64_t{64} * (1 + byte_at(5) % 128),
        .slot_bytes = WORD_ROOM * (1 + byte_at(6) % 64),
        .least_bits = 1,
        .write_bytes = byte_at(7) % 2 == 0 ? 0 : 1 + byte_at(8) * 97,
    };
    std::uint64_t end = 0;
    if (byte_at(9) % 2 == 0) {
        const std::uint64_t first_bit = std::max<std::uint32_t>(start, 3) >> 1;
        const std::uint64_t edge_bit =
            first_bit - first_bit % split.stretch_bits + split.stretch_bits * (1 + byte_at(10) % 64);
        end = 2 * (edge_bit + byte_at(11) % 8 - 4) + byte_at(12) % 2;
    } else {
        end = start + (byte_at(10) | byte_at(11) << 8 | byte_at(12) << 16) % LONGEST_AREA;
    }
    const auto area_end = static_cast<std::uint32_t>(end);
    const sieve_bits& table = sieved_table();
    const std::string one =
        written([&](std::FILE* out) { list_primes(table, start, area_end, out, listing_split{.threads = 1}); });
    const std::string threaded = written([&](std::FILE* out) { list_primes(table, start, area_end, out, split); });
    fuzz_check(threaded == one, "the threads' bytes differ from one thread's");
    return 0;
}
