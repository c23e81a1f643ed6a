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
//
// Scale. With powers of two R = diag(2^-r_i), C = diag(2^-s_j) that bring
// every row and then every column of A' = R A C to a largest magnitude in
// [1, 2), and 2^-beta, 2^-kappa that do the same for b' = R b and c' = C c,
// the problem in x'' = C^-1 x / 2^beta, y'' = R^-1 y / 2^kappa (and w'', z''
// alike) has unit scale. The primal-dual Newton step, the gap, mu and the
// ratio test are all invariant under this change of variables, so the
// iteration is the same in either frame and runs in the caller's; the
// frame enters in two places only:
//   - a run converges when the tolerances hold both for rho, sigma and the
//     gap as they are and for the unit-scale ones, rho_i 2^-(r_i + beta),
//     sigma_j 2^-(s_j + kappa), gap 2^-(beta + kappa): residuals small
//     against the data's own scale as well as absolutely. Where b and c
//     are at least of order 1 and A's rows and columns near it (the usual
//     case) the second test follows from the first;
//   - INT_PT starts from 10 in the unit-scale frame when any of the
//     exponents exceeds kStartExponent in magnitude (a start of 10 on data
//     of scale 1e-6 is a million times off centre), and from 10 itself
//     otherwise, so problems near unit scale run exactly as they always did.
// Scaling by powers of two is exact, so nothing is lost to rounding.
#include <cmath>
#include <cstdint>
#include <memory>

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

// Exponents beyond this move INT_PT's start into the unit-scale frame; data
// within a factor of 256 of unit scale keeps the fixed start of 10, and
// with it its runs to the bit.
constexpr int kStartExponent = 8;

// The exponent e with |v| 2^-e in [1, 2); 0 for 0 and for what is not
// finite (such data cannot be helped by scaling).
int exponent_of(double v) { return (v != 0.0 && std::isfinite(v)) ? std::ilogb(v) : 0; }

// Every stored value of A as visit(i, j, a), 1-based.
template <class Visit>
void each_value(CMatrix& A, Visit visit) {
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (unsigned int j = 1; j <= A.N(); ++j) visit(i, j, A(i, j));
}
template <class Visit>
void each_value(CSparse& A, Visit visit) {
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            const element& e = A.elements[s];
            if (e.col >= 1 && e.col <= A.N()) visit(i, e.col, e.val);
        }
}

// The unit-scale frame of the problem (see the file's head): A's row and
// column exponents r and s, and beta and kappa for b and c.
struct Frame {
    std::unique_ptr<int[]> r, s;
    int beta = 0, kappa = 0;
    bool moves_start = false;
};

template <class Matrix>
Frame unit_frame(Matrix& A, const CVec& b, const CVec& c) {
    const unsigned int m = A.M(), n = A.N();
    Frame fr;
    fr.r.reset(detail::must_new_array<int>(std::size_t(m) + 1));
    fr.s.reset(detail::must_new_array<int>(std::size_t(n) + 1));
    {
        std::unique_ptr<double[]> big(detail::must_new_array<double>(std::size_t(m) + n + 1));
        for (unsigned int k = 0; k < m + n; ++k) big[k] = 0.0;
        each_value(A, [&](unsigned int i, unsigned int, double a) {
            big[i - 1] = std::fmax(big[i - 1], std::fabs(a));
        });
        for (unsigned int i = 0; i < m; ++i) fr.r[i] = exponent_of(big[i]);
        each_value(A, [&](unsigned int i, unsigned int j, double a) {
            big[m + j - 1] = std::fmax(big[m + j - 1], std::fabs(std::ldexp(a, -fr.r[i - 1])));
        });
        for (unsigned int j = 0; j < n; ++j) fr.s[j] = exponent_of(big[m + j]);
    }
    double bb = 0.0, cc = 0.0;
    for (unsigned int i = 0; i < m; ++i) bb = std::fmax(bb, std::fabs(std::ldexp(b[i], -fr.r[i])));
    for (unsigned int j = 0; j < n; ++j) cc = std::fmax(cc, std::fabs(std::ldexp(c[j], -fr.s[j])));
    fr.beta = exponent_of(bb);
    fr.kappa = exponent_of(cc);
    auto far = [](int e) { return e > kStartExponent || e < -kStartExponent; };
    fr.moves_start = far(fr.beta) || far(fr.kappa);
    for (unsigned int i = 0; i < m; ++i) fr.moves_start = fr.moves_start || far(fr.r[i]);
    for (unsigned int j = 0; j < n; ++j) fr.moves_start = fr.moves_start || far(fr.s[j]);
    return fr;
}

// 10 everywhere in the unit-scale frame, in the caller's variables.
void unit_frame_start(const Frame& fr, CVec& x, CVec& z, CVec& y, CVec& w) {
    for (unsigned int j = 0; j < x.N(); ++j) {
        x[j] = std::ldexp(detail::kStart, fr.beta - fr.s[j]);
        z[j] = std::ldexp(detail::kStart, fr.kappa + fr.s[j]);
    }
    for (unsigned int i = 0; i < y.N(); ++i) {
        y[i] = std::ldexp(detail::kStart, fr.kappa - fr.r[i]);
        w[i] = std::ldexp(detail::kStart, fr.beta + fr.r[i]);
    }
}

// The stopping test in the unit-scale frame.
bool within_unit_tolerance(const Frame& fr, const OwnedVec& rho, const OwnedVec& sigma,
                           double gap) {
    double rr = 0.0, ss = 0.0;
    for (unsigned int i = 0; i < rho.N(); ++i) {
        const double v = std::ldexp(rho[i], -(fr.r[i] + fr.beta));
        rr += v * v;
    }
    for (unsigned int j = 0; j < sigma.N(); ++j) {
        const double v = std::ldexp(sigma[j], -(fr.s[j] + fr.kappa));
        ss += v * v;
    }
    return detail::within_tolerance(std::sqrt(rr), std::sqrt(ss),
                                    std::ldexp(gap, -(fr.beta + fr.kappa)));
}

// standard_start: INT_PT's start, moved into the unit-scale frame where the
// data is far from unit scale; the caller has written 10 everywhere.
template <class Reading>
int loop_lp(Reading A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f,
            bool standard_start = false) {
    const unsigned int m = A.M(), n = A.N();
    detail::require_loop_shapes(m, n, b, c, x, z, y, w);
    const auto neighbors = detail::qd_neighbors(A.A);
    const unsigned int order = detail::factor_order(m, n);
    const detail::FactorPlan plan = detail::plan_factor(order, m, neighbors);
    detail::factor_capacity(plan.first().symbolic.entries, m, n);  // checked before the first step
    detail::LdltWork ldl_work;
    const Frame frame = unit_frame(A.A, b, c);
    if (standard_start && frame.moves_start) unit_frame_start(frame, x, z, y, w);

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
        if (detail::within_tolerance(rho_norm, sigma_norm, gap) &&
            within_unit_tolerance(frame, rho, sigma, gap)) {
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
        return loop_lp(A, b, c, x, z, y, w, f, true);
    });
}

}  // namespace

int INT_PT(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    return int_pt(detail::DenseReading{A}, b, c, x, y, f);
}

int INT_PT(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& y, double f) {
    // The planned factorization reads each position once; a duplicate means
    // its sum, as in the products.
    A.sum_duplicates();
    return int_pt(detail::SparseReading{A}, b, c, x, y, f);
}

int Loop_LP(CMatrix& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    return loop_lp(detail::DenseReading{A}, b, c, x, z, y, w, f);
}

int Loop_LP(CSparse& A, CVec& b, CVec& c, CVec& x, CVec& z, CVec& y, CVec& w, double f) {
    A.sum_duplicates();
    return loop_lp(detail::SparseReading{A}, b, c, x, z, y, w, f);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
