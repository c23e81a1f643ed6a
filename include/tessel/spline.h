// Natural cubic splines over tabulated data: spline_fit computes the second
// derivatives at the knots once, splind evaluates the spline at any number
// of abscissas afterwards.
//
// Both work on the caller's arrays of n + 1 doubles: knots x[0..n], strictly
// increasing (not checked: equal knots divide by zero), values y[0..n] and
// second derivatives y2[0..n]. n is the index of the last knot and must be
// at least 2 (three knots); a smaller n ends the process with exit(1)
// before anything is read or written. Positions are 0-based here.
#ifndef TESSEL_SPLINE_H
#define TESSEL_SPLINE_H

#include "tessel/export.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// The second derivatives of the natural cubic spline through (x[i], y[i]),
// i = 0..n, at the interior knots: writes y2[1..n-1] only. y2[0] and y2[n]
// are the second derivatives at the ends, read by splind; the equations
// assume both are 0 (natural ends), and the caller sets them. The
// tridiagonal system of order n - 1, row i being the continuity of the
// first derivative at x[i],
//   (h_(i-1)/6) y2[i-1] + ((h_(i-1) + h_i)/3) y2[i] + (h_i/6) y2[i+1]
//     = (y[i+1] - y[i])/h_i - (y[i] - y[i-1])/h_(i-1),   h_i = x[i+1] - x[i],
// is factored without pivoting (L U, multipliers h_(k-1)/6 over the
// previous pivot) and solved by forward substitution (an exactly zero
// entry passes nothing on) and back substitution, in the arithmetic of the
// tridiagonal matrix factored in place; the only work storage is U's
// diagonal, n - 1 doubles, and the cost is linear in n. A NaN among x or y
// spreads to the y2 it reaches; equal knots divide by zero (infinities,
// NaN, or exit(1) on a pivot that is exactly 0). n < 2, or work storage
// that cannot be allocated, ends the process with exit(1).
TESSEL_API void spline_fit(double* x, double* y, double* y2, unsigned int n);

// The spline's value at t, from the knots, values and second derivatives:
//   t > x[n]: y[n];  t <= x[0]: y[0]  (constant outside, no extrapolation);
//   otherwise, with k the first index with t <= x[k] and j = k - 1, so that
//   an interior knot uses the interval to its left,
//   h = x[k] - x[j], s = (t - x[j]) / h, c = 1 - s,
//   value = y[j] c + y[k] s + (h^2/6) ((c^3 - c) y2[j] + (s^3 - s) y2[k]).
// The interval is found by bisection, O(log n), and nothing is allocated.
// A NaN t gives NaN. n < 2 ends the process with exit(1).
TESSEL_API double splind(double* x, double* y, double* y2, unsigned int n, double t);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SPLINE_H
