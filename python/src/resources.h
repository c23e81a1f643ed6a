// What a call may allocate before it starts: the room this process has left
// (the library's memory_room, tessel/memory.h) against the run's own
// estimate, so that a run too large for the machine raises MemoryError
// with its figures up front instead of being killed by the kernel's OOM
// killer halfway, or aborting in a thread that could not get its
// thread-local data.
//
// Resident room (available memory, the control group's limit) is taken by
// the pages a run touches; address space (ulimit -v, ulimit -d) by every
// mapping, touched or not: a thread's whole stack and the malloc arena
// glibc gives it count there in full.
#ifndef TESSEL_PYTHON_RESOURCES_H
#define TESSEL_PYTHON_RESOURCES_H

#include <cstdint>

#include <tessel/memory.h>
#include <tessel/well/footprint.h>
#include <tessel/well/text.h>

namespace tessel_python {

using Ostrin::Algorithm::matrix_bytes;
using tessel::well::Footprint;
using tessel::well::human_bytes;

// Address space a thread started for the run takes at most: its stack as
// pthreads reserves it and the malloc arena it may be given.
std::uint64_t thread_address_bytes();

// The threads, at most `wanted` (>= 1), that the run can have within both
// rooms; each thread beyond the caller's costs its footprint's per_thread
// resident bytes and thread_address_bytes() of address space. Raises
// MemoryError naming `what` and the figures when even the caller's thread
// alone does not fit. Called with the GIL held.
unsigned int threads_that_fit(const Footprint& need, unsigned int wanted, const char* what);

}  // namespace tessel_python

#endif  // TESSEL_PYTHON_RESOURCES_H
