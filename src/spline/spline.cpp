// Natural cubic spline: the second derivatives at the knots from the
// continuity of the first derivative at the interior knots, then the
// cubic of one interval evaluated from its ends.
//
// With h_i = x[i+1] - x[i], interior knot i = 1..n-1 gives the row
//   (h_(i-1)/6) y2[i-1] + ((h_(i-1) + h_i)/3) y2[i] + (h_i/6) y2[i+1]
//     = (y[i+1] - y[i])/h_i - (y[i] - y[i-1])/h_(i-1),
// the terms in y2[0] and y2[n] left out (both are 0 at natural ends). The
// system is tridiagonal and, for strictly increasing knots, strictly
// diagonally dominant, so it is factored without pivoting and solved by
// forward and back substitution, with one work array of n - 1 doubles. See de Boor, "A Practical
// Guide to Splines", ch. IV, or Press et al., "Numerical Recipes", 3.3.
#include "tessel/spline.h"

#include <cstddef>
#include <memory>

#include "frame/contract.h"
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
    // U's diagonal is the only work storage: the off-diagonal entries are
    // h / 6 from the knots whenever needed, each multiplier is used once
    // as soon as it is known, and the right-hand side and solution live in
    // y2[1..N]. Arithmetic and order are those of the tridiagonal matrix
    // factored in place and solved by forward then back substitution, so
    // the second derivatives are the same bits.
    std::unique_ptr<double[]> diag(detail::must_new_array<double>(N));
    double* r = y2;  // r[i] is row i's right-hand side, i = 1..N
    auto h = [x](unsigned int i) { return x[i + 1] - x[i]; };
    for (unsigned int i = 1; i <= N; ++i) {
        r[i] = (y[i + 1] - y[i]) / h(i) - (y[i] - y[i - 1]) / h(i - 1);
        diag[i - 1] = ((x[i] - x[i - 1]) + x[i + 1] - x[i]) / kThird;
    }
    // L U without pivoting (multiplier h_(k-1)/6 / d_(k-1)) and, at once,
    // the forward substitution with it; a zero right-hand side entry
    // passes nothing on, as the column-wise unit lower solve skips it.
    for (unsigned int k = 2; k <= N; ++k) {
        const double off = h(k - 1) / kSixth;
        diag[k - 1] = diag[k - 1] - off * off / diag[k - 2];
        const double l = off / diag[k - 2];
        if (r[k - 1] != 0.0) r[k] -= l * r[k - 1];
    }
    // Back substitution, dividing by U's diagonal; an exact zero there is
    // the sparse solve's contract exit.
    for (unsigned int k = N; k >= 1; --k) {
        const double d = diag[k - 1];
        if (d == 0.0) detail::contract_exit();
        double v = r[k];
        if (k < N) v -= (h(k) / kSixth) * r[k + 1];
        r[k] = v / d;
    }
}

double splind(double* x, double* y, double* y2, unsigned int n, double t) {
    require_knots(n);
    if (isnan(t)) return NAN;  // no interval holds it
    if (t > x[n]) return y[n];
    if (t <= x[0]) return y[0];

    // The first k with t <= x[k], by bisection over x[1..n] written without
    // branches (the step is a conditional move, so a search costs log2 n
    // dependent loads and no mispredictions); for
    // strictly increasing knots it is the interval a scan from the left
    // would take, so an interior knot still uses the interval to its left.
    std::size_t base = 1, len = n;
    while (len > 1) {
        const std::size_t half = len / 2;
        const std::size_t up = base + half;
        base = x[up - 1] < t ? up : base;
        len -= half;
    }
    const unsigned int k = static_cast<unsigned int>(base), j = k - 1;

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
