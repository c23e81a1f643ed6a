// Iterative solvers on a square CSparse: steepest descent and conjugate
// gradients for symmetric positive definite A, a conjugate-residual method
// for symmetric indefinite A, and the Lanczos reduction to a tridiagonal
// matrix.
//
// Each solver takes b and, except LanczosTridiag, overwrites it with the
// solution x. A is read through its row lists (and, for
// Sym_Indef_Bicon_Grad, its column lists too), so entries detached from a
// list are not seen and two entries at one position add. A is not checked
// for symmetry or definiteness: on a matrix outside a method's class the
// recurrence breaks down into infinities or NaN. Nothing here returns a
// status code or reports progress; a matrix that is not square, or a b
// whose length is not its order, ends the process with exit(1) before
// anything changes. Pos_Def_Con_Grad and Sym_Indef_Bicon_Grad print their
// iteration values to standard output, always in the "C" locale.
//
// Notation: n = A.N(), r = b - A x the residual, rho = r . r.
#ifndef TESSEL_SOLVERS_H
#define TESSEL_SOLVERS_H

#include "tessel/export.h"
#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// Steepest descent from x = 0, recomputing the residual from b each time:
//   while r.r > tol:  q = A r,  alpha = (r.r) / (r.q),  x += alpha r,
//                     r = b - A x.
// Stops when  r.r <= tol  (tol bounds the squared residual norm) or when
// r.r is NaN. Returns the number of iterations; b <- x. A b with r.r <= tol
// already gives 0 and the zero vector. Ends with every element of b NaN,
// instead of a value posing as a solution, when r.r becomes (or starts)
// NaN - a NaN in b or in A - and when the cap of 100 n + 100 iterations
// is reached with r.r still above tol: a positive definite system of
// moderate condition converges far sooner, and a matrix that is not
// positive definite need never end otherwise. The iterations made are
// returned in both cases (the cap when it was reached). A NaN tol stops
// the loop before it starts: 0 and the zero vector, as for a met tolerance.
TESSEL_API unsigned int steepest_descent(CSparse& A, CVec& b, double tol);

// Conjugate gradients from x = 0 for n passes, without a convergence test:
//   w = A p,  pi = p.w,  alpha = (r.p) / pi,  x += alpha p,  r -= alpha w,
//   beta = -(r.w) / pi,  p = r + beta p.
// A pass that would start with r.r exactly 0 is not made: x is then exact
// and going on would divide 0 by 0 (b = 0 gives x = 0). Returns r.r for
// the last residual (0 after such a stop); b <- x.
TESSEL_API double CG_Version_One(CSparse& A, CVec& b);

// Conjugate gradients from x = 0 with a relative stopping test:
//   rho_0 = b.b,  eps = (1e-10)^2 rho_0  (that is, ||r|| < 1e-10 ||b||),
//   first step p = r, then while k <= n + 3 and rho_1 >= eps (k = 2, 3, ...):
//   beta = rho_1 / rho_0,  p = beta p + r,  w = A p,  alpha = rho_1 / (p.w),
//   x += alpha p,  r -= alpha w,  rho_0 = rho_1,  rho_1 = r.r.
// So it stops when  ||r||^2 < (1e-10)^2 ||b||^2  or after n + 3 steps in
// all. Each loop pass prints "bet %G alf %G " with beta and alpha, all on
// one line with no line break (the first step prints nothing). b <- x;
// b = 0 gives x = 0 and prints nothing. Work storage: one block of 3 n
// doubles and a copy of A's row lists, (n + 1 + A.NZ()) unsigned integers
// and A.NZ() doubles, made once per call (exit(1) when either cannot be
// had, or when a row list holds an entry whose col is 0 or above n).
TESSEL_API void Pos_Def_Con_Grad(CSparse& A, CVec& b);

// Conjugate residuals from x = 0, keeping s = A^T r and u = A p by their
// recurrences (for a symmetric A, alpha = (r.A r) / ||A p||^2):
//   eps = (1e-10)^2 (b.b); first step: s = r^T A, rho_0 = s.r, p = r,
//   u = A p, alpha = rho_0 / (u.u), x += alpha p, r -= alpha u,
//   s -= alpha (u^T A), rho_1 = s.r; then for k = 2 .. n + 3: stop if
//   r.r < eps; beta = rho_1 / rho_0, p = beta p + r, u = beta u + s,
//   w = A p, alpha = rho_1 / (u.w), x += alpha p, r -= alpha w,
//   s -= alpha (u^T A), rho_0 = rho_1, rho_1 = s.r.
// So it stops when  ||r||^2 < (1e-10)^2 ||b||^2  or after n + 3 steps in
// all. Each loop pass prints the line "bet %G alf %G\n". b <- x; b = 0
// gives x = 0 and prints nothing. Work storage: one block of 6 n doubles
// (the sixth holds u^T A) and the copy of A's row lists Pos_Def_Con_Grad
// makes; a second copy, of the column lists, of the same size, unless
// every column j's list holds the indices and value bits of row j's list
// in the same order (a symmetric A entered once per position). An entry
// whose index is 0 or above n in either list ends the process with
// exit(1).
TESSEL_API void Sym_Indef_Bicon_Grad(CSparse& A, CVec& b);

// Lanczos tridiagonalization of a symmetric A from the start vector e_2:
//   r = A q_1,  a_1 = q_1.r;  for i = 2..n:  r -= a_(i-1) q_(i-1),
//   b_i = ||r||, stop if b_i < 1e-12;  q_i = r / b_i,
//   r = A q_i - b_i q_(i-1),  a_i = q_i.r.
// alpha and beta are set to 0 over their whole length first; then
// alpha(i) = a_i = T(i, i) and beta(i) = b_i = T(i, i-1) for i >= 2, beta(1)
// = 0: the vector-held tridiagonal form alg_823 takes. Returns the order k
// of T: n when the recurrence ran to the end, else i - 1 for the i whose
// b_i was below 1e-12 (that b_i is stored). Of order 1 the start vector is
// e_1, so alpha(1) = A(1, 1) and the result is 1; of order 0 the result is
// 0 and nothing is written. A not square, or alpha or beta shorter than n,
// ends the process with exit(1) before anything changes. Work storage: one
// block of 3 n doubles and the copy of A's row lists Pos_Def_Con_Grad
// makes.
TESSEL_API unsigned int LanczosTridiag(CSparse& A, CVec& alpha, CVec& beta);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SOLVERS_H
