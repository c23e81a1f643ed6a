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

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SPLINE_H
