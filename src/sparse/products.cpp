// A x by row lists and y^T A by column lists, each touching every linked
// entry once. The sums run in list order (newest entry first), which is the
// order every caller inside the library sees; no sorting is done.
//
// An entry detached from the other list carries that line's label as its
// index (0 in a matrix no factorization has labelled), so an index outside
// the vector is possible: it ends the process rather than reading outside
// the caller's storage.
#include "sparse/products.h"

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// n zeros for a product's result; storage that cannot be had is a contract
// exit, as in the dense operators.
CVec zero_result(unsigned int n) {
    CVec r(n);
    if (r.GetErrorCode() != 0) detail::contract_exit();
    return r;
}

// An entry index outside the vector: release the partial result, then the
// contract exit.
[[noreturn]] void fail(CVec& partial) {
    partial.zap();
    detail::contract_exit();
}

}  // namespace

CTempVec operator*(CSparse& A, CVec& x) {
    if (A.N() != x.N()) detail::contract_exit();
    CVec y = zero_result(A.M());
    for (unsigned int i = 1; i <= A.M(); ++i) {
        double s = 0.0;
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext) {
            const element& e = A.elements[k];
            if (e.col == 0 || e.col > x.N()) fail(y);
            s += x(e.col) * e.val;
        }
        y(i) = s;
    }
    return CTempVec(y);
}

CTempVec operator*(CVec& y, CSparse& A) {
    if (A.M() != y.N()) detail::contract_exit();
    CVec z = zero_result(A.N());
    for (unsigned int j = 1; j <= A.N(); ++j) {
        double s = 0.0;
        for (unsigned int k = A.colhead[j - 1]->colnext; k != 0; k = A.elements[k].colnext) {
            const element& e = A.elements[k];
            if (e.row == 0 || e.row > y.N()) fail(z);
            s += y(e.row) * e.val;
        }
        z(j) = s;
    }
    return CTempVec(z);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
