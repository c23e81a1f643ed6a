// The matrix toolbox: fill, selection, products, column statistics,
// normalization, eigen decomposition and principal components.
//
// Free functions over CMatrix, all in Ostrin::Algorithm::Math. Positions
// are 0-based. A target matrix is resized by the function (every element it
// does not write is NaN) unless stated otherwise; after a failed resize
// (error code 1023 on the target) a function stops without writing, and the
// int-returning ones return 1023. Each function states its NaN rule.
//
// Source and target as one object: where a function does not refuse it, the
// result is what separate objects would give (the function works from a
// copy of the source).
#ifndef TESSEL_TOOLBOX_H
#define TESSEL_TOOLBOX_H

#include <list>

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// ---- Fill -------------------------------------------------------------
//
// The names of this group's targets stay as they were unless a comment
// below gives a new one. Where a source shares its storage with the target
// (the same object, or a shallow copy of it), the source is read through a
// deep copy taken before the target is resized; if that copy cannot be
// allocated, the target is left as a failed resize leaves it (no rows,
// error code 1023) and the int-returning functions return 1023.
//
// The fill functions work on X's present shape: no resize, no checks.

// X(i,j) = value for every element; X keeps its shape and name.
TESSEL_API void AssignAllValue(double value, CMatrix& X);
// AssignAllValue(0.0, X) and AssignAllValue(1.0, X).
TESSEL_API void zeros(CMatrix& X);
TESSEL_API void ones(CMatrix& X);
// X(i,j) = 1 for i = j < min(m, n), else 0: a non-square X gets ones on its
// leading diagonal only. X is renamed to its name + "_I".
TESSEL_API void eye(CMatrix& X);

// ---- Element-wise exponential -----------------------------------------

// Y(i,j) = e^X(i,j); NaN stays NaN. Y is resized to m x n only when its
// shape differs from X's and is otherwise written in place, so X and Y may
// be one matrix. Y is renamed to X's name + "_exp".
TESSEL_API void exp(CMatrix& X, CMatrix& Y);
// X(i,j) = e^X(i,j) in place; NaN stays NaN. X is renamed to its name +
// "_exp" (each call appends the suffix again).
TESSEL_API void exp(CMatrix& X);

// ---- Replication -------------------------------------------------------

// Y = count x length(v), every row a copy of v. v may be a row of Y.
TESSEL_API void repmat(CVec& v, unsigned int count, CMatrix& Y);
// Y = count x n, every row a copy of row 0 of X; no other row of X is read.
// X is a shallow copy of the caller's matrix, which may be Y. When X has no
// rows there is nothing to copy and Y is count x n of NaN.
TESSEL_API void repmat(CMatrix X, unsigned int count, CMatrix& Y);

// ---- Selection ---------------------------------------------------------

// Y = row r of X (1 x n). Returns 0; 1010 (kSameMatrix) when X is Y, with
// nothing changed; 1002 (kInvalidRow) when r >= m: Y is sized before the
// index is checked, so it is then 1 x n of NaN.
TESSEL_API int select_row(CMatrix& X, unsigned int r, CMatrix& Y);
// Y = column c of X (m x 1). Returns 0; 1010 (kSameMatrix) when X is Y,
// nothing changed; 1003 (kInvalidColumn) when c >= n, Y then m x 1 of NaN.
TESSEL_API int select_column(CMatrix& X, unsigned int c, CMatrix& Y);
// Y = k x n, k = trunc(m * fraction) (0 when that is negative or NaN), row
// i a copy of row d_i of X; rows are drawn with replacement, so a fraction
// above 1 gives more rows than X has. The draws come from the library's own
// generator, not std::rand, so that a seed picks the same rows everywhere:
//   seeding sets x = (unsigned) seed; each draw steps
//   x <- x * 214013 + 2531011 (mod 2^32) and gives r = (x >> 16) & 0x7FFF,
//   an integer in 0..32767;
//   d_i = trunc(r * m / 32767.0), except that the largest draw, which
//   scales to m (one past the last row), takes row m - 1.
// The generator is process-wide and reseeded by every call: calls from
// several threads at once interfere. Returns 0.
TESSEL_API int select_random_rows(CMatrix& X, CMatrix& Y, double fraction, int seed);
// Y = m x size(list): column k of Y is column list[k] of X, in list order
// (an index may repeat), or a column of NaN when list[k] is outside
// 0..n-1. Returns 0.
TESSEL_API int select_columns(CMatrix& X, std::list<int>& list, CMatrix& Y);
// Y = X(r1..r2, c1..c2), 0-based with both ends included:
// (r2 - r1 + 1) x (c2 - c1 + 1). Returns 0; 1008 (kSubmatrixIndex) when
// r2 >= m, c2 >= n, r1 > r2 or c1 > c2, with nothing changed; 1009
// (kSubmatrixSame) when X is Y: X then holds the block, and the code only
// tells that source and target were one matrix.
TESSEL_API int submatrix(CMatrix& X, unsigned int r1, unsigned int r2, unsigned int c1,
                         unsigned int c2, CMatrix& Y);

// ---- Products, concatenation, transpose --------------------------------

// Z = X * Y, m x N(Y): Z(i,j) starts at 0.0 and adds X(i,k) * Y(k,j) for
// k = 0..n-1 in order (an inner dimension of 0 gives zeros); it is NaN as
// soon as a term has a NaN factor, and the remaining terms are skipped.
// Returns 0; 1014 (kCrossProductSize) when N(X) != M(Y), Z unchanged.
TESSEL_API int cross_product(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Z = X stacked over Y, (m + M(Y)) x n. Returns 0; 1015 (kMConcatSize) when
// N(X) != N(Y), Z unchanged.
TESSEL_API int m_concat(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Z = [X Y], m x (n + N(Y)), X's columns first. Returns 0; 1016
// (kNConcatSize) when M(X) != M(Y), Z unchanged.
TESSEL_API int n_concat(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Y = X^T (n x m), renamed to X's name + "_TRANSPOSE"; X is not changed
// unless it is Y.
TESSEL_API void transpose(CMatrix& X, CMatrix& Y);

// ---- Column statistics -------------------------------------------------
//
// One sample per row, one variable per column. The NaN rule differs from
// function to function and is part of each contract.

// Y = 1 x n: Y(0,j) = X(0,j) + ... + X(m-1,j), from 0.0 in row order. A NaN
// makes its column's sum NaN; no rows gives 0. Y is renamed to X's name +
// "_SUM".
TESSEL_API void sum(CMatrix& X, CMatrix& Y);
// Y = sum(X) / m, the population mean. A NaN makes its column NaN; no rows
// gives NaN in every column. Y is renamed to X's name + "_MEAN".
TESSEL_API void mean(CMatrix& X, CMatrix& Y);
// Y = 1 x n: Y(0,j) = mean of the non-NaN elements of column j, NaN when
// the column holds no number. Y is renamed to X's name + "_MEAN".
TESSEL_API void nan_mean(CMatrix& X, CMatrix& Y);
// sqrt(sum (x - mu)^2 / (k - 1)), the sample standard deviation of the k
// non-NaN elements x of column 0 with mean mu; other columns are not read.
// NaN when k = 0 (also when X has no columns), exactly 0 when k = 1.
TESSEL_API double stddev(CMatrix& X);

// ---- Normalization -----------------------------------------------------
//
// lo_j and hi_j are the smallest and largest non-NaN elements of column j of
// the reference R, found anew on every call; column j is usable when
// lo_j < hi_j. Pass the same R to minmax_normalization and denormalization
// so that the two are inverse. Both formulas are evaluated in exactly the
// order written, since results are compared bit for bit.

// Y = m x n: Y(i,j) = 2 * (X(i,j) - lo_j) / (hi_j - lo_j) - 1 for a usable
// column, not clipped (values outside R's range map outside [-1, 1]); 0 for
// a column of R that is constant or holds no number; NaN where X(i,j) is
// NaN. Returns 0; 1010 (kSameMatrix) when X is Y; 1021 (kInvalidExpected)
// when R has no rows or N(R) != N(X); Y unchanged on both. R may be Y: its
// range is taken before Y is resized.
TESSEL_API int minmax_normalization(CMatrix& R, CMatrix& X, CMatrix& Y);
// minmax_normalization(X, X, Y): each column onto [-1, 1] from its own range.
TESSEL_API int minmax_normalization(CMatrix& X, CMatrix& Y);
// In place: x becomes 0 when x < low, 1 when x > high, else
// (x - low) / (high - low); NaN stays NaN. Returns 0; 1025 (kGlobalMinMax)
// when low >= high or either bound is NaN, X unchanged.
TESSEL_API int global_minmax_normalization(CMatrix& X, double low, double high);
// The inverse of minmax_normalization with the same R: Y = m x n,
// Y(i,j) = (X(i,j) + 1) * (hi_j - lo_j) / 2 + lo_j for a usable column, 0
// for one that is not (0, not R's constant value), NaN where X(i,j) is NaN.
// Codes and the rules for R as Y as for minmax_normalization.
TESSEL_API int denormalization(CMatrix& R, CMatrix& X, CMatrix& Y);

// ---- Covariance and correlation ----------------------------------------

// C = n x n: C(a,b) = s / (c - 1) when c > 1, else s (0 when c = 0), where
// s sums (X(i,a) - mu_a) * (X(i,b) - mu_b) over the c rows whose elements
// in both columns are numbers (pairwise deletion) and mu is the nan_mean of
// each column over all of its numbers. Both triangles are computed. C is
// renamed to X's name + "_cov". Returns 0; 1010 (kSameMatrix) when X is C,
// nothing changed.
TESSEL_API int cov(CMatrix& X, CMatrix& C);
// r = |(E[xy] - E[x] E[y]) / (sqrt(E[x^2] - E[x]^2) sqrt(E[y^2] - E[y]^2))|
// for x = column 0 of X and y = column 0 of Y, the means taken over the k
// rows where both are numbers. When a variance term is not positive: r = 1
// if both columns are all zeros, else NaN. r = NaN when k = 0. Returns 0;
// 1006 (kCorrLength) when M(X) != M(Y), with r = 0. X and Y as one matrix
// give r = 1 without reading the data. A column whose largest magnitude
// lies beyond 2^+-400 is summed times a power of two (exact, and r does not
// change), so its squares neither overflow nor underflow; both forms.
TESSEL_API int abs_corrcoef(CMatrix& X, CMatrix& Y, double& r);
// C = n x n: C(a,a) = 1 and C(a,b) = C(b,a) = the |corr| above of columns a
// and b, except that it is NaN for any constant column (all zeros included)
// and when no row qualifies. With flag true a row with a NaN in a or b is
// left out of that pair only; with flag false a NaN counts as 0 (in a
// working copy: X is not changed). C keeps its name; X may be C. Returns 0.
TESSEL_API int abs_corrcoef(CMatrix& X, CMatrix& C, bool flag);

// ---- Eigen decomposition and PCA ---------------------------------------

// All eigenvalues and eigenvectors of the square n x n matrix A, which is
// only read. V (n x n, "Eigenvector"), Dr and Di (1 x n, "Eigenvalue_real",
// "Eigenvalue_imagine") are resized and overwritten.
//   Symmetric A (A(j,k) == A(k,j) bit for bit, so one ulp off counts as
//   not symmetric): A = V diag(Dr) V^T, Dr ascending (equal values keep
//   the order found), Di all 0, V orthogonal, column k the unit
//   eigenvector of Dr(0,k). Householder tridiagonalization and implicit QL
//   (EISPACK tred2, tql2).
//   Otherwise: A V = V D, eigenvalues Dr + i Di in the order the QR
//   iteration isolates them (not sorted). A complex pair takes positions
//   k, k+1 with Di(0,k) > 0, Di(0,k+1) = -Di(0,k), and D has the block
//   [Dr(0,k) Di(0,k); -Di(0,k) Dr(0,k)] there; columns k and k+1 of V are
//   the real and imaginary parts of the eigenvector of Dr(0,k) + i Di(0,k).
//   Vectors are not normalized. Hessenberg reduction and double-step QR
//   (EISPACK orthes, hqr2), no balancing.
// A whose largest |element| is above 2^256 or below 2^-256 is decomposed
// times the power of two that brings that element into [1, 2), and Dr and
// Di are scaled back, so every finite A gives finite eigenvalues (unless
// they exceed the double range themselves); inside that range A is used as
// it is.
// Returns 0, or
//   1007 when A is not square: V, Dr, Di untouched;
//   1023 when work storage cannot be allocated: V, Dr, Di untouched.
// NaN rule: a NaN or infinity anywhere in A is refused up front: status 0,
// V n x n and Dr, Di 1 x n, every element NaN. Each iteration is also
// bounded (30 * max(n, 10) sweeps per eigenvalue, far above what finite
// input needs); should it be exhausted, the eigenvalues not found are NaN:
// for symmetric A those and their columns of V, otherwise also all of V.
// A 0 x 0 matrix gives 0, a 0 x 0 V and 1 x 0 Dr and Di. The callback is
// accepted and not used. A may be one of the outputs; V, Dr and Di must be
// distinct objects.
TESSEL_API int eig(CMatrix& A, CMatrix& V, CMatrix& Dr, CMatrix& Di,
                   IAbsProgressEvents_AutoTime* callback);
// Principal components of the m x n data X (read only):
//   C = cov of X centred on its nan_mean (pairwise deletion of NaN,
//       divisor count - 1), V (n x n, "Eigenvector") and D (1 x n,
//       "Eigenvalue_real") from eig(C): D ascending, V orthonormal, so the
//       component of largest variance is the last column;
//   T = X V (m x n, name kept) of the uncentred X: T(i,k) = sum_j X(i,j) V(j,k).
// NaN rule: a NaN in row i of X makes row i of T NaN; the means and the
// covariance skip it.
// Messages, when callback is not null, exactly these in order:
// "PCA: Initializing...", "PCA: Calculating eigenvalues", "PCA: Transforming
// data...", "PCA: Finish!". No Start, Progress or Finish, no cancellation.
// X without rows or columns: 0, T m x n (empty), V 0 x 0, D 1 x 0, the four
// messages all the same.
// Returns 0, or 1023 when a temporary or an output cannot be allocated
// (the outputs are then in an unspecified state and no further message is
// sent).
TESSEL_API int pca(CMatrix& X, CMatrix& T, CMatrix& V, CMatrix& D,
                   IAbsProgressEvents_AutoTime* callback);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_TOOLBOX_H
