// CSubMatrix: a view whose row handles point into another matrix's (or a
// vector's) elements. The view owns only its array of handles; each copy
// gets an array of its own so that every destructor releases exactly one.
#include "frame/contract.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::must_new_array;

CSubMatrix::CSubMatrix(CMatrix& A, unsigned int r, unsigned int c) : CMatrix() {
    m = A.m - r + 1;
    n = A.n - c + 1;
    rows = must_new_array<CVec>(m);
    for (unsigned int i = 0; i < m; ++i) {
        rows[i].data = A.rows[r - 1 + i].data + (c - 1);
        rows[i].length = n;
    }
}

CSubMatrix::CSubMatrix(CVec& v, unsigned int k) : CMatrix() {
    m = v.length - k + 1;
    n = 1;
    rows = must_new_array<CVec>(m);
    for (unsigned int i = 0; i < m; ++i) {
        rows[i].data = v.data + (k - 1 + i);
        rows[i].length = 1;
    }
}

CSubMatrix::CSubMatrix(const CSubMatrix& other) : CMatrix(other) {
    rows = must_new_array<CVec>(other.m);
    for (unsigned int i = 0; i < other.m; ++i) {
        // Field by field: CVec's assignment would copy elements.
        rows[i].data = other.rows[i].data;
        rows[i].length = other.rows[i].length;
    }
}

CSubMatrix& CSubMatrix::operator=(const CSubMatrix& other) {
    if (&other == this) return *this;
    CVec* fresh = must_new_array<CVec>(other.m);
    for (unsigned int i = 0; i < other.m; ++i) {
        fresh[i].data = other.rows[i].data;
        fresh[i].length = other.rows[i].length;
    }
    delete[] rows;
    CMatrix::operator=(other);
    rows = fresh;
    return *this;
}

CSubMatrix::~CSubMatrix() { delete[] rows; }

CSubMatrix& CSubMatrix::operator--() {
    --m;
    --n;
    for (unsigned int i = 0; i < m; ++i) --rows[i].length;
    return *this;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
