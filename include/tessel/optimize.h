// Optimization: primal-dual interior-point methods for linear and quadratic
// programs, and the two solver settings they read.
//
// Both methods take one Newton step per iteration on the perturbed
// optimality conditions (complementarity products pulled towards
// mu = 0.02 * gap / (m + n)), reduced to a symmetric quasi-definite system
// of order m + n that is factored by L D L^T (sparse.h) and never stored
// densely; only the factor L is stored. Iteration k (counted from 0) stops
//   with kSolverConverged (0)      when ||rho|| < 1e-6, ||sigma|| < 1e-6 and
//                                  gap < 1e-6 at its start (all strict,
//                                  absolute, Euclidean norms);
//   with solver_step_failed(k)     when its step length theta falls below
//        = -(k + 1)                1e-5, the vectors left as before it;
//   with kSolverStepCap (201)      when 201 steps were taken; the vectors
//                                  hold the last iterate.
// The step length is theta = 0.9 / max(0.9, largest of -dv / v over every
// entry v of x, z, y, w), so theta <= 1 and every accepted iterate stays
// strictly positive. These statuses are the solvers' own, not codes of the
// status table of status.h: in particular -1 means that the first step
// failed, never a cancellation. Infeasible and unbounded problems are not
// recognised as such; they end with a nonzero status.
//
// Printing (standard output, numbers in the "C" locale whatever the host's
// locale): while solver_verbose is nonzero each iteration prints
//   "%3d %14.7e %8.1e %14.7e %8.1e %8.1e"   k, primal objective + f, ||rho||,
//                                           dual objective + f, ||sigma||, gap
// without a line end, then " Theta: %8.5f\n" once theta is known, and the
// run ends with " status: %5d\n" (directly behind the six values when the
// run converged). INT_PT and INT_PTQ then print "Return status = <status>\n"
// and flush, whatever solver_verbose says.
//
// Sizes: a length of b, c, x, z, y or w that disagrees with A ends the
// process with exit(1) before anything is printed or written. A factor L
// whose entries cannot be counted in one CSparse (more than 2^32 - 1 - m - n
// of them) ends the process with exit(1) as well, before any output. The
// factor's pool is sized from an exact count of L's entries for the given
// pattern of A, made once per call, so a problem the method can solve never
// meets the full-pool exit of CSparse.
#ifndef TESSEL_OPTIMIZE_H
#define TESSEL_OPTIMIZE_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// ---- Settings -----------------------------------------------------------------
//
// Read by every solver of this family; nothing in the library changes them.
// A host or a test may set them through the setters below (not while a
// solver runs on another thread).

// Nonzero (initially 1): the solvers print their iteration, Theta and status
// lines. The "Return status = " line of INT_PT / INT_PTQ is printed always.
extern TESSEL_API int solver_verbose;
// Initially 6: the storage estimate of a factor, in entries per element of
// A (per stored element of a sparse A, per element of a dense A). An
// estimate can fall short of the fill, so the solvers below size their
// factors from the exact count of L's entries instead and no value of this
// setting changes their results; it is kept, with its value, for hosts that
// read it.
extern TESSEL_API unsigned int ldl_fill_factor;

// Sets solver_verbose to value and returns its previous value.
TESSEL_API int set_solver_verbose(int value);
// Sets ldl_fill_factor to value and returns its previous value.
TESSEL_API unsigned int set_ldl_fill_factor(unsigned int value);

// ---- Statuses of the solvers (not codes of the status table) ----------------

constexpr int kSolverConverged = 0;
// The step counter's cap: a run stops after step kSolverStepCap - 1, with
// status kSolverStepCap. 201 steps are plenty for the problems the fixed
// tolerance suits; a run that needs more has stalled.
constexpr int kSolverStepCap = 201;
// The status of a run whose step length fell below 1e-5 in iteration k
// (counted from 0): -1 for the very first step.
constexpr int solver_step_failed(int k) { return -(k + 1); }

// ---- Linear programs -------------------------------------------------------
//
// maximize c^T x subject to A x <= b and x >= 0, for A of m x n, with
// primal slacks w (A x + w = b), duals y and dual slacks z (A^T y - z = c):
//   rho = b - A x - w,  sigma = c - A^T y + z,  gap = z.x + y.w,
//   primal objective c.x + f,  dual objective b.y + f.
// The Newton system is [-E, A; A^T, F] (dy, dx) = (rho + w - mu/y,
// sigma - z + mu/x) with E = w/y and F = z/x, each clamped below at 1e-14
// in the matrix only (a NaN counts as below).

// Checks b (length m) and c (length n) against A, then x (n) and y (m);
// any mismatch ends the process with exit(1) before anything is printed.
// Starts from x = z = 10 (n entries) and y = w = 10 (m entries), runs
// Loop_LP, prints "Return status = <status>\n" and returns the status.
// Afterwards x holds the primal and y the dual iterate of the last accepted
// step. f only shifts the printed objectives. An m or n of 0 is allowed
// (with both 0 the first line already meets the tolerances).
TESSEL_API int INT_PT(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);
// As above with a sparse A, read through its row and column lists; for the
// same values the results and lines are those of the dense overload.
TESSEL_API int INT_PT(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);

// The iteration alone from the caller's strictly positive start point
// (x, z of length n; y, w of length m; b of m, c of n, else exit(1) before
// any output), updated in place; returns the status. The start point is not
// checked for positivity. A start point that already meets the tolerances
// prints one line (the six values and " status:     0") and is returned
// unchanged.
TESSEL_API int Loop_LP(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w,
                       double f);
TESSEL_API int Loop_LP(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w,
                       double f);

// ---- Quadratic programs ------------------------------------------------------
//
// minimize c^T x + x.x / 2 subject to A x >= b and x >= 0 (the Hessian is
// always the identity), for a dense A of m x n, with surplus w
// (A x - w = b), duals y and dual slacks z (A^T y + z - x = c):
//   rho = b - A x + w,  sigma = c - A^T y - z + x,  gap = z.x + y.w,
//   primal objective c.x + x.x/2 + f,  dual objective b.y - x.x/2 + f.
// The Newton system is [-(F + I), A^T; A, E] (dx, dy) = (sigma + z - mu/x,
// rho - w + mu/y), F + I and E clamped below at 1e-14 in the matrix only.
// With c = -p the solution is the point of {x >= 0, A x >= b} nearest p.

// As INT_PT for this problem: checks b, c, then x and y (exit(1) before any
// output), starts from 10 everywhere, runs Loop_QPI, prints
// "Return status = <status>\n" and returns the status.
TESSEL_API int INT_PTQ(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);
// The iteration alone, as Loop_LP.
TESSEL_API int Loop_QPI(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w,
                        double f);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_OPTIMIZE_H
