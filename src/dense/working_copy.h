// Reading a source whose storage the target's Resize would release.
// Internal helpers, not part of the public interface.
//
// A function that fills a target resizes it before it reads its sources,
// and Resize releases the target's rows. When a source is the target
// itself, or a shallow copy that shares the target's row array (repmat's
// by-value matrix is always such a copy when the caller passes the target),
// the function must read a deep copy taken before the resize, so that the
// result is what two separate matrices would give.
#ifndef TESSEL_SRC_DENSE_WORKING_COPY_H
#define TESSEL_SRC_DENSE_WORKING_COPY_H

#include "dense/owned.h"
#include "tessel/matrix.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// True when resizing target would release storage that src reads: the two
// are one object, or two handles on one row array.
inline bool shares_storage(const Math::CMatrix& src, const Math::CMatrix& target) {
    return &src == &target || (src.rows != nullptr && src.rows == target.rows);
}

// The matrix a function reads: the caller's own, or a deep copy of it when
// the target shares its storage. The copy is owned here, so every exit path
// of the caller releases it.
class WorkingSource {
public:
    WorkingSource(const Math::CMatrix& src, const Math::CMatrix& target) : src_(&src) {
        if (shares_storage(src, target)) {
            copy_.CopyFrom(src);
            src_ = &copy_;
        }
    }
    WorkingSource(const WorkingSource&) = delete;
    WorkingSource& operator=(const WorkingSource&) = delete;

    // False when the deep copy could not be allocated.
    bool ok() const { return src_ != &copy_ || copy_.ok(); }
    const Math::CMatrix& get() const { return *src_; }

private:
    OwnedMatrix copy_;
    const Math::CMatrix* src_;
};

// Leaves target as a failed Resize leaves it (no rows, error code 1023),
// for the paths where a working copy could not be had; returns 1023.
inline int fail_out_of_memory(Math::CMatrix& target) {
    target.zap();
    target.error_code = kOutOfMemory;
    return kOutOfMemory;
}

// Resizes target and tells whether it got its storage. After a failure the
// target has no rows and error code 1023, and the caller must not write.
inline bool resize_target(Math::CMatrix& target, unsigned int m, unsigned int n) {
    target.Resize(m, n);
    return target.error_code == 0;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_DENSE_WORKING_COPY_H
