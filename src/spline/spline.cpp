// Natural cubic spline: the second derivatives at the knots from the
// continuity of the first derivative at the interior knots, then the
// cubic of one interval evaluated from its ends.
//
// With h_i = x[i+1] - x[i], interior knot i = 1..n-1 gives the row
//   (h_(i-1)/6) y2[i-1] + ((h_(i-1) + h_i)/3) y2[i] + (h_i/6) y2[i+1]
//     = (y[i+1] - y[i])/h_i - (y[i] - y[i-1])/h_(i-1),
// the terms in y2[0] and y2[n] left out (both are 0 at natural ends). The
// system is tridiagonal and, for strictly increasing knots, strictly
// diagonally dominant, so it is factored in place without pivoting and
// solved with the sparse triangular solves. See de Boor, "A Practical
// Guide to Splines", ch. IV, or Press et al., "Numerical Recipes", 3.3.
#include "tessel/spline.h"

#include <cstddef>

#include "frame/contract.h"
#include "tessel/sparse.h"
#include "tessel/status.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Off-diagonal entries are h / 6, the diagonal (h_(i-1) + h_i) / 3, and the
// evaluation's correction term carries h^2 / 6.
constexpr double kSixth = 6.0;
constexpr double kThird = 3.0;

// Fewer than three knots leave no interior knot, and the unsigned counts
// of the system would wrap.
void require_knots(unsigned int n) {
    if (n < 2) detail::contract_exit();
}

}  // namespace

void spline_fit(double* x, double* y, double* y2, unsigned int n) {
    require_knots(n);
    const unsigned int N = n - 1;
    // Exactly the entries of a tridiagonal matrix of order N.
    CSparse M(N, N, 3 * N - 2);
    CVec r(y2 + 1, N);  // a view: the solution lands in y2[1..n-1]

    for (unsigned int i = 1; i <= N - 1; ++i) {
        const double h = x[i + 1] - x[i];
        M(i + 1, i) = h / kSixth;
        M(i, i + 1) = h / kSixth;
    }
    for (unsigned int i = 1; i <= N; ++i) {
        r(i) = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        M(i, i) = ((x[i] - x[i - 1]) + x[i + 1] - x[i]) / kThird;
    }

    // L U in place: multipliers below the diagonal, U on and above it.
    for (unsigned int k = 2; k <= N; ++k) {
        M(k, k) = M(k, k) - M(k, k - 1) * M(k - 1, k) / M(k - 1, k - 1);
        M(k, k - 1) = M(k, k - 1) / M(k - 1, k - 1);
    }
    r.Lsolve(M);
    r.Usolve(M);
}

double splind(double* x, double* y, double* y2, unsigned int n, double t) {
    require_knots(n);
    if (isnan(t)) return NAN;  // no interval holds it
    if (t > x[n]) return y[n];
    if (t <= x[0]) return y[0];

    // The first k with t <= x[k], by bisection on x[lo] < t <= x[hi]; for
    // strictly increasing knots it is the interval a scan from the left
    // would take, so an interior knot still uses the interval to its left.
    unsigned int lo = 0, hi = n;
    while (hi - lo > 1) {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (t <= x[mid]) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    const unsigned int k = hi, j = lo;

    const double h = x[k] - x[j];
    const double s = (t - x[j]) / h;
    const double c = 1.0 - s;
    const double q = h * h / kSixth;
    const double B = y2[k] * q * s;
    const double A = y2[j] * q * c;
    // y[j] c + y[k] s + (h^2/6)((c^3 - c) y2[j] + (s^3 - s) y2[k]), in this
    // order of operations.
    return y[k] * s - B + y[j] * c - A + B * s * s + A * c * c;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
