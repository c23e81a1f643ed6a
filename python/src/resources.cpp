// The threads a run can have within the rooms of resources.h.
#include "resources.h"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "host.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::MemoryKind;
using Ostrin::Algorithm::MemoryRoom;
using tessel::well::add_bytes;
using tessel::well::times_bytes;

// glibc reserves this much address space for the malloc arena of a thread
// that allocates (HEAP_MAX_SIZE on 64-bit targets).
constexpr std::uint64_t kArenaBytes = std::uint64_t{64} << 20;

bool fits(const MemoryRoom& room, std::uint64_t bytes) {
    return !room.known || bytes <= room.bytes;
}

}  // namespace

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

unsigned int threads_that_fit(const Footprint& need, unsigned int wanted, const char* what) {
    const MemoryRoom resident = Ostrin::Algorithm::memory_room(MemoryKind::kResident);
    const MemoryRoom address = Ostrin::Algorithm::memory_room(MemoryKind::kAddressSpace);
    // Mapped and touched alike, the run's own data counts in both rooms;
    // a limit set on this process is named before the machine's memory.
    for (const MemoryRoom* room : {&address, &resident})
        if (!fits(*room, need.shared))
            raise_memory(std::string(what) + " needs about " + human_bytes(need.shared) + ", but " +
                         room->source + " leaves about " + human_bytes(room->bytes));
    const std::uint64_t per_address = add_bytes(need.per_thread, thread_address_bytes());
    unsigned int threads = std::max(1u, wanted);
    auto with = [&](std::uint64_t per, unsigned int k) {
        return add_bytes(need.shared, times_bytes(per, k - 1));
    };
    while (threads > 1 && !(fits(resident, with(need.per_thread, threads)) &&
                            fits(address, with(per_address, threads))))
        --threads;
    return threads;
}

}  // namespace tessel_python
