// What the machine can give a run: cores and memory.
#ifndef TESSEL_TOOLS_RESOURCES_H
#define TESSEL_TOOLS_RESOURCES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessel_cli {

// Cores this process may run on (its CPU affinity mask, else the hardware
// count); at least 1.
unsigned usable_cores();

// The memory a run may still allocate, in bytes: the smallest of the
// system's available memory, the room left under the control group's limit
// and the room left under the process's address-space and data limits.
// known is false when none of them could be read (then bytes is 0).
struct MemoryBudget {
    bool known = false;
    std::uint64_t bytes = 0;
    std::string source;  // which limit decided, for messages
};
MemoryBudget memory_budget();

// Bytes a CMatrix of rows x cols holds on this allocator: a row handle and
// one heap block per row.
std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols);

// "1.5 GB", "320 MB", "12 kB" (powers of 1000, as free(1) -h does not).
std::string human_bytes(std::uint64_t bytes);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_RESOURCES_H
