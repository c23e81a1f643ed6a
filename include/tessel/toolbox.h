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

// Every element of X becomes value; X keeps its shape and name.
TESSEL_API void AssignAllValue(double value, CMatrix& X);
// AssignAllValue(0.0, X) and AssignAllValue(1.0, X).
TESSEL_API void zeros(CMatrix& X);
TESSEL_API void ones(CMatrix& X);
// Zeros with ones on the leading diagonal (min(m, n) of them); name + "_I".
TESSEL_API void eye(CMatrix& X);

// ---- Element-wise exponential -----------------------------------------

// Y(i,j) = exp(X(i,j)), NaN stays NaN. Y is resized only when its shape
// differs from X's; X and Y may be one matrix. Y is named X's name + "_exp".
TESSEL_API void exp(CMatrix& X, CMatrix& Y);
// In place; NaN stays NaN; name + "_exp".
TESSEL_API void exp(CMatrix& X);

// ---- Replication -------------------------------------------------------

// Y = count rows, each a copy of v.
TESSEL_API void repmat(CVec& v, unsigned int count, CMatrix& Y);
// Y = count rows, each a copy of row 0 of X (X is a shallow copy). When X
// has no rows, Y is count x n of NaN.
TESSEL_API void repmat(CMatrix X, unsigned int count, CMatrix& Y);

// ---- Selection ---------------------------------------------------------

// Y = row r of X (1 x n). 1010 when X is Y (nothing changes); 1002 when
// r >= m, with Y left 1 x n of NaN.
TESSEL_API int select_row(CMatrix& X, unsigned int r, CMatrix& Y);
// Y = column c of X (m x 1). 1010 when X is Y; 1003 when c >= n, with Y left
// m x 1 of NaN.
TESSEL_API int select_column(CMatrix& X, unsigned int c, CMatrix& Y);
// Y = k = trunc(m * fraction) rows drawn with replacement. See the .cpp and
// README for the generator; returns 0.
TESSEL_API int select_random_rows(CMatrix& X, CMatrix& Y, double fraction, int seed);
// Y = m x size(list); column k = column list[k] of X, NaN when the index
// is outside 0..n-1. Returns 0.
TESSEL_API int select_columns(CMatrix& X, std::list<int>& list, CMatrix& Y);
// Y = rows r1..r2, columns c1..c2 of X (0-based, inclusive). 1008 when
// r2 >= m, c2 >= n, r1 > r2 or c1 > c2 (nothing changes); 1009 when X is Y
// (X then holds the block).
TESSEL_API int submatrix(CMatrix& X, unsigned int r1, unsigned int r2, unsigned int c1,
                         unsigned int c2, CMatrix& Y);

// ---- Products, concatenation, transpose --------------------------------

// Z = X * Y; an element is NaN as soon as a term has a NaN factor. 1014
// when N(X) != M(Y), Z unchanged.
TESSEL_API int cross_product(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Z = X stacked over Y. 1015 when the column counts differ, Z unchanged.
TESSEL_API int m_concat(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Z = [X Y]. 1016 when the row counts differ, Z unchanged.
TESSEL_API int n_concat(CMatrix& X, CMatrix& Y, CMatrix& Z);
// Y = X^T, named X's name + "_TRANSPOSE".
TESSEL_API void transpose(CMatrix& X, CMatrix& Y);

// ---- Column statistics -------------------------------------------------

// Y = 1 x n column sums in row order; a NaN makes its column NaN. "_SUM".
TESSEL_API void sum(CMatrix& X, CMatrix& Y);
// Y = 1 x n column sums / m; NaN propagates; no rows gives NaN. "_MEAN".
TESSEL_API void mean(CMatrix& X, CMatrix& Y);
// Y = 1 x n means over the non-NaN elements; NaN for a column without
// numbers. "_MEAN".
TESSEL_API void nan_mean(CMatrix& X, CMatrix& Y);
// Sample standard deviation of the non-NaN elements of column 0: NaN for
// none, 0 for one.
TESSEL_API double stddev(CMatrix& X);

// ---- Normalization -----------------------------------------------------

// Y(i,j) = 2 (X(i,j) - lo_j) / (hi_j - lo_j) - 1 with lo_j, hi_j the NaN-free
// minimum and maximum of column j of R; 0 for a column of R that is constant
// or holds no number; NaN stays NaN. 1010 when X is Y; 1021 when R has no
// rows or N(R) != N(X).
TESSEL_API int minmax_normalization(CMatrix& R, CMatrix& X, CMatrix& Y);
// minmax_normalization(X, X, Y).
TESSEL_API int minmax_normalization(CMatrix& X, CMatrix& Y);
// In place: x -> (x - low) / (high - low), clipped to [0, 1]; NaN stays.
// 1025 when low >= high, X unchanged.
TESSEL_API int global_minmax_normalization(CMatrix& X, double low, double high);
// Inverse of minmax_normalization with the same R:
// Y(i,j) = (X(i,j) + 1) (hi_j - lo_j) / 2 + lo_j; 0 for an unusable column.
// 1010 when X is Y; 1021 when R has no rows or N(R) != N(X).
TESSEL_API int denormalization(CMatrix& R, CMatrix& X, CMatrix& Y);

// ---- Covariance and correlation ----------------------------------------

// C = n x n covariance with pairwise deletion of NaN, divisor count - 1
// (the plain sum when count <= 1). "_cov". 1010 when X is C.
TESSEL_API int cov(CMatrix& X, CMatrix& C);
// r = |corr| of column 0 of X and column 0 of Y over the rows where both
// are numbers. 1006 when the row counts differ (r = 0).
TESSEL_API int abs_corrcoef(CMatrix& X, CMatrix& Y, double& r);
// C = n x n |corr| between the columns of X; flag true leaves out rows with
// a NaN in the pair, flag false counts a NaN as 0. Returns 0.
TESSEL_API int abs_corrcoef(CMatrix& X, CMatrix& C, bool flag);

// ---- Eigen decomposition and PCA ---------------------------------------

// All eigenvalues and eigenvectors of the square matrix A. V (n x n,
// "Eigenvector"), Dr and Di (1 x n, "Eigenvalue_real",
// "Eigenvalue_imagine"). Returns 0, or 1007 when A is not square (outputs
// untouched). The callback is accepted and not used.
TESSEL_API int eig(CMatrix& A, CMatrix& V, CMatrix& Dr, CMatrix& Di,
                   IAbsProgressEvents_AutoTime* callback);
// Principal components of X: V (n x n) the eigenvectors of the covariance
// of X, D (1 x n) its eigenvalues ascending, T = X * V of the uncentred data.
// Returns 0.
TESSEL_API int pca(CMatrix& X, CMatrix& T, CMatrix& V, CMatrix& D,
                   IAbsProgressEvents_AutoTime* callback);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_TOOLBOX_H
