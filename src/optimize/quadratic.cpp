// Primal-dual path-following interior-point method for
//   minimize c^T x + x.x / 2  subject to  A x >= b,  x >= 0,
// with surplus w (A x - w = b), duals y and dual slacks z
// (A^T y + z - x = c). The Newton step on A x - w = b, A^T y + z - x = c,
// x_j z_j = mu, y_i w_i = mu, with dz and dw eliminated, is
//   [ -(F + I)  A^T ] [dx]   [ sigma + z - mu/x ]     E = w / y,  F = z / x,
//   [    A       E  ] [dy] = [ rho - w + mu/y   ]
// factored by LDLt_QDt's row step, the diagonal floored at 1e-14 in the
// matrix only, in the order found once per call as for the LP (linear.cpp).
// The identity Hessian shows only in sigma (+ x), in the -1 added to F and
// in the x.x / 2 of the printed objectives; the rest is the LP iteration's,
// except that convergence also asks every complementary pair to have one
// member below 1e-6 (newton_step.h), which bounds x's error where an
// active constraint has a vanishing multiplier.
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

int loop_qp(detail::DenseReading A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w,
            double f) {
    const unsigned int m = A.M(), n = A.N();
    detail::require_loop_shapes(m, n, b, c, x, z, y, w);
    const auto neighbors = detail::qdt_neighbors(A.A);
    const unsigned int order = detail::factor_order(m, n);
    const detail::FactorPlan plan = detail::plan_factor(order, n, neighbors);
    detail::factor_capacity(plan.first().symbolic.entries, m, n);  // checked before the first step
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
            for (unsigned int i = 0; i < m; ++i) rho[i] = -(Ax[i] - b[i]) + w[i];
            OwnedVec yA(A.transposed_times(y));
            for (unsigned int j = 0; j < n; ++j) sigma[j] = -(yA[j] - c[j]) - z[j] + x[j];
        }
        const double rho_norm = euc(rho), sigma_norm = euc(sigma);
        const double gap = z * x + y * w;
        const double mu = detail::kCentering * gap / static_cast<double>(order);

        if (solver_verbose != 0) {
            const double half_xx = 0.5 * (x * x);
            detail::print_text(detail::format_iteration_values(
                k, c * x + half_xx + f, rho_norm, b * y - half_xx + f, sigma_norm, gap));
        }
        if (detail::within_tolerance(rho_norm, sigma_norm, gap) && detail::pairs_settled(x, z) &&
            detail::pairs_settled(y, w)) {
            status = kSolverConverged;
            break;
        }

        for (unsigned int i = 0; i < m; ++i) E[i] = w[i] / y[i];
        for (unsigned int j = 0; j < n; ++j) F[j] = z[j] / x[j];
        for (unsigned int j = 0; j < n; ++j) D[j] = -detail::clamp_floor(F[j] + 1.0);
        for (unsigned int i = 0; i < m; ++i) D[n + i] = detail::clamp_floor(E[i]);

        CSparse L = detail::factor_planned(D, plan, ldl_work, neighbors);

        for (unsigned int j = 0; j < n; ++j) s[j] = sigma[j] + z[j] - mu / x[j];
        for (unsigned int i = 0; i < m; ++i) s[n + i] = rho[i] - w[i] + mu / y[i];
        detail::solve_planned(plan, L, D, s, ldl_work, neighbors);
        double* const dx = s.data;
        double* const dy = s.data + n;

        if (!detail::finish_newton_step(k, mu, x, z, y, w, dx, dy, work, status)) break;
    }
    return detail::end_of_run(status);
}

}  // namespace

int INT_PTQ(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    return detail::from_standard_start(A.M(), A.N(), b, c, x, y, [&](CVec& z, CVec& w) {
        return loop_qp(detail::DenseReading{A}, b, c, x, z, y, w, f);
    });
}

int Loop_QPI(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    return loop_qp(detail::DenseReading{A}, b, c, x, z, y, w, f);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
