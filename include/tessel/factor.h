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
//
// A Householder vector v always has v(1) = 1 and stands for the reflector
// H = I - 2 v v^T / (v^T v); no scale factor is stored, whoever applies H
// recomputes v^T v. For a column x with norm a, alpha = -a when x(1) < 0
// and +a otherwise (x(1) = 0 or -0 included); v(i) = x(i) / (x(1) + alpha)
// for i >= 2 when a != 0 (a NaN norm counts as nonzero), and v = e1 when
// a = 0. Then H x = -alpha e1. A reflector is never the identity: a zero or
// one-element column gives H = I - 2 e1 e1^T, which negates the first row
// (or column) it is applied to. The norm is formed with scaling, so columns
// of order 1e200 or 1e-170 are reflected like any other.
//
// A symmetric tridiagonal matrix T of order n held as two vectors: D(k) =
// T(k, k) for k = 1..n, E(k) = T(k, k-1) for k = 2..n; E(1) belongs to no
// element and holds the bulge of a sweep (the nonzero a rotation creates
// at (k+2, k)). Held densely, T is a CMatrix whose band holds it.
//
// The Givens kernels build (c, s) from a pair (x, z): nothing at all when z
// is exactly 0 (a NaN z is not 0); if |z| > |x|, tau = -x/z, s = 1/sqrt(1 +
// tau^2), c = s tau; otherwise tau = -z/x, c = 1/sqrt(1 + tau^2), s = c tau.
// The rotation G acts on rows and columns k and k+1 as [[c, s], [-s, c]],
// one step being T <- G^T T G: new row k = c (row k) - s (row k+1), new row
// k+1 = s (row k) + c (row k+1), likewise for columns, and G^T (x, z)^T has
// a zero second element.

// The Householder vector of column j of A over all m rows (length m); A is
// not changed. An m = 0 matrix gives an empty vector. j outside 1..N(A)
// ends the process with exit(1). The receiving CVec takes the temporary's
// storage over (`CVec v = house(A, 1);`) and its owner zaps it.
TESSEL_API CTempVec house(CMatrix& A, unsigned int j);

// The first step of a symmetric tridiagonal reduction: returns v, the
// Householder vector of A(2..m, 1) (length m - 1), and writes A(1, 2) =
// A(2, 1) = -alpha. For i = 2..m-1 the positions A(1, i+1) and A(i+1, 1)
// receive v(i) when keep is true and 0 otherwise. Nothing else in A
// changes; applying the reflector to the trailing block is the caller's
// work. Needs M(A) >= 2 and N(A) >= M(A) (row 1 must reach column m), else
// exit(1) before anything is written. The result is taken over as house's.
TESSEL_API CTempVec sym_house(CMatrix& A, bool keep);

// One rotation of a bulge-chasing sweep on the vector-held tridiagonal
// matrix of order n, on rows and columns k and k+1:
//   1. return at once if z == 0;
//   2. if k > 1: E(k) <- c E(k) - s E(1) (the bulge slot keeps its value);
//   3. with d1 = D(k), e = E(k+1), d2 = D(k+1): p = c d1 - s e, q = s d1 +
//      c e, r = s e + c d2; D(k) <- c p - s (c e - s d2), E(k+1) <- c q -
//      s r, D(k+1) <- s q + c r;
//   4. if k + 1 < n: E(1) <- -s E(k+2) (the new bulge), E(k+2) <- c E(k+2).
// Needs 1 <= k <= n-1 and D and E of at least n elements, else exit(1)
// before anything changes (also when z == 0).
TESSEL_API void givens(CVec& D, CVec& E, unsigned int n, unsigned int k, double x, double z);

// The same rotation on a dense T of order n = N(T), both triangles, rows
// first and then columns, each pair (a, b) -> (c a - s b, s a + c b) from
// the two old values: rows k, k+1 over columns k-1 (when k > 1), k and
// k+1, then with w = T(k+1, k+2): T(k, k+2) <- -s w, T(k+1, k+2) <- c w
// (when k + 1 < n); columns k, k+1 likewise over rows k-1, k, k+1 and the
// pair T(k+2, k) <- -s w, T(k+2, k+1) <- c w with w = T(k+2, k+1). The
// positions (k, k+2) and (k+2, k) are overwritten, not rotated: they must
// be zero before the step. z == 0 changes nothing. Needs 1 <= k <= n-1 and
// M(T) >= n, else exit(1) before anything changes.
TESSEL_API void givens_2x2_prepost(CMatrix& T, unsigned int k, double x, double z);

// The same rotation on the lower triangle of a dense T (n = N(T)); above
// the diagonal nothing is read or written. When k > 1 the pair (T(k, k-1),
// T(k+1, k-1)) is rotated and both written back (the second is the
// annihilated bulge, 0 up to rounding); T(k, k), T(k+1, k), T(k+1, k+1)
// receive the three values of givens' step 3; when k + 1 < n, with w =
// T(k+2, k+1): T(k+2, k) <- -s w and T(k+2, k+1) <- c w. z == 0 changes
// nothing. Needs 1 <= k <= n-1 and M(T) >= n, else exit(1).
TESSEL_API void givens_2x2_symmetric(CMatrix& T, unsigned int k, double x, double z);


// ---- SVD and symmetric tridiagonal iterations ----------------------------
//
// Eigenvalues of a symmetric tridiagonal matrix by implicit symmetric QR
// steps with a Wilkinson shift (Golub & Van Loan, algorithms 8.2.2 and
// 8.2.3), on the vector-held form (built on givens) and the dense form
// (built on givens_2x2_prepost); and the singular value decomposition by
// one-sided (Hestenes) Jacobi rotations of a matrix's rows. No status, no
// messages, no eigenvectors.
//
// The Wilkinson shift of the trailing block [[a, e], [e, b]]: d = (a - b) /
// 2, r = sqrt(d^2 + e^2), mu = b - e^2 / (d + r) for d >= 0 and b - e^2 /
// (d - r) for d < 0; mu = b when that divisor is 0 (the block is diagonal
// with equal entries, and b is its exact eigenvalue).

// One implicit shifted QR step on the leading n x n tridiagonal matrix held
// in D and E: E(1) <- 0 (a sweep starts without a bulge), mu from D(n-1),
// D(n), E(n), x = D(1) - mu, z = E(2); for k = 1..n-1: givens(D, E, n, k,
// x, z), then x = E(k+1), z = E(1) for the next rotation. Needs n >= 2 and
// D and E of at least n elements, else exit(1) before anything changes.
TESSEL_API void alg_822(CVec& D, CVec& E, unsigned int n);

// All eigenvalues of the tridiagonal matrix of order n = N(D) held in D
// and E. The active block is rows lo..hi: hi starts at n, and lo is the
// highest row <= hi with E(lo) exactly 0 (or 1), so no exact zero lies
// inside the block. A block of order 1 is an eigenvalue and hi decreases;
// otherwise one step as alg_822 is taken on the block (rows and columns
// lo..hi only), after which, if |E(hi)| <= 1e-12 (|D(hi-1)| + |D(hi)|),
// E(hi) <- 0 and hi decreases. A small but nonzero subdiagonal element
// higher up does not split the block. On return D holds the eigenvalues in
// no particular order and E(1..n) is 0. At most 30 n steps are spent on
// one eigenvalue (finite input needs a few); a block that has not deflated
// by then (NaN or infinite input) ends with NaN for each of its
// eigenvalues. E shorter than D ends the process with exit(1) before
// anything changes.
TESSEL_API void alg_823(CVec& D, CVec& E);

// One implicit shifted QR step on a dense symmetric tridiagonal T of order
// n = N(T), held in both triangles: mu from T(n-1, n-1), T(n, n), T(n,
// n-1), x = T(1, 1) - mu, z = T(2, 1); for k = 1..n-1:
// givens_2x2_prepost(T, k, x, z), then x = T(k+1, k), z = T(k+2, k). The
// sweep ends at the first rotation that finds z == 0: no bulge is left, and
// what lies two off the diagonal further down is residue of earlier
// sweeps, not a bulge to chase. Needs a square T with n >= 2, else exit(1)
// before anything changes.
TESSEL_API void alg_822(CMatrix& T);

// All eigenvalues of a dense symmetric tridiagonal T (both triangles):
// active blocks, splitting, deflation test, step cap and NaN outcome as the
// vector form's, with steps as alg_822 on a view of the block and
// deflation writing 0 to both T(hi, hi-1) and T(hi-1, hi). On return the
// diagonal holds the eigenvalues, the sub- and superdiagonal are 0, and
// the positions two off the diagonal hold the rounding residue of the
// annihilated bulges. A non-square T ends the process with exit(1).
TESSEL_API void alg_823(CMatrix& T);

// One one-sided Jacobi rotation of the pair (a, b), applied to (u, v) too:
// returns 0 and changes nothing when sqrt(a.a) <= 1e-12, sqrt(b.b) <=
// 1e-12 or |a.b| <= 1e-12 sqrt((a.a)(b.b)) (already orthogonal); else zeta
// = (b.b - a.a) / (2 a.b), t = 1 / (|zeta| + sqrt(1 + zeta^2)), c = 1 /
// sqrt(1 + t^2), s = t c (negated when zeta < 0), a <- c a - s b, b <- c b
// + s a over a's length, the same for u and v over u's length, and returns
// 1; a.b is then 0 up to rounding. a and b of unequal length are never
// rotated (their dot product is 0). u and v of unequal length end the
// process with exit(1) before anything changes.
TESSEL_API unsigned int Jacobi(CVec& a, CVec& b, CVec& u, CVec& v);

// The SVD of the m x n matrix A by one-sided Jacobi rotations of its rows,
// accumulated in V. Sweeps run over all row pairs (the Jacobi rotation of
// (row j, row i) of A with (row j, row i) of V, j > i), until a sweep
// rotates nothing. When A and V together fill at most 256 KB, a sweep
// is cyclic by rows (i = 1..m, j = i+1..m); larger matrices take the pairs
// by blocks of rows that fit the cache (inside a block cyclic by rows,
// then row i of block I against the rows of each later block J in order):
// every pair once per sweep, converging as the row order does. While the
// rows are still far from orthogonal (root mean square cosine of a sweep's
// pairs above 2e-3), the next sweep leaves pairs with a cosine below half
// that mean alone; a sweep skips a pair of rows that the previous sweep,
// made at the tolerance, left unrotated and that have not moved since. The
// stopping rule is unchanged: the sweeps end at one, made at the
// tolerance, that rotates nothing. The dot products and rotations use the
// CPU's vector kernels (several partial sums, fused multiply-adds where the
// CPU has them), so the results differ from in-order sums in the last bits
// and between instruction sets (TESSEL_ISA); the sweeps make Jacobi's
// tests on squares (a.a > z^2, (a.b)^2 > t^2 (a.a)(b.b): the same but for
// rounding at the boundary); and, when rows 1..m of V all hold V.n
// elements, they apply each rotation in scaled form (a row held as a scale
// times a stored row, two multiply-adds per element: the same rotation,
// rounded differently). Jacobi below keeps the vector operators' order,
// its roots and its plain rotation. Then, row by row, with x =
// ||row i of A||: s(i) <- x and row i /= x when x > 1e-12 ||A||_F,
// otherwise s(i) <- 0 and row i of A and of V are zeroed. The same relative
// threshold marks a row as zero in the rotations (the orthogonality test
// is relative already), so a matrix's scale never changes which rows count
// as zero; 1e200 and 1e-170 matrices are decomposed like any other.
// Matrices of at least 1024 elements whose rows are not all orthogonal
// already are first factored, with k = min(m, n): B = Q R by HouseholderQR
// with B = A when m >= n and B = A^T otherwise, and the rotations (same
// rules and stopping rule) make the k rows of R orthogonal, W R = S X,
// accumulating W in a k x k identity. On this path the first sweep is
// thresholded too (by half the root mean square cosine of neighbouring rows,
// when that is above 2e-3), every later sweep takes the rows by decreasing
// norm, and between blocks two rows of block I meet each row of J in turn,
// both rotations of that row in one pass; the second pair is then judged on
// products derived from the first pair's (exact up to rounding). A sweep
// that rotates nothing judges every pair on products of its rows, so the
// stopping rule is unchanged. Then for m >= n row t of A becomes row t of
// X and row t of V row t of W Q^T V_in (rows 1..m of V_in); for m < n row t
// of A becomes row t of W Q^T and row t of V row t of X V_in; s(t) is the
// norm of row t of W R, the zero and scaling rules as above, and rows k+1..m
// (m > n) get s = 0 and zero rows in A and V. So the rows of A (m >= n) or
// of V (m < n) are orthogonal to the rotations' tolerance and the others to
// rounding, which of the singular values lands in which row differs from the
// unfactored sweeps, and the results differ from them in the last bits.
// This path needs every row i <= m of A and V to hold A.n and V.n elements;
// otherwise the rows of A are rotated directly.
// With V the m x m identity on entry, A_in = V^T diag(s) A_out on return:
// the nonzero rows of A_out are orthonormal right singular vectors, the
// matching rows of V the left ones, s the singular values in row order,
// unsorted. Rows already mutually orthogonal are not rotated: s holds their
// norms and A the normalised rows.
// A NaN or infinite element (or ||A||_F beyond the double range) gives s(i)
// = NaN for every row and leaves A and V unchanged. At most 100 sweeps are
// made (finite input needs 5 to 25); should they stop at the cap without
// settling, every row the last sweep rotated gets s(i) = NaN and is left as
// the sweeps left it (on the factored path, finished as the others apart
// from s), and the other rows are finished as above. V with
// fewer than m rows or s with fewer than m elements end the process with
// exit(1) before anything changes.
TESSEL_API void SVD(CMatrix& A, CMatrix& V, CVec& s);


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
// that cannot be allocated (two columns of m doubles; for the blocked form
// below, 128 columns of m doubles and about 2 MB of packing space).
// Rounding: a matrix of fewer than 256 columns, or one holding a NaN or an
// infinity, gets the updates of each element in the order stated above,
// bit for bit. A larger finite matrix is factored in blocks of columns
// with the vector kernels of the CPU's instruction set (matrix products,
// fused multiply-adds where the CPU has them): its U and multipliers may
// differ from that order in the last bits, and from one instruction set to
// another (TESSEL_ISA, see README), and where two candidate pivots are
// equal up to rounding the other one may be chosen. Pivoting, exchanges,
// the returned count and the state at a zero pivot follow the rules above.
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
