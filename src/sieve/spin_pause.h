// A pause in a loop that waits for another thread, easing the core's load.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
