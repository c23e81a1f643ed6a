// Products of a CSparse with a dense vector, for the library's own solvers
// (the Krylov and gradient methods, the sparse interior-point solver).
// Not part of the public interface: hosts multiply through their own code.
//
// Both walk the linked lists, so they see exactly the entries a list walk
// sees: an entry taken out of the list being walked does not count, and two
// entries at one position both count (their values add). An entry whose
// index for the vector is 0 or beyond its length (a detached entry still
// carrying a label of 0) ends the process with exit(1).
#ifndef TESSEL_SRC_SPARSE_PRODUCTS_H
#define TESSEL_SRC_SPARSE_PRODUCTS_H

#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// A x, of length A.M(): y(i) = sum of x(c) * value over the entries (i, c)
// of row i's list. exit(1) unless x.N() == A.N(). A matrix with no entries
// (or with M() == 0) gives M() zeros.
CTempVec operator*(CSparse& A, CVec& x);

// y^T A, of length A.N(): z(j) = sum of y(r) * value over the entries (r, j)
// of column j's list. exit(1) unless y.N() == A.M().
CTempVec operator*(CVec& y, CSparse& A);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_SPARSE_PRODUCTS_H
