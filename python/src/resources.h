// What a call may allocate before it starts: the room this process has left
// and the run's own estimate, so that a run too large for the machine raises
// MemoryError with its figures up front instead of being killed by the
// kernel's OOM killer halfway, or aborting in a thread that could not get
// its thread-local data.
//
// Two kinds of room are told apart. Resident room (available memory, the
// control group's limit) is taken by the pages a run touches. Address space
// (ulimit -v, ulimit -d) is taken by every mapping, touched or not: a
// thread's whole stack and the malloc arena glibc gives it count there in
// full.
#ifndef TESSEL_PYTHON_RESOURCES_H
#define TESSEL_PYTHON_RESOURCES_H

#include <cstdint>
#include <string>

namespace tessel_python {

// The room left under one kind of limit: known false when nothing limits it.
struct Room {
    bool known = false;
    std::uint64_t bytes = 0;
    const char* source = "";  // e.g. "the address-space limit (ulimit -v)"
};

// The smallest resident room: available memory, the control group's limit.
Room resident_room();
// The smallest address-space room: ulimit -v, ulimit -d.
Room address_room();

// Bytes a CMatrix of rows x cols takes: each row's handle and its block as
// glibc's malloc rounds it (8 bytes of header, 16-byte granules, 32 at
// least).
std::uint64_t matrix_bytes(std::uint64_t rows, std::uint64_t cols);

// Address space a thread started for the run takes at most: its stack as
// pthreads reserves it and the malloc arena it may be given.
std::uint64_t thread_address_bytes();

// "4.8 GB", "120 kB", "12 bytes".
std::string human_bytes(std::uint64_t bytes);

// The run's need: `shared` bytes whatever the thread count, `per_thread`
// more resident bytes for each thread beyond the caller's.
struct Footprint {
    std::uint64_t shared = 0;
    std::uint64_t per_thread = 0;
};

// The threads, at most `wanted` (>= 1), that the run can have within both
// rooms; each thread beyond the caller's costs its footprint's per_thread
// resident bytes and thread_address_bytes() of address space. Raises
// MemoryError naming `what` and the figures when even the caller's thread
// alone does not fit. Called with the GIL held.
unsigned int threads_that_fit(const Footprint& need, unsigned int wanted, const char* what);

}  // namespace tessel_python

#endif  // TESSEL_PYTHON_RESOURCES_H
