// Dense factorizations: Householder and Givens kernels and the reductions
// built on them, the symmetric tridiagonal QR iteration and the one-sided
// Jacobi SVD, dense LU with row pivoting, Gram-Schmidt and the power method.
//
// The members these add to CMatrix and CVec (HouseholderQR, HouseBidiag,
// HouseTridiag, row_house, col_house, col_rank; Lsolve, Usolve, Qsolve) are
// declared in matrix.h and vector.h with their contracts.
//
// All positions are 1-based. None of these functions reports progress or
// returns a status code; a broken precondition that would address elements
// that do not exist ends the process with exit(1) before anything changes.
#ifndef TESSEL_FACTOR_H
#define TESSEL_FACTOR_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/pivot.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// ---- Householder and Givens kernels --------------------------------------


// ---- SVD and symmetric tridiagonal iterations ----------------------------


// ---- Dense LU, orthogonalization and the power method ---------------------


}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_FACTOR_H
