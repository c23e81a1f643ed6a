// Internal helpers shared by the library's sources: the contract exit and
// checked allocation. Not part of the public interface.
#ifndef TESSEL_SRC_FRAME_CONTRACT_H
#define TESSEL_SRC_FRAME_CONTRACT_H

#include <cstddef>
#include <cstdlib>
#include <new>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// A violated precondition ends the host process with status 1 and no
// message of the library's own: the caller passed operands whose sizes
// disagree, or storage could not be had where the library cannot report it.
[[noreturn]] inline void contract_exit() { std::exit(1); }

// new[] that returns null instead of throwing, so no exception can cross
// the library boundary. Counts are size_t: callers multiply in 64 bits.
template <typename T>
T* try_new_array(std::size_t count) {
    return new (std::nothrow) T[count];
}

// new[] where a failure is a contract violation.
template <typename T>
T* must_new_array(std::size_t count) {
    T* p = new (std::nothrow) T[count];
    if (p == nullptr) contract_exit();
    return p;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FRAME_CONTRACT_H
