// Instruction-set clones of a routine, picked at load time, on x86 only.
#pragma once

// On x86 the routine is built once for each listed target and once portably,
// and the loader picks the best one the processor runs. Elsewhere there is no
// such choice to make: the portable build alone.
#if defined(__x86_64__) || defined(__i386__)
#define SIEVE_X86_CLONES(...) [[gnu::target_clones(__VA_ARGS__)]]
#else
#define SIEVE_X86_CLONES(...)
#endif
