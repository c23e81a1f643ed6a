/*
 * Reports how many cores and how much memory the process may use, and estimates and prints memory
 * sizes. The budget collects the room left under four separate limits, each read afresh from
 * /proc, the cgroup files or getrlimit, and keeps the smallest. The helpers share one sentinel for
 * both "no limit" and "could not be read", so a missing source drops out of the comparison instead
 * of failing the call. No state is kept between calls.
 */
#include "resources.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <sched.h>
#include <sys/resource.h>

#include <tessel/vector.h>

namespace tessel_cli {

// Counts the CPUs in the affinity mask, so a process pinned to 4 of 16 gets 4; the fallback never
// yields 0.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? h : 1;
}

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// "Key:   123 kB" from /proc files.
std::uint64_t proc_kb(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::size_t klen = std::strlen(key);
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so a longer name that merely starts with the key
        // does not match.
        if (line.compare(0, klen, key) != 0 || line.size() <= klen || line[klen] != ':') continue;
        std::istringstream v(line.substr(klen + 1));
        std::uint64_t kb = 0;
        if (v >> kb) return kb * 1024;
    }
    return kUnlimited;
}

// The whole token must be a decimal number; "max", trailing characters or an unreadable file all
// give kUnlimited.
std::uint64_t file_number(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    if (!(in >> s) || s == "max") return kUnlimited;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    return end != s.c_str() && *end == '\0' ? v : kUnlimited;
}

// The room under this process's cgroup v2 memory limit, or kUnlimited.
std::uint64_t cgroup_room() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // The cgroup v2 entry reads "0::/path"; dropping three characters keeps the slash that
        // joins it to the mount point.
        if (line.rfind("0::", 0) != 0) continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        const std::uint64_t max = file_number(dir + "/memory.max");
        const std::uint64_t cur = file_number(dir + "/memory.current");
        if (max == kUnlimited || cur == kUnlimited) return kUnlimited;
        return max > cur ? max - cur : 0;
    }
    return kUnlimited;
}

std::uint64_t rlimit_room(int resource, const char* used_key) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kUnlimited;
    const std::uint64_t used = proc_kb("/proc/self/status", used_key);
    if (used == kUnlimited) return kUnlimited;
    // Usage can already exceed the soft limit, and the unsigned subtraction would then wrap to a
    // huge room.
    return r.rlim_cur > used ? r.rlim_cur - used : 0;
}

}  // namespace

MemoryBudget memory_budget() {
    MemoryBudget b;
    const struct {
        std::uint64_t bytes;
        const char* source;
    } limits[] = {
        {proc_kb("/proc/meminfo", "MemAvailable"), "available memory"},
        {cgroup_room(), "the control group's memory limit"},
        {rlimit_room(RLIMIT_AS, "VmSize"), "the address-space limit (ulimit -v)"},
        {rlimit_room(RLIMIT_DATA, "VmData"), "the data-size limit (ulimit -d)"},
    };
    for (const auto& l : limits) {
        if (l.bytes == kUnlimited) continue;
        // Zero room is a real limit and wins; on a tie the earlier source is kept.
        if (!b.known || l.bytes < b.bytes) {
            b.known = true;
            b.bytes = l.bytes;
            b.source = l.source;
        }
    }
    return b;
}

std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols) {
    // glibc's malloc: 8 bytes of header, 16-byte granules, 32 at least.
    std::uint64_t block = cols * sizeof(double) + 8;
    // For 10 columns, 88 bytes round up to 96; for one column, 16 is raised to 32 below.
    block = (block + 15) / 16 * 16;
    if (block < 32) block = 32;
    return rows * (sizeof(Ostrin::Algorithm::Math::CVec) + block);
}

std::string human_bytes(std::uint64_t bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    // Steps are decimal: 1536 prints as "1.5 kB", 12345678 as "12 MB".
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    char buf[32];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return buf;
}

}  // namespace tessel_cli
