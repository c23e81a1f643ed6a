// A working CMatrix that its host owns: released once, on every way out of
// the scope that holds it (early returns and exceptions included).
//
// CMatrix never releases its rows by itself (its destructor leaves them to
// the caller's zap()), so a host that keeps matrices across several exits
// holds each in an OwnedMatrix instead of repeating zap() on every path.
// The holder is neither copied nor moved: the matrix's rows have one owner.
// Header only; it needs libTessel (Tessel::Tessel) and nothing of the well
// component's library, and is shared by the tessel tool and the Python
// module.
#ifndef TESSEL_WELL_OWNED_MATRIX_H
#define TESSEL_WELL_OWNED_MATRIX_H

#include "tessel/matrix.h"

namespace tessel::well {

struct OwnedMatrix {
    Ostrin::Algorithm::Math::CMatrix M;
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix() { M.zap(); }
};

}  // namespace tessel::well

#endif  // TESSEL_WELL_OWNED_MATRIX_H
