// The fast pass: a segmented sieve in wheel bytes of 30 numbers, over cache-sized segments and windows, on every core.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass_plan.h"
#include "sieve_bits.h"
#include "sieve_reporter.h"

// Takes a table that is all clear, as sieve_bits_create makes it, and leaves
// it exactly as plain_sieve_fill does (every odd composite below the limit
// struck, nothing else), and reports the primes found as it finds them, on
// the calling thread: the same counts as plain_sieve_fill reaches, in the
// same order, if not each of them. Returns the number of primes below the
// limit.
// The tuning must be valid. Not reentrant: a pass works in memory of its own
// that the program was loaded with (see `pass_memory`), so one pass runs at
// a time in a process (checked under SIEVE_CHECKS).
std::uint32_t fast_sieve_fill(sieve_bits& table, const sieve_reporter& reporter = {}, const sieve_tuning& tuning = {});
