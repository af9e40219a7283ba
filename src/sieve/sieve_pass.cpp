// The sieve pass the program runs.
#include "sieve_pass.h"

#include <ctime>

#include "sieve_report.h"
#include "window_sieve.h"

std::uint32_t run_sieve(sieve_bits& table, std::FILE* out) {
    const std::time_t start = std::time(nullptr);
    const std::uint32_t prime_count = window_sieve_fill(table, out);
    report_summary(out, prime_count, std::time(nullptr) - start);
    return prime_count;
}
