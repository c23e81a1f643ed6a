// The memory a call may still take, read before a large allocation. Not
// part of the public interface.
//
// Where the system overcommits (Linux by default), allocating a matrix of
// a million rows succeeds row by row whatever the machine holds, and
// filling it with NaN then brings the kernel's out-of-memory killer, which
// ends the host without a word. So the loaders that size a matrix from a
// file compare the bytes it needs with the room left, and refuse with 1023
// up front. The room is the smallest of the available memory, the room
// under the control group's limit and under the address-space and data
// limits; each is read from the text files the system keeps under /proc
// (and /sys/fs/cgroup), with the standard library only. Where none can be
// read (another system) nothing is refused here, and an allocation that
// fails is reported as it always was.
#ifndef TESSEL_SRC_FRAME_MEMORY_H
#define TESSEL_SRC_FRAME_MEMORY_H

#include <cstdint>
#include <string>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// Where the figures are read; tests point them at files of their own.
struct MemorySources {
    std::string meminfo = "/proc/meminfo";       // MemAvailable
    std::string limits = "/proc/self/limits";    // Max address space, Max data size
    std::string status = "/proc/self/status";    // VmSize, VmData
    std::string cgroup = "/proc/self/cgroup";    // the v2 group's path
    std::string cgroup_root = "/sys/fs/cgroup";  // memory.max, memory.current
};
MemorySources& memory_sources();

// No limit could be read.
constexpr std::uint64_t kUnknownRoom = ~std::uint64_t(0);

// The bytes the process may still allocate (see above), or kUnknownRoom.
std::uint64_t memory_room();

// Bytes a rows x cols CMatrix takes: a CVec handle per row and one heap
// block per row (its doubles and the allocator's header, rounded up to the
// allocator's 16-byte granule). Saturates instead of wrapping.
std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols);

// Requests below this are never checked: reading the figures costs more
// than such an allocation, and a failure of one is caught as it happens.
constexpr std::uint64_t kCheckedBytes = std::uint64_t(64) << 20;

// False when a rows x cols matrix is known not to fit in memory_room().
bool matrix_fits(std::uint64_t rows, std::uint64_t cols);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FRAME_MEMORY_H
