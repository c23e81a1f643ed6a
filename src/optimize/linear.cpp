// Primal-dual path-following interior-point method for
//   maximize c^T x  subject to  A x <= b,  x >= 0,
// with slacks w (A x + w = b), duals y and dual slacks z (A^T y - z = c).
// Each iteration takes one Newton step on A x + w = b, A^T y - z = c,
// x_j z_j = mu, y_i w_i = mu with mu = 0.02 gap / (m + n); eliminating dz
// and dw leaves the quasi-definite system
//   [ -E  A ] [dy]   [ rho + w - mu/y   ]      E = w / y,  F = z / x,
//   [ A^T F ] [dx] = [ sigma - z + mu/x ]
// which LDLt_QD factors without forming it, E and F floored at 1e-14 in the
// matrix only. The step goes 0.9 of the way to the boundary of the positive
// orthant, or all the way (theta = 1) when that is closer than 0.9 of it.
//
// The two overloads run one loop over the reading of A (reading.h). A's
// pattern is the same in every iteration, only the diagonal moves, so the
// order the system is factored in and the exact count of L's entries (the
// factor's pool) are found once per call: the approximate minimum degree
// order of K's pattern where it makes a smaller factor than K's own order,
// K's own order otherwise (sparse/ordering.h). The Newton step is the same
// in either order; only the rounding of the factorization differs.
#include <cstdint>

#include "frame/contract.h"
#include "dense/owned.h"
#include "frame/iteration_lines.h"
#include "optimize/newton_step.h"
#include "optimize/reading.h"
#include "sparse/ordering.h"
#include "tessel/optimize.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

using detail::OwnedVec;

template <class Reading>
int loop_lp(Reading A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    const unsigned int m = A.M(), n = A.N();
    detail::require_loop_shapes(m, n, b, c, x, z, y, w);
    const auto neighbors = detail::qd_neighbors(A.A);
    const unsigned int order = detail::factor_order(m, n);
    const detail::FactorPlan plan = detail::plan_factor(order, m, neighbors);
    detail::factor_capacity(plan.symbolic.entries, m, n);  // checked once, before the first step
    detail::LdltWork ldl_work;

    detail::NewtonWork work(m, n);
    auto& [rho, sigma, E, F, dw, dz, D, s] = work;

    int status = kSolverConverged;
    for (int k = 0;; ++k) {
        if (k == kSolverStepCap) {
            status = k;
            break;
        }
        {
            OwnedVec Ax(A.times(x));
            for (unsigned int i = 0; i < m; ++i) rho[i] = -(Ax[i] - b[i]) - w[i];
            OwnedVec yA(A.transposed_times(y));
            for (unsigned int j = 0; j < n; ++j) sigma[j] = -(yA[j] - c[j]) + z[j];
        }
        const double rho_norm = euc(rho), sigma_norm = euc(sigma);
        const double gap = z * x + y * w;
        const double mu = detail::kCentering * gap / static_cast<double>(order);

        if (solver_verbose != 0)
            detail::print_text(detail::format_iteration_values(k, c * x + f, rho_norm, b * y + f,
                                                               sigma_norm, gap));
        if (detail::within_tolerance(rho_norm, sigma_norm, gap)) {
            status = kSolverConverged;
            break;
        }

        for (unsigned int i = 0; i < m; ++i) E[i] = w[i] / y[i];
        for (unsigned int j = 0; j < n; ++j) F[j] = z[j] / x[j];
        for (unsigned int i = 0; i < m; ++i) D[i] = -detail::clamp_floor(E[i]);
        for (unsigned int j = 0; j < n; ++j) D[m + j] = detail::clamp_floor(F[j]);

        CSparse L = detail::factor_planned(D, plan, ldl_work, neighbors);

        for (unsigned int i = 0; i < m; ++i) s[i] = rho[i] + w[i] - mu / y[i];
        for (unsigned int j = 0; j < n; ++j) s[m + j] = sigma[j] - z[j] + mu / x[j];
        detail::solve_planned(plan, L, D, s, ldl_work, neighbors);
        double* const dy = s.data;
        double* const dx = s.data + m;

        if (!detail::finish_newton_step(k, mu, x, z, y, w, dx, dy, work, status)) break;
    }
    return detail::end_of_run(status);
}

template <class Reading>
int int_pt(Reading A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    return detail::from_standard_start(A.M(), A.N(), b, c, x, y, [&](CVec& z, CVec& w) {
        return loop_lp(A, b, c, x, z, y, w, f);
    });
}

}  // namespace

int INT_PT(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    return int_pt(detail::DenseReading{A}, b, c, x, y, f);
}

int INT_PT(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    return int_pt(detail::SparseReading{A}, b, c, x, y, f);
}

int Loop_LP(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    return loop_lp(detail::DenseReading{A}, b, c, x, z, y, w, f);
}

int Loop_LP(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    return loop_lp(detail::SparseReading{A}, b, c, x, z, y, w, f);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
