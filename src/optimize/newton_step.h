// Pieces the interior-point iterations share: the floor on the scalings,
// the stopping test, the ratio test, the step length and the update, the
// shape check and working vectors of the LP and QP loops, the start of
// INT_PT and INT_PTQ and the end of every run. Not part of the public
// interface.
#ifndef TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H
#define TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H

#include "dense/owned.h"
#include "frame/contract.h"
#include "frame/iteration_lines.h"
#include "tessel/optimize.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// The iteration's constants.
constexpr double kStart = 10.0;         // every entry of x, z, y, w in INT_PT / INT_PTQ
constexpr double kCentering = 0.02;     // mu = kCentering * gap / (m + n)
constexpr double kStepFactor = 0.9;     // stay this fraction of the way to the boundary
constexpr double kTolerance = 1e-6;     // on ||rho||, ||sigma|| and the gap, absolute
constexpr double kFloor = 1e-14;        // keeps the diagonal of K away from 0
constexpr double kSmallestStep = 1e-5;  // a shorter step means the iteration is stuck

// v when v > kFloor, else kFloor; a NaN fails the comparison and gets the
// floor too, so the factorization never sees it on the diagonal.
inline double clamp_floor(double v) { return v > kFloor ? v : kFloor; }

// For i = 1..v.N() in turn: t = max(t, -dv(i) / v(i)), then the same for
// du and u. Only a strictly greater ratio replaces t, so a NaN ratio is
// passed over. dv and du are read from their first entry.
inline void widen_ratio(double& t, const double* dv, const Math::CVec& v, const double* du,
                        const Math::CVec& u) {
    for (unsigned int i = 0; i < v.N(); ++i) {
        const double rv = -dv[i] / v[i];
        if (rv > t) t = rv;
        const double ru = -du[i] / u[i];
        if (ru > t) t = ru;
    }
}

// dv *= theta, then v += dv, over v's n entries.
inline void take_step(Math::CVec& v, double* dv, unsigned int n, double theta) {
    for (unsigned int i = 0; i < n; ++i) dv[i] *= theta;
    for (unsigned int i = 0; i < n; ++i) v[i] += dv[i];
}

// The stopping test, the same for every iteration: all three measures
// under the tolerance (a NaN fails it).
inline bool within_tolerance(double rho_norm, double sigma_norm, double gap) {
    return rho_norm < kTolerance && sigma_norm < kTolerance && gap < kTolerance;
}

// A complementary pair (v_i, u_i) whose members are both still above
// kSettled leaves the position of x open by about the smaller of them: at
// a solution one member of every pair is 0, and where the other is 0 as
// well (an active bound with a vanishing multiplier) both shrink only like
// the square root of the gap, so a gap of 1e-6 can leave x 1e-3 away.
// Requiring the smaller member under kSettled bounds that part of x's
// error by a small multiple of it.
constexpr double kSettled = 1e-6;

// Every pair (v_i, u_i) has a member below kSettled (a NaN fails).
inline bool pairs_settled(const Math::CVec& v, const Math::CVec& u) {
    for (unsigned int i = 0; i < v.N(); ++i)
        if (!(v[i] < kSettled || u[i] < kSettled)) return false;
    return true;
}

// theta = kStepFactor / t from the widest ratio t of step k, with its line
// when verbose. Returns false, and sets status to step k's failure, when
// theta is too short to move; the vectors are left as they were.
inline bool step_length(double t, int k, double& theta, int& status) {
    theta = kStepFactor / t;
    if (Math::solver_verbose != 0) print_text(format_theta(theta));
    if (theta < kSmallestStep) {
        status = Math::solver_step_failed(k);
        return false;
    }
    return true;
}

// The shapes an LP or QP loop requires for an m x n A; any other takes the
// contract exit before anything is read.
inline void require_loop_shapes(unsigned int m, unsigned int n, const Math::CVec& b,
                                const Math::CVec& c, const Math::CVec& x, const Math::CVec& z,
                                const Math::CVec& y, const Math::CVec& w) {
    if (b.N() != m || c.N() != n || x.N() != n || z.N() != n || y.N() != m || w.N() != m)
        contract_exit();
}

// The working vectors of one LP or QP run: the residuals rho and sigma, the
// scalings E and F, the eliminated steps dw and dz, K's diagonal D and the
// right side s that the solves turn into the steps dx and dy. m + n must
// fit (factor_capacity checks it); a failed allocation takes the contract
// exit.
struct NewtonWork {
    OwnedVec rho, sigma, E, F, dw, dz, D, s;

    NewtonWork(unsigned int m, unsigned int n)
        : rho(m), sigma(n), E(m), F(n), dw(m), dz(n), D(m + n), s(m + n) {
        for (const OwnedVec* v : {&rho, &sigma, &E, &F, &dw, &dz, &D, &s})
            if (!v->ok()) contract_exit();
    }
};

// The end of an LP or QP iteration once the Newton system gave dx and dy
// (inside work.s): dw and dz from the unfloored E and F (the floor only
// keeps the factorization sound), the ratio test over all four, the step
// length and the update of x, z, y and w. Returns step_length's verdict.
inline bool finish_newton_step(int k, double mu, Math::CVec& x, Math::CVec& z, Math::CVec& y,
                               Math::CVec& w, double* dx, double* dy, NewtonWork& work,
                               int& status) {
    const unsigned int m = y.N(), n = x.N();
    OwnedVec &dw = work.dw, &dz = work.dz;
    for (unsigned int i = 0; i < m; ++i) dw[i] = mu / y[i] - w[i] - work.E[i] * dy[i];
    for (unsigned int j = 0; j < n; ++j) dz[j] = mu / x[j] - z[j] - work.F[j] * dx[j];

    double t = kStepFactor;
    widen_ratio(t, dx, x, dz.data, z);
    widen_ratio(t, dy, y, dw.data, w);
    double theta;
    if (!step_length(t, k, theta, status)) return false;
    take_step(x, dx, n, theta);
    take_step(z, dz.data, n, theta);
    take_step(y, dy, m, theta);
    take_step(w, dw.data, m, theta);
    return true;
}

// The status line that ends a verbose run; returns status.
inline int end_of_run(int status) {
    if (Math::solver_verbose != 0) print_text(format_status(status));
    return status;
}

// INT_PT and INT_PTQ: x, z, y and w all start at kStart, loop(z, w) runs
// the iteration from there, and the return line is printed (and flushed)
// whatever the verbosity. Sizes are checked before anything is written.
template <class Loop>
int from_standard_start(unsigned int m, unsigned int n, Math::CVec& b, Math::CVec& c, Math::CVec& x,
                        Math::CVec& y, Loop loop) {
    if (b.N() != m || c.N() != n || x.N() != n || y.N() != m) contract_exit();
    OwnedVec w(m), z(n);
    if (!w.ok() || !z.ok()) contract_exit();
    for (unsigned int j = 0; j < n; ++j) x[j] = z[j] = kStart;
    for (unsigned int i = 0; i < m; ++i) y[i] = w[i] = kStart;
    const int status = loop(static_cast<Math::CVec&>(z), static_cast<Math::CVec&>(w));
    print_text_flushed(format_return_status(status));
    return status;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H
