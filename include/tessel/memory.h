// The memory this process can still get, for a host that sizes a run before
// it allocates it.
//
// Where the system overcommits (Linux by default) an allocation far beyond
// the machine succeeds page by page, and touching it brings the kernel's
// out-of-memory killer, which ends the process without a word. So a host
// (and the library's own loaders) compares what a run needs with the room
// left and refuses up front. Two kinds of room are told apart:
//   resident       the system's available memory (MemAvailable) and the room
//                  under the control group's memory limit (cgroup v2
//                  memory.max less memory.current): taken by the pages a
//                  run touches;
//   address space  the room under the soft limits on the address space
//                  (RLIMIT_AS, ulimit -v, less VmSize) and on the data
//                  segment (RLIMIT_DATA, ulimit -d, less VmData): taken by
//                  every mapping, touched or not.
// Each figure is read afresh at every call from the text files Linux keeps
// under /proc and /sys/fs/cgroup. A limit that is unlimited, or whose file
// cannot be read (another system), says nothing. Nothing here ends the
// process or throws.
#ifndef TESSEL_MEMORY_H
#define TESSEL_MEMORY_H

#include <cstdint>

#include "tessel/export.h"

namespace Ostrin {
namespace Algorithm {

// Which limits memory_room reads.
enum class MemoryKind {
    kAll,           // resident and address space
    kResident,      // available memory, the control group
    kAddressSpace,  // ulimit -v, ulimit -d
};

// The room under the tightest limit of a kind.
struct MemoryRoom {
    bool known = false;       // false: no limit of the kind could be read
    std::uint64_t bytes = 0;  // the room left, 0 when a limit is already passed
    // The limit that decided, for a message: "available memory", "the
    // control group's memory limit", "the address-space limit (ulimit -v)"
    // or "the data-size limit (ulimit -d)"; "" when not known.
    const char* source = "";
};

// The smallest room left under the limits of `kind`, in bytes. On equal
// rooms the limit first in the list above decides.
TESSEL_API MemoryRoom memory_room(MemoryKind kind = MemoryKind::kAll);

// Bytes a rows x cols CMatrix takes on glibc's allocator: a CVec handle per
// row and one heap block per row (its doubles and the allocator's 8-byte
// header, rounded up to the 16-byte granule, 32 bytes at least). Saturates
// at 2^64 - 1 instead of wrapping, so an absurd request never looks small.
TESSEL_API std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols);

}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_MEMORY_H
