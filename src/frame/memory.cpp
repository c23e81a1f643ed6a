// The room left for allocations, from the system's text files
// (tessel/memory.h), and the loaders' check (frame/memory.h).
#include "frame/memory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

namespace {

// A figure that could not be read, or a limit that is unlimited.
constexpr std::uint64_t kUnknownRoom = ~std::uint64_t(0);

// "Key:   123 kB" of /proc/meminfo and /proc/self/status, in bytes.
std::uint64_t kb_field(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon right after the key keeps a longer field name that merely starts with the key
        // from matching.
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
            line[key.size()] != ':')
            continue;
        std::istringstream v(line.substr(key.size() + 1));
        std::uint64_t kb = 0;
        // The figure is in kB, so "MemAvailable:   123 kB" gives 123 * 1024 = 125952. A file that
        // cannot be opened yields no lines and ends at kUnknownRoom.
        if (v >> kb) return kb * 1024;
    }
    return kUnknownRoom;
}

// The soft limit of a /proc/self/limits line ("Max address space
// unlimited unlimited bytes"), in bytes; kUnknownRoom when unlimited.
std::uint64_t soft_limit(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size(), name) != 0) continue;
        // The first word after the name is the soft limit; the hard limit and the unit behind it
        // are not read.
        std::istringstream v(line.substr(name.size()));
        std::string soft;
        if (!(v >> soft) || soft == "unlimited") return kUnknownRoom;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(soft.c_str(), &end, 10);
        // Text with trailing characters counts as unknown. A value too large for strtoull
        // saturates to all ones, which is kUnknownRoom as well.
        return (end != soft.c_str() && *end == '\0') ? value : kUnknownRoom;
    }
    return kUnknownRoom;
}

// Reads a file holding a single figure, as the cgroup files do; "max" there means no limit, and a
// missing file is unknown too.
std::uint64_t number_file(const std::string& file) {
    std::ifstream in(file);
    std::string s;
    if (!(in >> s) || s == "max") return kUnknownRoom;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(s.c_str(), &end, 10);
    return (end != s.c_str() && *end == '\0') ? value : kUnknownRoom;
}

std::uint64_t room_under(std::uint64_t limit, std::uint64_t used) {
    if (limit == kUnknownRoom || used == kUnknownRoom) return kUnknownRoom;
    // Usage may exceed the limit; the unsigned difference would then wrap to a huge room, so it is
    // cut to 0.
    return limit > used ? limit - used : 0;
}

// The room under the cgroup v2 memory limit of this process's group.
std::uint64_t cgroup_room(const MemorySources& src) {
    std::ifstream in(src.cgroup);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        // Dropping the three characters of "0::" keeps the path's leading slash, which joins it to
        // the root.
        const std::string dir = src.cgroup_root + line.substr(3);
        return room_under(number_file(dir + "/memory.max"), number_file(dir + "/memory.current"));
    }
    return kUnknownRoom;
}

}  // namespace

// Hands out the one shared object by reference, so a changed path takes effect at the next
// memory_room call.
MemorySources& memory_sources() {
    static MemorySources sources;
    return sources;
}

bool matrix_fits(std::uint64_t rows, std::uint64_t cols) {
    const std::uint64_t need = matrix_bytes(rows, cols);
    if (need < kCheckedBytes) return true;
    const MemoryRoom room = memory_room();
    // A size too large to count comes back from matrix_bytes as the largest value, so it is
    // refused whenever some room is known.
    return !room.known || need <= room.bytes;
}

}  // namespace detail

MemoryRoom memory_room(MemoryKind kind) {
    const detail::MemorySources& src = detail::memory_sources();
    MemoryRoom room;
    try {
        // Each kind switches off only the other's limits, so a value that is neither of these two
        // consults all four.
        const bool resident = kind != MemoryKind::kAddressSpace;
        const bool address = kind != MemoryKind::kResident;
        const struct {
            bool wanted;
            std::uint64_t (*read)(const detail::MemorySources&);
            const char* source;
        } limits[] = {
            {resident,
             [](const detail::MemorySources& s) {
                 return detail::kb_field(s.meminfo, "MemAvailable");
             },
             "available memory"},
            {resident, [](const detail::MemorySources& s) { return detail::cgroup_room(s); },
             "the control group's memory limit"},
            {address,
             [](const detail::MemorySources& s) {
                 return detail::room_under(detail::soft_limit(s.limits, "Max address space"),
                                           detail::kb_field(s.status, "VmSize"));
             },
             "the address-space limit (ulimit -v)"},
            {address,
             [](const detail::MemorySources& s) {
                 return detail::room_under(detail::soft_limit(s.limits, "Max data size"),
                                           detail::kb_field(s.status, "VmData"));
             },
             "the data-size limit (ulimit -d)"},
        };
        for (const auto& l : limits) {
            if (!l.wanted) continue;
            const std::uint64_t bytes = l.read(src);
            if (bytes == detail::kUnknownRoom) continue;
            // The tightest limit wins and names the source; on a tie the earlier table entry
            // stays.
            if (!room.known || bytes < room.bytes) {
                room.known = true;
                room.bytes = bytes;
                room.source = l.source;
            }
        }
    } catch (...) {
        // The figures could not even be read (no memory for a line):
        // nothing is known, and the allocation will tell.
        return MemoryRoom{};
    }
    return room;
}

std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols) {
    const std::uint64_t most = detail::kUnknownRoom / 2;
    // Capping the row at half the 64-bit range leaves space for the additions below without
    // overflow.
    if (cols > most / sizeof(double)) return detail::kUnknownRoom;
    // Eight bytes are added to the elements and the sum is rounded up to a multiple of 16: 4
    // columns give 32 + 8 = 40, hence 48. One column gives 16, which the minimum raises to 32.
    std::uint64_t block = (cols * sizeof(double) + 8 + 15) / 16 * 16;
    if (block < 32) block = 32;
    // Each row also costs its CVec object, besides the block of elements.
    const std::uint64_t per_row = block + sizeof(Math::CVec);
    return rows > most / per_row ? detail::kUnknownRoom : rows * per_row;
}

}  // namespace Algorithm
}  // namespace Ostrin
