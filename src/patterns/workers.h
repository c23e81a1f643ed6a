// The worker launcher behind every multi-threaded run of the pattern layer
// (the GRNN's test rows, the width search's folds, the trend model).
//
// launch_workers(extra, worker, caller) starts up to `extra` threads, each
// running worker(), then runs caller(started) on the caller's thread, with
// `started` the number of threads that did start, and returns once every
// thread has finished. A thread that cannot be had is not an error: the
// run goes on with fewer, which changes its time only, never its results.
// Before each thread the launcher asks for the address space the thread
// will map (its stack and thread-local data): under an address-space limit
// the thread creation itself can succeed and the new thread then fail to
// get its thread-local storage, which the C runtime answers by ending the
// process. Asking first keeps that from happening.
//
// worker and caller must not throw; every exception of the launcher's own
// (std::system_error, std::bad_alloc) is caught inside.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_PATTERNS_WORKERS_H
#define TESSEL_SRC_PATTERNS_WORKERS_H

#include <cstddef>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// Address space a thread needs beyond what the caller already holds: the
// default stack of glibc and of most hosts (8 MiB) and as much again for
// thread-local storage, guard pages and the allocator's per-thread arena
// bookkeeping. A probe of this size that fails means a thread could not
// run safely now.
constexpr std::size_t kThreadReserve = std::size_t{16} << 20;

// True when kThreadReserve bytes can be had at this moment.
inline bool thread_room() {
    const std::unique_ptr<char[]> probe(try_new_array<char>(kThreadReserve));
    return probe != nullptr;
}

template <class Worker, class Caller>
unsigned int launch_workers(unsigned int extra, Worker&& worker, Caller&& caller) {
    std::vector<std::thread> threads;
    try {
        threads.reserve(extra);
    } catch (const std::bad_alloc&) {
        extra = 0;
    }
    for (unsigned int w = 0; w < extra; ++w) {
        if (!thread_room()) break;
        try {
            threads.emplace_back([&worker] { worker(); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    const unsigned int started = static_cast<unsigned int>(threads.size());
    caller(started);
    for (std::thread& t : threads) t.join();
    return started;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_WORKERS_H
