// The sizes of the processor's data caches, as the system describes them.
// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>

struct cache_sizes {
    std::size_t level1_data;  // bytes a core; 0 when the system does not say
    std::size_t level2;
};

// From sysconf where the C library knows, else from the kernel's description
// in sysfs, else 0.
cache_sizes read_cache_sizes();
