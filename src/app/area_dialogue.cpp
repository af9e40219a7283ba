// The interactive half of the program.
// SPDX-License-Identifier: BSD-2-Clause
#include "area_dialogue.h"

#include <cstdint>

#include "number_text.h"
#include "prime_listing.h"
#include "signed_text.h"

namespace {

// Shows `prompt` and reads one bound, asking again after text that is not a
// number. False at the end of input, or when the output can no longer be
// written (its reader has gone): no one would see the prompt or the primes,
// and waiting at a terminal for an answer to them would never end.
bool ask_for_bound(std::FILE* in, std::FILE* out, const char* prompt, std::uint32_t& value) {
    for (;;) {
        std::fputs(prompt, out);
        if (std::fflush(out) != 0 || std::ferror(out) != 0) {
            return false;
        }
        switch (read_bound(in, value)) {
            case bound_reading::number:
                return true;
            case bound_reading::end_of_input:
                return false;
            case bound_reading::not_a_number:
                break;
        }
    }
}

}  // namespace

void run_area_dialogue(const sieve_bits& table, std::FILE* in, const console_stream& out, const listing_split& split) {
    std::uint32_t area_start = 0;
    std::uint32_t area_end = 1;
    while (area_start < area_end) {
        if (!ask_for_bound(in, out.stream, "\n\nStart of Area : ", area_start)) {
            return;
        }
        char end_prompt[64];
        std::snprintf(end_prompt, sizeof end_prompt, "End   of Area (exit = %ld): ", as_signed(area_start));
        if (!ask_for_bound(in, out.stream, end_prompt, area_end)) {
            return;
        }
        list_primes(table, area_start, area_end, out, split);
    }
}
