// Triangular solves with sparse factors, in place on a CVec.
//
// They read the factor convention of sparse.h: L from the column lists
// (entries below the diagonal, unit diagonal implied), U from the row lists
// (entries right of the diagonal) and its diagonal as the sum of the row's
// diagonal entries, or through getval, which also finds a diagonal entry
// that has left its row list. Lsolve and
// TUsolve run by columns / rows of the driving element and skip the whole
// update when it is exactly 0; each stored entry is touched once.
//
// The factor must be square: each solve checks the vector against one
// dimension and indexes by the other. A zero or missing diagonal ends
// Usolve and TUsolve with exit(1); the elements solved by then stay
// written.
#include "frame/contract.h"
#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// U(k, k) as the sum of the entries of row k's list in column k (duplicates
// add, as everywhere); when the row list has none, getval's look through
// the column list for an entry that has left its row.
double diagonal(const CSparse& U, unsigned int k) {
    double d = 0.0;
    bool found = false;
    for (unsigned int s = U.rowhead[k - 1]->rownext; s != 0; s = U.elements[s].rownext)
        if (U.elements[s].col == k) {
            d += U.elements[s].val;
            found = true;
        }
    return found ? d : U.getval(k, k);
}

}  // namespace

CVec& CVec::Lsolve(CSparse& L) {
    if (L.M() != L.N() || length != L.N()) detail::contract_exit();
    for (unsigned int i = 1; i < length; ++i) {
        const double x = (*this)(i);
        if (x == 0.0) continue;
        for (unsigned int s = L.colhead[i - 1]->colnext; s != 0; s = L.elements[s].colnext) {
            const element& e = L.elements[s];
            if (e.row > i) (*this)(e.row) -= e.val * x;
        }
    }
    return *this;
}

CVec& CVec::TLsolve(CSparse& L) {
    if (L.M() != L.N() || length != L.M()) detail::contract_exit();
    for (unsigned int a = length > 0 ? length - 1 : 0; a >= 1; --a) {
        double x = (*this)(a);
        for (unsigned int s = L.colhead[a - 1]->colnext; s != 0; s = L.elements[s].colnext) {
            const element& e = L.elements[s];
            if (e.row > a) x -= e.val * (*this)(e.row);
        }
        (*this)(a) = x;
    }
    return *this;
}

CVec& CVec::Usolve(CSparse& U) {
    if (U.M() != U.N() || length != U.N()) detail::contract_exit();
    for (unsigned int k = length; k >= 1; --k) {
        const double d = diagonal(U, k);
        if (d == 0.0) detail::contract_exit();
        double x = (*this)(k);
        for (unsigned int s = U.rowhead[k - 1]->rownext; s != 0; s = U.elements[s].rownext) {
            const element& e = U.elements[s];
            if (e.col > k) x -= e.val * (*this)(e.col);
        }
        (*this)(k) = x / d;
    }
    return *this;
}

CVec& CVec::TUsolve(CSparse& U) {
    if (U.M() != U.N() || length != U.M()) detail::contract_exit();
    for (unsigned int i = 1; i <= length; ++i) {
        const double d = diagonal(U, i);
        if (d == 0.0) detail::contract_exit();
        const double x = (*this)(i) / d;
        (*this)(i) = x;
        if (i == length || x == 0.0) continue;
        for (unsigned int s = U.rowhead[i - 1]->rownext; s != 0; s = U.elements[s].rownext) {
            const element& e = U.elements[s];
            if (e.col > i) (*this)(e.col) -= e.val * x;
        }
    }
    return *this;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
