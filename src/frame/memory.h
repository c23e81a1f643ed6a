// Where the public memory room (tessel/memory.h) is read, and the check the
// loaders that size a matrix from a file make before they allocate it: a
// matrix known not to fit is refused with 1023 up front, where filling it
// would bring the out-of-memory killer. Not part of the public interface.
#ifndef TESSEL_SRC_FRAME_MEMORY_H
#define TESSEL_SRC_FRAME_MEMORY_H

#include <cstdint>
#include <string>

#include "tessel/memory.h"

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

// Requests below this are never checked: reading the figures costs more
// than such an allocation, and a failure of one is caught as it happens.
constexpr std::uint64_t kCheckedBytes = std::uint64_t(64) << 20;

// False when a rows x cols matrix is known not to fit in memory_room().
bool matrix_fits(std::uint64_t rows, std::uint64_t cols);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FRAME_MEMORY_H
