// What the two eigen iterations of CEigenSolver share (internal): the unit
// roundoff of the published routines and the bound on their sweeps.
#ifndef TESSEL_SRC_TOOLBOX_EIGEN_ITERATION_H
#define TESSEL_SRC_TOOLBOX_EIGEN_ITERATION_H

#include <algorithm>

namespace Ostrin {
namespace Algorithm {
namespace Math {
namespace detail {

// Unit roundoff of the published routines: 2^-52.
constexpr double kEigenEps = 0x1p-52;

// Finite input converges in a handful of steps per eigenvalue (two or
// three for tql2, under ten for hqr2 with its exceptional shifts at 10 and
// 30); this bound is far above that and is only reached by pathological or
// non-finite input.
inline int sweep_limit(int n) { return 30 * std::max(n, 10); }

}  // namespace detail
}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_TOOLBOX_EIGEN_ITERATION_H
