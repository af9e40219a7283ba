// Fuzzes the area dialogue: any input over a small table must end, and list only primes in order.
// SPDX-License-Identifier: BSD-2-Clause
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "area_dialogue.h"
#include "fast_sieve.h"
#include "fuzz_check.h"
#include "sieve_bits.h"
#include "trial_division.h"

namespace {

const std::string START = "\n\nStart of Area : ";
const std::string END = "End   of Area (exit = ";

// Checks the listing in text[at...] up to the next prompt: numbers each
// followed by a tab, primes below the limit, rising, none below the start.
void check_listing(const std::string& text, std::size_t& at, long start, std::uint32_t limit) {
    long long previous = -1;
    while (at < text.size() && text.compare(at, START.size(), START) != 0 && text.compare(at, END.size(), END) != 0) {
        const std::size_t tab = text.find('\t', at);
        fuzz_check(tab != std::string::npos && tab > at && tab - at <= 10, "a listed number without its tab");
        const std::string number = text.substr(at, tab - at);
        fuzz_check(number.find_first_not_of("0123456789") == std::string::npos, "a listed number is not decimal");
        const long long n = std::stoll(number);
        fuzz_check(is_prime_by_division(static_cast<std::uint64_t>(n)), "a listed number is not prime");
        fuzz_check(std::cmp_less(n, limit), "a listed number is not below the limit");
        fuzz_check(n > previous, "the listing does not rise");
        fuzz_check(start < 0 || n >= start, "a listed number is below the area's start");
        previous = n;
        at = tab + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose a limit below 5,000; the rest is typed.
    const std::uint32_t limit = (data[0] | static_cast<std::uint32_t>(data[1]) << 8) % 5'000;
    sieve_bits table = sieve_bits_create(limit);
    fuzz_check(table.bytes != nullptr, "no table");
    fast_sieve_fill(table);

    const std::string typed(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::FILE* in =
        typed.empty() ? std::fopen("/dev/null", "r") : fmemopen(const_cast<char*>(typed.data()), typed.size(), "r");
    char* output = nullptr;
    std::size_t output_size = 0;
    std::FILE* out = open_memstream(&output, &output_size);
    fuzz_check(in != nullptr && out != nullptr, "streams");
    run_area_dialogue(table, in, out);
    std::fclose(out);
    std::fclose(in);

    const std::string text(output, output_size);
    std::free(output);
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, START.size(), START) == 0) {
            at += START.size();
            continue;
        }
        fuzz_check(text.compare(at, END.size(), END) == 0, "output that is neither prompt nor listing");
        const std::size_t close = text.find("): ", at);
        fuzz_check(close != std::string::npos, "an end prompt without its close");
        const long start = std::stol(text.substr(at + END.size(), close - at - END.size()));
        at = close + 3;
        check_listing(text, at, start, limit);
    }
    sieve_bits_release(table);
    return 0;
}
