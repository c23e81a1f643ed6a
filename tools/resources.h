// What the machine can give a run: cores and memory. The memory figures are
// the library's (tessel/memory.h) and the byte text the well component's,
// so the tool, the Python module and the loaders read one set of limits.
#ifndef TESSEL_TOOLS_RESOURCES_H
#define TESSEL_TOOLS_RESOURCES_H

#include <cstdint>
#include <string>

#include <tessel/memory.h>
#include <tessel/well/text.h>

namespace tessel_cli {

// Cores this process may run on (its CPU affinity mask, else the hardware
// count); at least 1.
unsigned usable_cores();

// The memory a run may still allocate, in bytes: the smallest of every
// room memory_room reads. known is false when none of them could be read
// (then bytes is 0).
struct MemoryBudget {
    bool known = false;
    std::uint64_t bytes = 0;
    std::string source;  // which limit decided, for messages
};
MemoryBudget memory_budget();

using Ostrin::Algorithm::matrix_bytes;
using tessel::well::human_bytes;

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_RESOURCES_H
