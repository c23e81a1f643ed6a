// Cores from the affinity mask; memory from the library's room.
#include "resources.h"

#include <thread>

#include <sched.h>

namespace tessel_cli {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's CPU mask is larger than a cpu_set_t (1024 CPUs); such a
    // machine falls through to the hardware count, which the standard allows to be 0.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? h : 1;
}

MemoryBudget memory_budget() {
    const Ostrin::Algorithm::MemoryRoom room = Ostrin::Algorithm::memory_room();
    MemoryBudget b;
    b.known = room.known;
    b.bytes = room.bytes;
    b.source = room.source;
    return b;
}

}  // namespace tessel_cli
