// Sequential quadratic method for
//   minimize F(x)  subject to  A x >= b   (x free),
// with surplus w (A x - w = b) and multipliers y >= 0, for the two distance
// objectives. Each iteration evaluates F, g = grad F and H = hess F at x and
// takes one Newton step on g - A^T y = 0, A x - w = b, y_i w_i = mu with
// mu = 0.02 (y.w) / m; eliminating dw leaves the symmetric system
//   [ E    A ] [dy]   [ rho - w + mu/y ]      E = w / y,
//   [ A^T -H ] [dx] = [ sigma          ]
// of order m + n. It is kept in one CSparse S, lower triangle only: the
// A^T block is stored once per call (without its negligible entries), and
// each iteration rewrites only the m + n diagonal entries and the lower
// triangle of the H block in place before LDLt factors S into a fresh L,
// in the order planned once S's pattern is complete (sparse/ordering.h):
// K's own order unless the approximate minimum degree order makes a
// smaller factor, which the shape of S all but rules out.
// E and the diagonal of H are floored at 1e-14 in S only. The step length
// comes from the ratio test on y and w; x is not part of it.
//
// The distance objectives: for F = ||x - p|| the gradient is the unit
// vector u from p and the Hessian (I - u u^T) / ||x - p||; the sum of two
// distances adds two such terms. At x = p neither exists; the term is then
// taken with gradient 0 and Hessian I (see optimize.h).
#include <cmath>
#include <cstdint>

#include "dense/owned.h"
#include "frame/contract.h"
#include "frame/iteration_lines.h"
#include "optimize/newton_step.h"
#include "sparse/ordering.h"
#include "tessel/optimize.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

using detail::OwnedMatrix;
using detail::OwnedVec;

// Entries of A at most this large in magnitude are left out of S: they
// would only add fill to the factor.
constexpr double kNegligible = 1e-14;
// The start point: every entry of x and y at 10, of w at 1.
constexpr double kSqpStartXY = 10.0;
constexpr double kSqpStartW = 1.0;

// The objects keep three coordinates.
bool coordinates_fit(unsigned int n) { return n == 2 || n == 3; }
void require_coordinates(unsigned int n) {
    if (!coordinates_fit(n)) detail::contract_exit();
}
void require_square_order(const CMatrix& H) {
    if (H.M() != H.N()) detail::contract_exit();
    require_coordinates(H.N());
}

// Stores the first n entries of x into q; returns ||q - c|| over them.
double distance_to(const CVec& x, double* q, const double* c, unsigned int n) {
    double sum = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
        q[i] = x[i];
        const double d = q[i] - c[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// g_k += (q_k - c_k) / d over g's entries; nothing at d = 0, where 0 is a
// subgradient of the distance and the fixed point its minimizer.
void add_gradient_term(CVec& g, const double* q, const double* c, double d) {
    if (d == 0.0) return;
    for (unsigned int k = 0; k < g.N(); ++k) g[k] += (q[k] - c[k]) / d;
}

// H += (I - u u^T) / d with u = (q - c) / d, over H's order. At d = 0 the
// term grows without bound as x nears c; the identity stands in for it
// there, which keeps the Newton step finite and holds x at c.
void add_hessian_term(CMatrix& H, const double* q, const double* c, double d) {
    const unsigned int n = H.N();
    if (d == 0.0) {
        for (unsigned int k = 0; k < n; ++k) H[k][k] += 1.0;
        return;
    }
    double u[3];
    for (unsigned int k = 0; k < n; ++k) u[k] = (q[k] - c[k]) / d;
    for (unsigned int k = 0; k < n; ++k) {
        H[k][k] += (1.0 - u[k]) * (1.0 + u[k]) / d;
        for (unsigned int l = 0; l < k; ++l) {
            const double h = -u[k] * u[l] / d;
            H[l][k] += h;
            H[k][l] += h;
        }
    }
}

void clear(CVec& g) {
    for (unsigned int k = 0; k < g.N(); ++k) g[k] = 0.0;
}
void clear(CMatrix& H) {
    for (unsigned int k = 0; k < H.M(); ++k)
        for (unsigned int l = 0; l < H.N(); ++l) H[k][l] = 0.0;
}

// A p with A p >= b is the nearest point to itself, but the iteration
// cannot settle on it: the distance is a cone around p, linear along every
// ray from p, so the Newton model has no curvature to stop at p and the
// steps overshoot it again and again until their length fails (status -9
// for x + y >= -2 and p = 0). So x = p is written and the run starts
// there, where the gradient term 0 and the Hessian term I of a point at
// distance 0 apply and the first iteration meets the tolerances. Returns
// whether it did; otherwise x is overwritten by the caller's start.
bool starts_at_solution(CMatrix& A, CVec& b, dist_func& F, CVec& x) {
    const unsigned int m = A.M(), n = A.N();
    for (unsigned int j = 0; j < n; ++j) x[j] = F.center[j];
    OwnedVec Ap(A * x);
    for (unsigned int i = 0; i < m; ++i)
        if (!(Ap[i] >= b[i])) return false;  // a NaN is not inside either
    return true;
}
// The sum of two distances is flat along the whole segment from p1 to p2;
// the iteration is left to find its way there.
bool starts_at_solution(CMatrix&, CVec&, ray_func&, CVec&) { return false; }

// How a run starts: as the method always has (x = 10, y = 10, w = 1), or,
// in the working frame of a distance run whose data is far from unit scale,
// at u = 10 with w_i = max(1, A u - b) and y_i = 10 / w_i, so that a
// constraint far from the start begins with a small product y_i w_i
// instead of one that overflows.
enum class Start { kStandard, kCentred };

// The safeguard of the distance objective's step (see sqp_dist): the
// Newton model of ||x - p|| is good only within about d = ||x - p|| of x. It
// has no curvature along u = (x - p) / d, and across u it is the model of
// sqrt(t^2 + h^2), on which Newton's method diverges from |t| > h; a step
// longer than d has left the region where the model holds, and is taken
// again with the Hessian I / d of the squared distance's model, whose step
// points at the projection and is no longer than needed to reach it.
constexpr double kModelReach = 1.0;

bool step_within_model(const double* dx, unsigned int n, double theta, dist_func& F) {
    const double d = F.distance;
    if (!(d > 0.0)) return true;
    double len = 0.0;
    for (unsigned int j = 0; j < n; ++j) len += (theta * dx[j]) * (theta * dx[j]);
    return std::sqrt(len) <= kModelReach * d;
}
bool step_within_model(const double*, unsigned int, double, ray_func&) { return true; }

// H = I / d, the Hessian of ||x - p||^2 / (2 d), which has F's gradient.
void squared_model(CMatrix& H, dist_func& F) {
    for (unsigned int j = 0; j < H.N(); ++j)
        for (unsigned int l = 0; l < H.N(); ++l) H[j][l] = j == l ? 1.0 / F.distance : 0.0;
}
void squared_model(CMatrix&, ray_func&) {}

// The distance objective's convergence also asks every pair (y_i, w_i) to
// have a member below 1e-5 (newton_step.h): at a corner whose multiplier
// vanishes x is otherwise free to sit 1e-3 away. The sum of two distances
// keeps the plain test.
bool settled(const CVec& y, const CVec& w, dist_func&) { return detail::pairs_settled(y, w); }
bool settled(const CVec&, const CVec&, ray_func&) { return true; }

// The iteration for either objective; cap is the status of a run that took
// that many steps without converging. value_scale multiplies the printed
// objective (the working frame's unit, 1 outside it).
template <class Objective>
int sqp_core(CMatrix& A, CVec& b, Objective& F, CVec& x, CVec& w, int cap, Start start,
             double value_scale) {
    const unsigned int m = A.M(), n = A.N();

    // S holds the m + n diagonal entries, A^T and H's strict lower triangle;
    // its capacity m + n + m n + n (n - 1) covers that with room to spare.
    std::uint64_t stored = 0;
    for (unsigned int i = 1; i <= m; ++i)
        for (unsigned int j = 1; j <= n; ++j) stored += std::fabs(A(i, j)) > kNegligible;
    const std::uint64_t order = std::uint64_t(m) + n;
    const std::uint64_t capacity = order + std::uint64_t(m) * n + std::uint64_t(n) * (n - 1);
    if (capacity + order > 0xFFFFFFFFull) detail::contract_exit();
    // L's entries lie in row m + j's columns of A's column j and in the
    // j - 1 columns of H left of the diagonal: the rows 1..m of S carry only
    // their diagonal, so nothing fills in among them. Sizing L from that
    // bound, not from a multiple of S's count, keeps the pool right for any
    // fill setting and free of 32-bit wrap-around.
    const unsigned int factor_capacity = static_cast<unsigned int>(stored + n * (n - 1) / 2);

    CSparse S(static_cast<unsigned int>(order), static_cast<unsigned int>(order),
              static_cast<unsigned int>(capacity));
    if (S.inspect() != capacity) detail::contract_exit();
    OwnedMatrix H(n, n);
    OwnedVec y(m), g(n), rho(m), sigma(n), E(m), dw(m), D(static_cast<unsigned int>(order)),
        s(static_cast<unsigned int>(order));
    if (!H.ok()) detail::contract_exit();
    for (const OwnedVec* v : {&y, &g, &rho, &sigma, &E, &dw, &D, &s})
        if (!v->ok()) detail::contract_exit();

    if (starts_at_solution(A, b, F, x)) {
        // x is its own solution: zero multipliers and the exact surplus make
        // the first iteration meet the tolerances.
        OwnedVec Ax(A * x);
        for (unsigned int i = 0; i < m; ++i) {
            y[i] = 0.0;
            w[i] = Ax[i] - b[i];
        }
    } else {
        for (unsigned int j = 0; j < n; ++j) x[j] = kSqpStartXY;
        if (start == Start::kCentred) {
            OwnedVec Ax(A * x);
            for (unsigned int i = 0; i < m; ++i) {
                w[i] = std::fmax(kSqpStartW, Ax[i] - b[i]);
                y[i] = kSqpStartXY / w[i];
            }
        } else {
            for (unsigned int i = 0; i < m; ++i) {
                y[i] = kSqpStartXY;
                w[i] = kSqpStartW;
            }
        }
    }
    // The A^T block below the first m rows, once: only the diagonal and H
    // change from one iteration to the next.
    for (unsigned int i = 1; i <= m; ++i)
        for (unsigned int j = 1; j <= n; ++j)
            if (std::fabs(A(i, j)) > kNegligible) S.stash(m + j, i) = A(i, j);

    const auto neighbors = detail::lower_neighbors(S);
    detail::FactorPlan plan;
    bool planned = false;
    detail::LdltWork ldl_work;
    // One Newton step with the current H into s (dy first, then dx), and
    // dw; returns the widest ratio t of the step.
    auto newton_step = [&](double mu) {
        for (unsigned int i = 0; i < m; ++i) {
            E[i] = w[i] / y[i];
            S(i + 1, i + 1) = detail::clamp_floor(E[i]);
        }
        // Only H's diagonal and lower triangle are read.
        for (unsigned int j = 1; j <= n; ++j) {
            S(m + j, m + j) = -detail::clamp_floor(H(j, j));
            for (unsigned int l = j + 1; l <= n; ++l) S(m + l, m + j) = -H(l, j);
        }

        // S's pattern is complete once H has been written the first time.
        if (!planned) {
            plan = detail::plan_factor(static_cast<unsigned int>(order), m, neighbors);
            planned = true;
        }
        CSparse L;
        if (plan.natural()) {
            L = CSparse(static_cast<unsigned int>(order), static_cast<unsigned int>(order),
                        factor_capacity);
            L.LDLt(S, D);
        } else {
            for (unsigned int r = 1; r <= order; ++r) D(r) = S.getval(r, r);
            L = detail::factor_planned(D, plan, ldl_work, neighbors);
        }

        for (unsigned int i = 0; i < m; ++i) s[i] = rho[i] - w[i] + mu / y[i];
        for (unsigned int j = 0; j < n; ++j) s[m + j] = sigma[j];
        detail::solve_planned(plan, L, D, s, ldl_work, neighbors);
        // The unfloored E: the floor only keeps the factorization sound.
        for (unsigned int i = 0; i < m; ++i) dw[i] = mu / y[i] - w[i] - E[i] * s[i];

        // x has no bound, so only w and y limit the step. The widest ratio
        // does not depend on the order the ratios are met in.
        double t = detail::kStepFactor;
        detail::widen_ratio(t, dw.data, w, s.data, y);
        return t;
    };

    int status = kSolverConverged;
    for (int k = 0;; ++k) {
        const double v = F.val(x);
        F.grad(g);
        F.hessian(H);
        {
            OwnedVec Ax(A * x);
            for (unsigned int i = 0; i < m; ++i) rho[i] = -(Ax[i] - b[i]) + w[i];
            OwnedVec yA(y * A);
            for (unsigned int j = 0; j < n; ++j) sigma[j] = -(yA[j] - g[j]);
        }
        const double rho_norm = euc(rho), sigma_norm = euc(sigma);
        const double gap = y * w;
        // Divided by the constraints alone: x has no complementarity pair.
        const double mu = detail::kCentering * gap / static_cast<double>(m);

        if (solver_verbose != 0)
            detail::print_text(
                detail::format_sqp_values(k, v * value_scale, rho_norm, sigma_norm, gap));
        if (detail::within_tolerance(rho_norm, sigma_norm, gap) && settled(y, w, F)) {
            status = kSolverConverged;
            break;
        }

        double t = newton_step(mu);
        if (!step_within_model(s.data + m, n, detail::kStepFactor / t, F)) {
            // The model's reach was exceeded: the squared distance's model,
            // H = I / d, for this step.
            squared_model(H, F);
            t = newton_step(mu);
        }
        double* const dy = s.data;
        double* const dx = s.data + m;
        double theta;
        if (!detail::step_length(t, k, theta, status)) break;
        detail::take_step(x, dx, n, theta);
        detail::take_step(y, dy, m, theta);
        detail::take_step(w, dw.data, m, theta);
        if (k + 1 == cap) {
            status = cap;
            break;
        }
    }
    return detail::end_of_run(status);
}

// Shapes, then the plain iteration.
template <class Objective>
int sqp(CMatrix& A, CVec& b, Objective& F, CVec& x, CVec& w, int cap) {
    const unsigned int m = A.M(), n = A.N();
    require_coordinates(n);
    if (b.N() != m || x.N() != n || w.N() != m) detail::contract_exit();
    return sqp_core(A, b, F, x, w, cap, Start::kStandard, 1.0);
}

// ---- The distance objective's working frame -----------------------------------
//
// The nearest point of {A x >= b} to p is found in the frame
//   u = (x - p) / 2^e,   row i of A and b divided by 2^r_i,
// where it is the point of {A' u >= b'} nearest the origin, with
//   A'(i, j) = A(i, j) 2^-r_i,  b'_i = (b_i - A_i p) 2^-(r_i + e).
// r_i brings row i's largest magnitude into [1, 2) and 2^e is the largest
// distance from p to a constraint it violates (a lower bound on the
// distance to the region), rounded down to a power of two. So the method
// never squares a distance of 1e155, nor one of 1e-155, and every row has
// unit scale. The residuals b_i - A_i p are formed with p and b_i divided by
// a power of two near their size, so they cannot overflow either. When p is
// the origin and every r_i and e lies within 2^+-kFrameExponent, the
// caller's problem is solved as it is, by the plain iteration.

// Exponents within this bound leave a problem around the origin as it is:
// a factor of 256 either way changes nothing the tolerances of the method
// care about.
constexpr int kFrameExponent = 8;
// A constraint that p meets with a margin beyond 2^kFarMargin working units
// has its b' held there: it could only matter for a nearest point that far
// away, which the frame could not represent anyway.
constexpr int kFarMargin = 500;

int exponent_of(double v) { return (v != 0.0 && std::isfinite(v)) ? std::ilogb(v) : 0; }
bool within_frame(int e) { return e <= kFrameExponent && e >= -kFrameExponent; }

int sqp_dist(CMatrix& A, CVec& b, dist_func& F, CVec& x, CVec& w) {
    const unsigned int m = A.M(), n = A.N();
    require_coordinates(n);
    if (b.N() != m || x.N() != n || w.N() != m) detail::contract_exit();

    // Row exponents, and the size of p and b for the residuals.
    OwnedMatrix Aw(m, n);
    OwnedVec bw(m), u(n), r_exp(m);
    if (!Aw.ok() || !bw.ok() || !u.ok() || !r_exp.ok()) detail::contract_exit();
    double big = 0.0;
    for (unsigned int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(F.center[j]));
    bool translated = false;
    for (unsigned int j = 0; j < n; ++j) translated = translated || F.center[j] != 0.0;
    bool trivial = !translated;
    for (unsigned int i = 0; i < m; ++i) {
        double row = 0.0;
        for (unsigned int j = 0; j < n; ++j) row = std::fmax(row, std::fabs(A[i][j]));
        const int r = exponent_of(row);
        r_exp[i] = r;
        trivial = trivial && within_frame(r);
        for (unsigned int j = 0; j < n; ++j) Aw[i][j] = std::ldexp(A[i][j], -r);
        big = std::fmax(big, std::fabs(std::ldexp(b[i], -r)));
    }
    const int t = exponent_of(big);
    // delta_i = (b'_i - A'_i p) 2^-t; violated where positive. The largest
    // violation over the row's length is a lower bound on the distance to
    // the region.
    double reach = 0.0;
    for (unsigned int i = 0; i < m; ++i) {
        double d = std::ldexp(b[i], -(static_cast<int>(r_exp[i]) + t)), len = 0.0;
        for (unsigned int j = 0; j < n; ++j) {
            d -= Aw[i][j] * std::ldexp(F.center[j], -t);
            len += Aw[i][j] * Aw[i][j];
        }
        bw[i] = d;
        if (d > 0.0 && len > 0.0) reach = std::fmax(reach, d / std::sqrt(len));
    }
    const int e = reach > 0.0 ? exponent_of(reach) + t : 0;
    trivial = trivial && within_frame(e);
    if (trivial) {
        // p = 0 and unit-scale rows: the caller's own problem.
        return sqp_core(A, b, F, x, w, kSqpDistStepCap, Start::kStandard, 1.0);
    }
    for (unsigned int i = 0; i < m; ++i)
        bw[i] = std::fmax(std::ldexp(bw[i], t - e), -std::ldexp(1.0, kFarMargin));

    dist_func G;  // the origin of the working frame
    OwnedVec ww(m);
    if (!ww.ok()) detail::contract_exit();
    const int status = sqp_core(Aw, bw, G, u, ww, kSqpDistStepCap, Start::kCentred,
                                std::ldexp(1.0, e));
    for (unsigned int j = 0; j < n; ++j) x[j] = F.center[j] + std::ldexp(u[j], e);
    for (unsigned int i = 0; i < m; ++i) w[i] = std::ldexp(ww[i], static_cast<int>(r_exp[i]) + e);
    F.val(x);
    return status;
}

}  // namespace

// ---- dist_func ------------------------------------------------------------------

dist_func::dist_func(double x0, double x1, double x2)
    : distance(0.0), center{x0, x1, x2}, point{0.0, 0.0, 0.0} {}

dist_func& dist_func::operator=(const dist_func& other) {
    distance = other.distance;
    for (int i = 0; i < 3; ++i) {
        center[i] = other.center[i];
        point[i] = other.point[i];
    }
    return *this;
}

double dist_func::val(CVec& x) {
    require_coordinates(x.N());
    distance = distance_to(x, point, center, x.N());
    return distance;
}

CVec& dist_func::grad(CVec& g) {
    require_coordinates(g.N());
    clear(g);
    add_gradient_term(g, point, center, distance);
    return g;
}

CMatrix& dist_func::hessian(CMatrix& H) {
    require_square_order(H);
    clear(H);
    add_hessian_term(H, point, center, distance);
    return H;
}

void dist_func::origin(CVec& v) {
    require_coordinates(v.N());
    for (unsigned int i = 0; i < v.N(); ++i) center[i] = v[i];
}

// ---- ray_func -------------------------------------------------------------------

double ray_func::val(CVec& x) {
    require_coordinates(x.N());
    distance1 = distance_to(x, point, end1, x.N());
    distance2 = distance_to(x, point, end2, x.N());
    return distance1 + distance2;
}

CVec& ray_func::grad(CVec& g) {
    require_coordinates(g.N());
    clear(g);
    add_gradient_term(g, point, end1, distance1);
    add_gradient_term(g, point, end2, distance2);
    return g;
}

CMatrix& ray_func::hessian(CMatrix& H) {
    require_square_order(H);
    clear(H);
    add_hessian_term(H, point, end1, distance1);
    add_hessian_term(H, point, end2, distance2);
    return H;
}

void ray_func::origin(CVec& first, CVec& second) {
    require_coordinates(first.N());
    require_coordinates(second.N());
    for (unsigned int i = 0; i < first.N(); ++i) end1[i] = first[i];
    for (unsigned int i = 0; i < second.N(); ++i) end2[i] = second[i];
}

// ---- SQP_alg --------------------------------------------------------------------

int SQP_alg(CMatrix& A, CVec& b, dist_func& F, CVec& x, CVec& w) { return sqp_dist(A, b, F, x, w); }

int SQP_alg(CMatrix& A, CVec& b, ray_func& F, CVec& x, CVec& w) {
    return sqp(A, b, F, x, w, kSqpRayStepCap);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
