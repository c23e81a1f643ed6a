// The rooms and the estimate of resources.h, read from /proc, the control
// group's files and the resource limits of this process.
#include "resources.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <tessel/vector.h>

#include "host.h"

namespace tessel_python {

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// glibc reserves this much address space for the malloc arena of a thread
// that allocates (HEAP_MAX_SIZE on 64-bit targets).
constexpr std::uint64_t kArenaBytes = std::uint64_t{64} << 20;

// "Key:   123 kB" from /proc files, in bytes.
std::uint64_t proc_kb(const char* file, const char* key) {
    std::ifstream in(file);
    std::string line;
    const std::size_t klen = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, klen, key) != 0 || line.size() <= klen || line[klen] != ':') continue;
        std::istringstream v(line.substr(klen + 1));
        std::uint64_t kb = 0;
        if (v >> kb) return kb * 1024;
    }
    return kUnlimited;
}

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
    return r.rlim_cur > used ? r.rlim_cur - used : 0;
}

struct Limit {
    std::uint64_t bytes;
    const char* source;
};

Room smallest(const Limit* limits, std::size_t count) {
    Room room;
    for (std::size_t i = 0; i < count; ++i) {
        if (limits[i].bytes == kUnlimited) continue;
        if (!room.known || limits[i].bytes < room.bytes) {
            room.known = true;
            room.bytes = limits[i].bytes;
            room.source = limits[i].source;
        }
    }
    return room;
}

bool fits(const Room& room, std::uint64_t bytes) { return !room.known || bytes <= room.bytes; }

// a + b * k, saturating: estimates of absurd calls must not wrap around.
std::uint64_t add_times(std::uint64_t a, std::uint64_t b, std::uint64_t k) {
    if (k != 0 && b > (kUnlimited - a) / k) return kUnlimited;
    return a + b * k;
}

}  // namespace

Room resident_room() {
    const Limit limits[] = {
        {proc_kb("/proc/meminfo", "MemAvailable"), "available memory"},
        {cgroup_room(), "the control group's memory limit"},
    };
    return smallest(limits, 2);
}

Room address_room() {
    const Limit limits[] = {
        {rlimit_room(RLIMIT_AS, "VmSize"), "the address-space limit (ulimit -v)"},
        {rlimit_room(RLIMIT_DATA, "VmData"), "the data-size limit (ulimit -d)"},
    };
    return smallest(limits, 2);
}

std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols) {
    if (cols > (kUnlimited - 24) / sizeof(double)) return kUnlimited;
    std::uint64_t block = cols * sizeof(double) + 8;
    block = (block + 15) / 16 * 16;
    if (block < 32) block = 32;
    return add_times(0, sizeof(Ostrin::Algorithm::Math::CVec) + block, rows);
}

std::uint64_t thread_address_bytes() {
    std::size_t stack = std::size_t{8} << 20;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        std::size_t s = 0;
        if (pthread_attr_getstacksize(&attr, &s) == 0 && s > 0) stack = s;
        pthread_attr_destroy(&attr);
    }
    return stack + kArenaBytes;
}

std::string human_bytes(std::uint64_t bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1000 && u < 6) {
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

unsigned int threads_that_fit(const Footprint& need, unsigned int wanted, const char* what) {
    const Room resident = resident_room();
    const Room address = address_room();
    // Mapped and touched alike, the run's own data counts in both rooms;
    // a limit set on this process is named before the machine's memory.
    for (const Room* room : {&address, &resident})
        if (!fits(*room, need.shared))
            raise_memory(std::string(what) + " needs about " + human_bytes(need.shared) + ", but " +
                         room->source + " leaves about " + human_bytes(room->bytes));
    const std::uint64_t per_address = need.per_thread + thread_address_bytes();
    unsigned int threads = std::max(1u, wanted);
    while (threads > 1 && !(fits(resident, add_times(need.shared, need.per_thread, threads - 1)) &&
                            fits(address, add_times(need.shared, per_address, threads - 1))))
        --threads;
    return threads;
}

}  // namespace tessel_python
