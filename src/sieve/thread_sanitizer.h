// Whether the build runs under ThreadSanitizer, which some of the code must make room for.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// GCC says so with __SANITIZE_THREAD__, clang with __has_feature.
#ifdef __SANITIZE_THREAD__
#define SIEVE_THREAD_SANITIZER 1
#endif
#ifdef __has_feature
#if __has_feature(thread_sanitizer)
#define SIEVE_THREAD_SANITIZER 1
#endif
#endif
