// A thread's handle on a training set that several threads read at once.
//
// The kernel sums of patterns/kernel.h write their test block into the
// set's `lanes` scratch, so two threads cannot pass the same TrainingSet.
// A BorrowedSet shares the rows of another set and owns only a scratch of
// its own (n * kLanes doubles); the rows stay the lender's, who must keep
// them alive and unchanged while any borrower uses them.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_PATTERNS_BORROWED_SET_H
#define TESSEL_SRC_PATTERNS_BORROWED_SET_H

#include "frame/contract.h"
#include "patterns/kernel.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace kernel {

class BorrowedSet {
public:
    BorrowedSet() = default;
    explicit BorrowedSet(const TrainingSet& shared) { borrow(shared); }
    BorrowedSet(const BorrowedSet&) = delete;
    BorrowedSet& operator=(const BorrowedSet&) = delete;
    // The rows belong to the lender.
    ~BorrowedSet() { static_cast<void>(set_.data.release()); }

    // Shares the rows of `shared`, with a scratch of this handle's own;
    // false (and nothing borrowed) when the scratch cannot be allocated.
    bool borrow(const TrainingSet& shared) {
        static_cast<void>(set_.data.release());
        const std::size_t n = shared.n;
        const std::size_t need = n > 0 ? n * kLanes : 1;
        if (!set_.lanes || need > capacity_) {
            set_.lanes.reset(detail::try_new_array<double>(need));
            capacity_ = set_.lanes ? need : 0;
            if (!set_.lanes) return false;
        }
        set_.data.reset(shared.data.get());
        set_.m = shared.m;
        set_.n = shared.n;
        set_.stride = shared.stride;
        set_.max_prefix = shared.max_prefix;
        set_.zero_skip = shared.zero_skip;
        return true;
    }

    bool ok() const { return set_.lanes != nullptr; }
    TrainingSet& set() { return set_; }

private:
    TrainingSet set_;
    std::size_t capacity_ = 0;
};

}  // namespace kernel
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_BORROWED_SET_H
