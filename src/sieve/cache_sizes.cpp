// Reading the data cache sizes from the C library or from sysfs.
// SPDX-License-Identifier: BSD-2-Clause
#include "cache_sizes.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The size of the level-`level` data (or unified) cache of CPU 0, as sysfs
// gives it ("32K", "1024K", "2M"); 0 when no such cache is described.
std::size_t sysfs_cache_size(int level) {
    for (int index = 0; index < 16; ++index) {
        char path[96];
        char text[32];
        const auto read_text = [&](const char* name) {
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/%s", index, name);
            std::FILE* file = std::fopen(path, "r");
            if (file == nullptr) {
                return false;
            }
            const bool read = std::fgets(text, sizeof text, file) != nullptr;
            std::fclose(file);
            return read;
        };
        if (!read_text("level")) {
            return 0;  // no more caches described
        }
        int found_level = 0;
        if (std::sscanf(text, "%d", &found_level) != 1 || found_level != level || !read_text("type") ||
            std::strncmp(text, "Instruction", 11) == 0 || !read_text("size")) {
            continue;
        }
        unsigned long size = 0;
        char unit = 0;
        if (std::sscanf(text, "%lu%c", &size, &unit) < 1) {
            continue;
        }
        if (unit == 'K') {
            return size << 10;
        }
        return unit == 'M' ? size << 20 : size;
    }
    return 0;
}

std::size_t sysconf_size(int name) {
    const long size = sysconf(name);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace

cache_sizes read_cache_sizes() {
    cache_sizes sizes{0, 0};
#if defined(_SC_LEVEL1_DCACHE_SIZE) && defined(_SC_LEVEL2_CACHE_SIZE)
    sizes = {sysconf_size(_SC_LEVEL1_DCACHE_SIZE), sysconf_size(_SC_LEVEL2_CACHE_SIZE)};
#endif
    if (sizes.level1_data == 0) {
        sizes.level1_data = sysfs_cache_size(1);
    }
    if (sizes.level2 == 0) {
        sizes.level2 = sysfs_cache_size(2);
    }
    return sizes;
}
