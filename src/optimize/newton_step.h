// Pieces the interior-point iterations share: the floor on the scalings,
// the ratio test and the update. Not part of the public interface.
#ifndef TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H
#define TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H

#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// The iteration's constants.
constexpr double kStart = 10.0;        // every entry of x, z, y, w in INT_PT / INT_PTQ
constexpr double kCentering = 0.02;    // mu = kCentering * gap / (m + n)
constexpr double kStepFactor = 0.9;    // stay this fraction of the way to the boundary
constexpr double kTolerance = 1e-6;    // on ||rho||, ||sigma|| and the gap, absolute
constexpr double kFloor = 1e-14;       // keeps the diagonal of K away from 0
constexpr double kSmallestStep = 1e-5; // a shorter step means the iteration is stuck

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

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_OPTIMIZE_NEWTON_STEP_H
