// Reading the process's CPU quota from its cgroup, v2 or v1, and the cgroups above it.
// SPDX-License-Identifier: BSD-2-Clause
#include "cpu_quota.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Lines of /proc/self/cgroup and mountinfo, and paths, are far shorter.
constexpr std::size_t LINE_BYTES = 4096;

// A quota of `quota` µs of CPU time each `period` µs.
struct cpu_limit {
    std::uint64_t quota;
    std::uint64_t period;
};

// Whether the comma-separated `list` holds `token`.
bool has_token(const char* list, const char* token) {
    const std::size_t length = std::strlen(token);
    for (const char* at = list; at != nullptr; at = std::strchr(at, ',')) {
        at += *at == ',' ? 1 : 0;
        if (std::strncmp(at, token, length) == 0 && (at[length] == ',' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

// The first line of `path` (its newline dropped) into `line`; false where it
// cannot be read.
bool first_line(const char* path, char* line, std::size_t size) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    const bool read = std::fgets(line, static_cast<int>(size), file) != nullptr;
    std::fclose(file);
    line[std::strcspn(line, "\n")] = '\0';
    return read;
}

// The system's file `path`, below `root`, open for reading; null where it
// cannot be.
std::FILE* open_below(const char* root, const char* path) {
    char name[PATH_MAX];
    std::snprintf(name, sizeof name, "%s%s", root, path);
    return std::fopen(name, "r");
}

// The cgroup that holds the CPU controller, from /proc/self/cgroup: the v1
// hierarchy whose controllers include cpu, else v2's ("0::path"). Its path
// within the hierarchy goes to `path`.
bool find_cgroup(const char* root, bool& v2, char* path, std::size_t size) {
    std::FILE* file = open_below(root, "/proc/self/cgroup");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    char line[LINE_BYTES];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        char* controllers = std::strchr(line, ':');
        char* place = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (place == nullptr) {
            continue;
        }
        *controllers++ = '\0';
        *place++ = '\0';
        const bool is_v1_cpu = has_token(controllers, "cpu");
        if (is_v1_cpu || (!found && std::strcmp(line, "0") == 0 && *controllers == '\0')) {
            v2 = !is_v1_cpu;
            std::snprintf(path, size, "%s", place);
            found = true;
            if (is_v1_cpu) {
                break;
            }
        }
    }
    std::fclose(file);
    return found;
}

// Undoes mountinfo's octal escapes (a space is "\040") in place.
void unescape(char* text) {
    char* to = text;
    for (const char* from = text; *from != '\0'; ++to) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' && from[3] >= '0' &&
            from[3] <= '7') {
            *to = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 4;
        } else {
            *to = *from++;
        }
    }
    *to = '\0';
}

// Where the hierarchy is mounted, from /proc/self/mountinfo: the part of it
// mounted (`mount_root`) and the folder (`mount_point`).
bool find_mount(const char* root, bool v2, char* mount_root, char* mount_point, std::size_t size) {
    std::FILE* file = open_below(root, "/proc/self/mountinfo");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    char line[LINE_BYTES];
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        // The fields: ID, parent, device, root, mount point, options, any
        // optional fields, "-", the file system's type, its source, its
        // options.
        char* fields[5] = {};
        char* rest = line;
        for (char*& field : fields) {
            field = strsep(&rest, " ");
        }
        char* separator = rest != nullptr ? std::strstr(rest, " - ") : nullptr;
        if (fields[4] == nullptr || separator == nullptr) {
            continue;
        }
        char* after = separator + 3;
        const char* type = strsep(&after, " ");
        strsep(&after, " ");  // the source
        const char* options = after != nullptr ? after : "";
        if (v2 ? std::strcmp(type, "cgroup2") == 0 : std::strcmp(type, "cgroup") == 0 && has_token(options, "cpu")) {
            unescape(fields[3]);
            unescape(fields[4]);
            std::snprintf(mount_root, size, "%s", fields[3]);
            std::snprintf(mount_point, size, "%s", fields[4]);
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// The limit set in the cgroup folder `folder`, if any.
bool read_limit(const char* folder, bool v2, cpu_limit& limit) {
    char name[PATH_MAX];
    char line[LINE_BYTES];
    unsigned long long quota = 0;
    unsigned long long period = 0;
    if (v2) {
        // "max 100000" where there is no limit.
        std::snprintf(name, sizeof name, "%s/cpu.max", folder);
        if (!first_line(name, line, sizeof line) || std::sscanf(line, "%llu %llu", &quota, &period) != 2) {
            return false;
        }
    } else {
        // -1 where there is no limit.
        long long signed_quota = -1;
        std::snprintf(name, sizeof name, "%s/cpu.cfs_quota_us", folder);
        if (!first_line(name, line, sizeof line) || std::sscanf(line, "%lld", &signed_quota) != 1 ||
            signed_quota <= 0) {
            return false;
        }
        quota = static_cast<unsigned long long>(signed_quota);
        std::snprintf(name, sizeof name, "%s/cpu.cfs_period_us", folder);
        if (!first_line(name, line, sizeof line) || std::sscanf(line, "%llu", &period) != 1) {
            return false;
        }
    }
    if (quota == 0 || period == 0) {
        return false;
    }
    limit = {quota, period};
    return true;
}

}  // namespace

unsigned quota_cpus(const char* root) {
    bool v2 = false;
    char place[PATH_MAX];
    char mount_root[PATH_MAX];
    char mount_point[PATH_MAX];
    if (!find_cgroup(root, v2, place, sizeof place) ||
        !find_mount(root, v2, mount_root, mount_point, sizeof mount_point)) {
        return 0;
    }
    // The cgroup's path below the part of the hierarchy mounted; a cgroup
    // outside that part cannot be seen.
    const std::size_t mounted = std::strcmp(mount_root, "/") == 0 ? 0 : std::strlen(mount_root);
    if (std::strncmp(place, mount_root, mounted) != 0 || (place[mounted] != '/' && place[mounted] != '\0')) {
        return 0;
    }
    char folder[PATH_MAX];
    const int made = std::snprintf(folder, sizeof folder, "%s%s%s", root, mount_point, place + mounted);
    if (made < 0 || std::cmp_greater_equal(made, sizeof folder)) {
        return 0;
    }
    const std::size_t top = std::strlen(root) + std::strlen(mount_point);
    // From the cgroup up to the hierarchy's top, the least limit.
    bool limited = false;
    cpu_limit least{};
    for (;;) {
        std::size_t length = std::strlen(folder);
        while (length > top && folder[length - 1] == '/') {
            folder[--length] = '\0';
        }
        cpu_limit limit{};
        if (read_limit(folder, v2, limit) && (!limited || limit.quota * least.period < least.quota * limit.period)) {
            least = limit;
            limited = true;
        }
        char* up = std::strrchr(folder + top, '/');
        if (up == nullptr) {
            break;
        }
        *up = '\0';
    }
    if (!limited) {
        return 0;
    }
    const std::uint64_t cpus = (least.quota + least.period - 1) / least.period;
    return cpus < UINT_MAX ? static_cast<unsigned>(cpus) : UINT_MAX;
}
