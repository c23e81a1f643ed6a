// Optimization: primal-dual interior-point methods for linear and quadratic
// programs, the two solver settings they read, the sequential quadratic
// method for the distance objectives, and the vertices of a polygon.
// Everything past the settings is described under its own banner below.
//
// Both methods take one Newton step per iteration on the perturbed
// optimality conditions (complementarity products pulled towards
// mu = 0.02 * gap / (m + n)), reduced to a symmetric quasi-definite system
// of order m + n that is factored by L D L^T (sparse.h) and never stored
// densely; only the factor L is stored. Iteration k (counted from 0) stops
//   with kSolverConverged (0)      when ||rho|| < 1e-6, ||sigma|| < 1e-6 and
//                                  gap < 1e-6 at its start (all strict,
//                                  absolute, Euclidean norms), and the
//                                  further test of each method below holds;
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
//
// Order (INT_PT, INT_PTQ, SQP_alg and the loops): the system is factored in
// the order QD_order (sparse.h) describes, chosen once per call from A's
// pattern: one diagonal block whole, the other by minimum degree, when
// that gives L fewer entries than the system's own order; the solve is then
// refined until a correction no longer halves its residual (at most three
// corrections). A step whose pivots in that order lose the signs of the
// system's diagonal (rounding near the end of hard runs) is factored in the
// system's own order instead, and solved as there. The method is the same
// in every order; the rounding of its steps is the order's, so runs that
// end a few steps after their solves lose digits may take a step or a few
// more or fewer. Where the own order is kept (every system whose own order
// is already the sparsest, such as the examples of these headers) the
// results and printed lines are those of the own order to the bit.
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
//
// Scale. Let 2^r_i be the largest |A(i, j)| of row i rounded down to a
// power of two, 2^s_j the same for column j of A with its rows divided by
// 2^r_i, and 2^beta, 2^kappa the same for b_i / 2^r_i and c_j / 2^s_j (an
// exponent is 0 for an all-zero or non-finite line). Convergence also needs
// the three tolerances to hold for the data at unit scale:
//   sqrt(sum (rho_i 2^-(r_i + beta))^2) < 1e-6,
//   sqrt(sum (sigma_j 2^-(s_j + kappa))^2) < 1e-6,  gap 2^-(beta + kappa) < 1e-6,
// so a status of 0 means residuals and gap small against the data's own
// size as well as absolutely (for data of order 1 or more this follows from
// the absolute test). The printed norms are the absolute ones.

// Checks b (length m) and c (length n) against A, then x (n) and y (m);
// any mismatch ends the process with exit(1) before anything is printed.
// Starts from x = z = 10 (n entries) and y = w = 10 (m entries), runs
// Loop_LP, prints "Return status = <status>\n" and returns the status.
// When any of the exponents r_i, s_j, beta, kappa above exceeds 8 in
// magnitude, the start is 10 at unit scale instead: x_j = 10 * 2^(beta -
// s_j), z_j = 10 * 2^(kappa + s_j), y_i = 10 * 2^(kappa - r_i), w_i = 10 *
// 2^(beta + r_i), which is where the iteration at unit scale would start
// (the Newton steps, gap and ratio test are invariant under the scaling).
// Afterwards x holds the primal and y the dual iterate of the last accepted
// step. f only shifts the printed objectives. An m or n of 0 is allowed
// (with both 0 the first line already meets the tolerances).
TESSEL_API int INT_PT(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);
// As above with a sparse A, read through its row and column lists; for the
// same values the results and lines are those of the dense overload.
// Duplicate entries of A count as their sum: the factorization folds them
// (CSparse::sum_duplicates), which changes A's lists, not its values.
TESSEL_API int INT_PT(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);

// The iteration alone from the caller's strictly positive start point
// (x, z of length n; y, w of length m; b of m, c of n, else exit(1) before
// any output), updated in place; returns the status. The start point is not
// checked for positivity. A start point that already meets the tolerances
// prints one line (the six values and " status:     0") and is returned
// unchanged.
TESSEL_API int Loop_LP(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f);
TESSEL_API int Loop_LP(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f);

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
// Convergence also needs every complementary pair (x_j, z_j) and (y_i, w_i)
// to have a member below 1e-6: where an active constraint's multiplier
// vanishes both members shrink only like the square root of the gap, and
// the test keeps a converged x within about 1e-4 of the solution there too.

// As INT_PT for this problem: checks b, c, then x and y (exit(1) before any
// output), starts from 10 everywhere, runs Loop_QPI, prints
// "Return status = <status>\n" and returns the status.
TESSEL_API int INT_PTQ(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f);
// The iteration alone, as Loop_LP.
TESSEL_API int Loop_QPI(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f);

// ---- Sequential quadratic method with distance objectives -------------------
//
// minimize F(x) subject to A x >= b (x free in sign), for a dense A of
// m x n with n = 2 or 3, and F one of the two objective objects below. Each
// iteration k evaluates F, its gradient g and Hessian H at x (val, grad,
// hessian, in that order) and takes one Newton step on grad F(x) - A^T y = 0,
// A x - w = b, y_i w_i = mu with mu = 0.02 (y.w) / m, reduced by eliminating
// dw to
//   [ E    A ] [dy]   [ rho - w + mu/y ]      E = w / y,
//   [ A^T -H ] [dx] = [ sigma          ]      rho = b - A x + w,  sigma = g - A^T y,
// E and the diagonal of H floored at 1e-14 in the matrix only. The step
// length is theta = 0.9 / max(0.9, largest -dw_i / w_i, largest -dy_i / y_i):
// it is taken from y and w alone, so nothing but theta limits the step in x,
// and there is no line search. Iteration k stops
//   with kSolverConverged (0)    when ||rho|| < 1e-6, ||sigma|| < 1e-6 and
//                                y.w < 1e-6 at its start (strict, absolute);
//   with solver_step_failed(k)   when theta < 1e-5; x and w as before it;
//   with the cap                 kSqpDistStepCap (201) for dist_func and
//                                kSqpRayStepCap (101) for ray_func, once
//                                that many steps were taken without
//                                convergence; x and w hold the last iterate.
// A region the method cannot handle (empty, or, for ray_func, one over
// which F has no minimizer the iteration can reach) ends with one of the
// nonzero statuses; a diverging ray_func run may leave x very large (|x|
// near 1e12 has been seen).
//
// dist_func runs have three safeguards, so that every nonempty region
// gives its nearest point (to within about 1e-4 of the frame's unit):
//   - the frame: the method runs on u = (x - p) / 2^e over {A' u >= b'},
//     A' = A with row i divided by 2^r_i, where 2^r_i is row i's largest
//     magnitude and 2^e the largest distance from p to a constraint p
//     violates, each rounded down to a power of two; b' = (b - A p) /
//     2^(r + e), formed without overflow. So no distance of 1e155 is ever
//     squared. For p = 0 with every r_i and e within -8 .. 8 the caller's
//     problem is solved as it is, by the plain iteration; otherwise the run
//     starts at u = 10 (x = p + 10 * 2^e) with w_i = max(1, A'u - b'_i) and
//     y_i = 10 / w_i, its lines print F in the caller's units and the
//     residuals and gap in the frame's, and a constraint p meets by more
//     than 2^500 units is held at that margin;
//   - the step: a step of x longer than ||x - p|| (beyond the reach of the
//     distance's Newton model, which has no curvature along x - p) is taken
//     again with the Hessian I / ||x - p|| of the squared distance;
//   - convergence also asks every pair (y_i, w_i) to have a member below
//     1e-6: where an active constraint's multiplier vanishes, both shrink
//     only like the square root of the gap.
// The tolerances bound residuals and gap, not x: a converged x is feasible
// and its F minimal to about 1e-6, and x lies within about 1e-4 of the
// exact minimizer (relative to the frame's unit 2^e, for far-off data).
//
// Printing (standard output, "C" locale) while solver_verbose is nonzero:
//   "%3d %14.7e %8.1e %8.1e %8.1e"   k, F(x), ||rho||, ||sigma||, y.w
// without a line end, then " Theta: %8.5f\n", and at the end
// " status: %5d\n" (directly behind the values when the run converged).
// There is no "Return status = " line.

constexpr int kSqpDistStepCap = 201;  // dist_func: stop after 201 steps
constexpr int kSqpRayStepCap = 101;   // ray_func: stop after 101 steps

// The objects hold up to three coordinates. Every operation takes a target
// of 2 or 3 entries (vectors) or of order 2 or 3 (square matrices) and ends
// the process with exit(1), before anything is written, on any other shape.
// grad and hessian read the point and distance(s) stored by the last val,
// so val must be called first at each new point.
//
// A point at distance 0 from a fixed point (an iterate that has reached it)
// has no gradient or Hessian of its distance there: that term is taken in
// its limit that keeps the Newton step finite, a gradient term of 0 (0 is a
// subgradient of the distance at its minimizer) and the identity as
// Hessian term (the curvature of ||x - p||^2 / 2, bounded).

// F(x) = ||x - p||: SQP_alg then finds the point of {A x >= b} nearest p.
struct TESSEL_API dist_func {
    double distance;   // ||point - center||, from the last val; 0 before any
    double center[3];  // p
    double point[3];   // the point of the last val; the origin before any

    // center = (x0, x1, x2); distance and point are 0.
    dist_func(double x0 = 0.0, double x1 = 0.0, double x2 = 0.0);
    // Copies all seven members; returns this object.
    dist_func& operator=(const dist_func& other);

    // point = x (its N = 2 or 3 entries), distance = sqrt of the sum over
    // i < N of (point_i - center_i)^2; returns distance.
    double val(CVec& x);
    // g_k = u_k = (point_k - center_k) / distance for k = 0, 1 and, when g
    // has 3 entries, 2; g = 0 at distance 0. Returns g.
    CVec& grad(CVec& g);
    // H = (I - u u^T) / distance over H's order (2 or 3), u as in grad: H(k,
    // k) = (1 - u_k)(1 + u_k) / distance, H(k, l) = H(l, k) = -u_k u_l /
    // distance; H = I at distance 0. Returns H.
    CMatrix& hessian(CMatrix& H);
    // center_i = v_i for each of v's 2 or 3 entries; the rest stay.
    void origin(CVec& v);
};

// F(x) = ||x - p1|| + ||x - p2||: SQP_alg then finds the point of
// {A x >= b} through which the broken path from p1 to p2 is shortest. A
// plain structure whose members a host sets directly; its operations are
// internal to the library (SQP_alg calls them) and are not exported. All
// members start at 0.
struct ray_func {
    double distance1 = 0.0;             // ||point - end1||, from the last val
    double distance2 = 0.0;             // ||point - end2||, from the last val
    double end1[3] = {0.0, 0.0, 0.0};   // p1
    double end2[3] = {0.0, 0.0, 0.0};   // p2
    double point[3] = {0.0, 0.0, 0.0};  // the point of the last val

    // point = x (2 or 3 entries); stores both distances; returns their sum.
    double val(CVec& x);
    // g_k = (point_k - end1_k) / distance1 + (point_k - end2_k) / distance2,
    // for k = 0, 1 and 2 when g has 3 entries; a term at distance 0 is 0.
    CVec& grad(CVec& g);
    // The sum of the two terms (I - u u^T) / distance1 and (I - v v^T) /
    // distance2 (u, v the unit vectors from end1 and end2), written as
    // dist_func writes its one term; a term at distance 0 is I.
    CMatrix& hessian(CMatrix& H);
    // end1 = first, end2 = second (each 2 or 3 entries).
    void origin(CVec& first, CVec& second);
};

// Minimizes F over {A x >= b} from x = 10 (n entries), y = 10 and w = 1 (m
// entries); returns the status. Afterwards x and w hold the last accepted
// iterate, with w = A x - b at a converged solution, and F holds the point
// of its last val (the final x after a converged run).
//
// dist_func whose center p (its first n coordinates) satisfies A p >= b,
// inside the region or on its boundary, is its own nearest point, which the
// iteration could not settle on (the distance has no curvature along the
// rays from p, so the steps overshoot p until their length fails): the run
// starts at x = p instead, with y = 0 and w = A p - b, prints one iteration
// line (objective 0) ending in " status:     0" and returns 0 with x = p.
// So does every dist_func run with m = 0; a ray_func run with m = 0 is the
// unconstrained iteration.
//
// exit(1) before anything is printed or written unless A has 2 or 3
// columns, b and w have A's m entries and x has its n.
TESSEL_API int SQP_alg(CMatrix& A, CVec& b, dist_func& F, CVec& x, CVec& w);
TESSEL_API int SQP_alg(CMatrix& A, CVec& b, ray_func& F, CVec& x, CVec& w);

// ---- Polygon vertices ----------------------------------------------------------
//
// The vertices of the convex polygon P = {x : A x <= b, x >= 0}, for A of
// m x n (n >= 2; only the first two coordinates are swept), found by 20
// linear programs: for j = 0..19, INT_PT maximizes c.x over P with c =
// (cos a_j, sin a_j, 0, ...), a_j = 0.01 - 0.315 j, so the sweep runs
// clockwise over about 343 degrees. Each maximizer x is written into the
// next row of V unless its Euclidean distance to the row stored just before
// is at most 0.01; it is compared with that row only. So the
// sweep, coming round to its start again, stores the first vertex once
// more as the last row (a triangle gives 4 rows, the first repeated last).
// The sweep stops early when V's rows are full. V is not resized: it must
// have at least one row and exactly n columns.
//
// Returns the number of rows written, or, when a linear program ends with
// a nonzero status s, a negative value at once: -201 when INT_PT reached
// its step cap, s = -(k + 1) when the step of its iteration k failed (so
// -201 also for a failure of the last allowed step). The rows written
// before stay in V. An empty or unbounded P ends that way.
//
// Each INT_PT run prints its own lines, up to 20 runs per call.
// exit(1), before anything is printed or written, unless b has m entries,
// n >= 2, V has n columns and at least one row.
TESSEL_API int polygon_vertices(CMatrix& A, CVec& b, CMatrix& V);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_OPTIMIZE_H
