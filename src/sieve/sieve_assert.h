// Checked invariants: on in the sanitizer, fuzz and debug builds, compiled out of the release build.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#ifdef SIEVE_CHECKS
#include <cstdio>
#include <cstdlib>

// A broken invariant is a fault in the program: say where, and stop at once.
[[noreturn]] inline void sieve_invariant_broken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}
#define SIEVE_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : sieve_invariant_broken(#condition, __FILE__, __LINE__))
#else
// Not evaluated; still compiled, so that it cannot go stale.
#define SIEVE_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
