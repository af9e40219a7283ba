// The sieve's console messages.
#include "sieve_report.h"

#include "signed_text.h"

void report_progress(std::FILE* out, std::uint32_t count_before, std::uint32_t count_after) {
    // The first multiple strictly above count_before: 1,999 gives 2,000, but 2,000 gives 4,000, so
    // no multiple is printed twice.
    std::uint32_t next = count_before - count_before % PROGRESS_INTERVAL + PROGRESS_INTERVAL;
    // Near 2^32 `next` wraps to a small number; the second test then ends the loop.
    for (; next <= count_after && next > count_before; next += PROGRESS_INTERVAL) {
        std::fprintf(out, " %ld. prime number\r", as_signed(next));
        std::fflush(out);
    }
}

void report_summary(std::FILE* out, std::uint32_t prime_count, std::int64_t seconds) {
    std::fprintf(out, " %ld prime numbers found in %ld secs.\n\nShow prime numbers", as_signed(prime_count),
                 static_cast<long>(seconds));
}
