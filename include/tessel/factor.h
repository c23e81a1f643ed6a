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

// Left-looking (Crout) LU with partial pivoting, in place, for m >= n.
// Column i is first brought up to date with the finished columns before it
// (an update whose U(j, i) is exactly 0 is skipped), then its pivot is the
// entry of largest magnitude in rows i..m; on a tie the upper row keeps it,
// so the row order of equal pivots is the input's. Rows are exchanged
// whole with swaprows (multipliers included) and P.rowswap records each
// exchange, so when P enters as the identity, L.U equals the input with
// its rows taken in the order P.rowperm. Afterwards A holds U on and above
// the diagonal and the multipliers of the unit lower L below it (zero
// multipliers are left as they are, not divided).
// Returns the number of columns factored: n, or i - 1 when the pivot of
// column i is exactly 0. Column i is then brought up to date but neither
// pivoted nor scaled, later columns are untouched, and P holds the
// exchanges made so far (a zero first column returns 0 with A and P as
// they were). A NaN pivot is not 0: it is used, and NaN spreads below it.
// P.colperm is not read. A matrix with m < n, or a P whose m differs from
// A's row count (an empty record after a failed allocation included), ends
// the process with exit(1) before anything changes, as does work storage
// (two columns of m doubles) that cannot be allocated.
TESSEL_API unsigned int Crout_LU(CMatrix& A, pivot& P);

// Modified Gram-Schmidt on the rows of A, into Q: Q becomes a copy of A
// (CopyFrom), then row 1 is scaled to unit length and each later row i,
// for j = 1..i-1 in order, loses its component c = (row i so far).(row j)
// along row j before it is scaled by 1/(its norm). Q is named A's name +
// "_GRAMSCHMIDT".
// A row that cannot be scaled to finite values (a zero row, one that
// cancels exactly against earlier rows, one with NaN or infinite elements,
// or one so small that its norm underflows to 0) becomes NaN throughout and
// takes no part in the projections of the rows after it, so they stay as
// they would be without it. Rows that are dependent only up to rounding are
// not detected: they come out as unit vectors dominated by rounding noise.
// Q may be A itself (the rows are then orthonormalized in place). When
// CopyFrom cannot allocate, Q is left empty with error code 1023 (and still
// takes the new name); Q's error code is otherwise 0. A with no rows ends
// the process with exit(1) before Q is touched.
TESSEL_API void Gram_Schmidt(const CMatrix& A, CMatrix& Q);

// Power iteration for the dominant eigenvalue of the square A, from the
// start vector x (length N(A)). Each pass normalizes y (initially a copy of
// x) by sign/||y||, stores it in x, forms y = A.x and the estimate
// lambda = x.y; sign is the sign of the previous estimate (+1 first, -1
// after an estimate <= 0), which keeps x from flipping direction every pass
// when the dominant eigenvalue is negative. Stopping rule, with tol = 1e-12:
//   ||y|| < tol                        -> returns ||y||, x keeps the unit
//                                         vector of the pass before (or the
//                                         start vector on the first pass);
//   |lambda_k - lambda_(k-1)| < tol, k >= 2 -> returns lambda_k;
//   after 4 * N(A) passes              -> returns the last lambda.
// The first estimate is never accepted on its own, since there is nothing
// yet to compare it with. When a lambda is returned, x holds the unit
// vector that produced it. NaN in A or x runs every pass and returns NaN.
// An empty x (with a square A of any order): returns NaN, changes nothing.
// A non-square A, or x of a length other than N(A) (or without storage),
// ends the process with exit(1) before anything changes, as does a work
// vector that cannot be allocated.
TESSEL_API double Power_Method(CMatrix& A, CVec& x);


}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_FACTOR_H
