// Owning holders for the working matrices and vectors of a library call.
// Not part of the public interface.
//
// CMatrix and CVec are handles that never release their storage by
// themselves; a function that needs scratch storage holds it in one of
// these, so every return path (early refusals, out-of-memory exits) releases
// it exactly once. The holders are the objects themselves, so they pass
// wherever a CMatrix& or CVec& is expected.
#ifndef TESSEL_SRC_DENSE_OWNED_H
#define TESSEL_SRC_DENSE_OWNED_H

#include "tessel/matrix.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// A working matrix released when it goes out of scope.
class OwnedMatrix : public Math::CMatrix {
public:
    OwnedMatrix() = default;
    // m x n zeros; on allocation failure empty with error code 1023, as the
    // sizing constructor leaves it.
    OwnedMatrix(unsigned int m, unsigned int n) : Math::CMatrix(m, n) {}
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix() { zap(); }

    // True when the last sizing call got its storage.
    bool ok() const { return error_code == 0; }

    // Hands the rows over to dst, which releases its own first: dst takes
    // the rows, shape and count, and error code 0; its name and callback
    // stay. This matrix is left without rows, so nothing is released twice.
    void give_to(Math::CMatrix& dst) {
        if (&dst == this) return;
        dst.zap();
        dst.rows = rows;
        dst.m = m;
        dst.n = n;
        dst.count = count;
        dst.error_code = 0;
        rows = nullptr;
        m = n = count = 0;
    }
};

// A working vector released when it goes out of scope.
class OwnedVec : public Math::CVec {
public:
    OwnedVec() = default;
    // n zeros; on allocation failure no storage with error code 1023.
    explicit OwnedVec(unsigned int n) : Math::CVec(n) {}
    // Takes an operator's result over, as CVec's own constructor does.
    OwnedVec(Math::CTempVec&& t) noexcept : Math::CVec(static_cast<Math::CTempVec&&>(t)) {}
    OwnedVec(const OwnedVec&) = delete;
    OwnedVec& operator=(const OwnedVec&) = delete;
    ~OwnedVec() { zap(); }

    bool ok() const { return error_code == 0; }
};

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_DENSE_OWNED_H
