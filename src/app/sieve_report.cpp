// The sieve's console messages.
// SPDX-License-Identifier: BSD-2-Clause
#include "sieve_report.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "signed_text.h"

namespace {

// A signed 32-bit value: a sign and ten digits.
constexpr std::size_t MAX_DIGITS = 11;
constexpr std::string_view PROGRESS_TEXT = ". prime number\r";

// Writes `text` to `out` and flushes it: to the channel directly when the
// stream has nothing waiting (and no error), else through the stream. The
// stream's lock is not taken, as no other thread writes.
void write_flushed(const console_stream& out, const char* text, std::size_t length) {
    if (!hand_to_channel(out, text, length)) {
        fwrite_unlocked(text, 1, length, out.stream);
        fflush_unlocked(out.stream);
    }
}

}  // namespace

void report_progress(const console_stream& out, std::uint32_t count_before, std::uint32_t count_after) {
    std::uint32_t next = count_before - count_before % PROGRESS_INTERVAL + PROGRESS_INTERVAL;
    // A run can show tens of thousands of these lines, each its own write:
    // the text is put together by hand, as printf's reading of its format
    // would cost a good part of what the write itself does.
    std::array<char, 1 + MAX_DIGITS + PROGRESS_TEXT.size()> line{' '};
    for (; next <= count_after && next > count_before; next += PROGRESS_INTERVAL) {
        char* end = std::to_chars(line.data() + 1, line.data() + 1 + MAX_DIGITS, as_signed(next)).ptr;
        std::memcpy(end, PROGRESS_TEXT.data(), PROGRESS_TEXT.size());
        write_flushed(out, line.data(), static_cast<std::size_t>(end - line.data()) + PROGRESS_TEXT.size());
    }
}

void report_summary(std::FILE* out, std::uint32_t prime_count, std::int64_t seconds) {
    std::fprintf(out, " %ld prime numbers found in %ld secs.\n\nShow prime numbers", as_signed(prime_count),
                 static_cast<long>(seconds));
}

sieve_reporter console_reporter(const console_stream& out) {
    return {const_cast<console_stream*>(&out),
            [](void* context, std::uint32_t before, std::uint32_t after) {
                report_progress(*static_cast<const console_stream*>(context), before, after);
            },
            [](void* context, std::uint32_t prime_count, std::int64_t seconds) {
                report_summary(static_cast<const console_stream*>(context)->stream, prime_count, seconds);
            }};
}
