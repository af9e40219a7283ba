// Instruction-set clones of a routine, picked at load time, on x86 only.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include "thread_sanitizer.h"

// ThreadSanitizer instruments the loader's picking routine, which runs before
// the sanitizer is set up, and the program dies at once: there, as elsewhere
// than x86, the portable build alone.
#ifdef SIEVE_THREAD_SANITIZER
#define SIEVE_NO_CLONES 1
#endif

// On x86 the routine is built once for each listed target and once portably,
// and the loader picks the best one the processor runs. Elsewhere there is no
// such choice to make.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(SIEVE_NO_CLONES)
#define SIEVE_X86_CLONES(...) [[gnu::target_clones(__VA_ARGS__)]]
#else
#define SIEVE_X86_CLONES(...)
#endif
