// Splines and iterative solvers: a curve resampled by a natural cubic
// spline, and a small sparse positive definite system solved by conjugate
// gradients, whose pass lines are the run's standard output.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Splines and iterative solvers" (the
// blocks joined by an empty line; tests/docs_test.cpp keeps the two
// equal). The checks between the blocks hold the text's comments to what
// the library does.
#include <cmath>
#include <vector>

#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    using namespace Ostrin::Algorithm;
    // clang-format off
    // Resample a curve: knots x[0..n] strictly increasing, natural ends.
    std::vector<double> x = {3600, 3605, 3610, 3615, 3620}, y = {48, 75, 62, 90, 55},
                        y2(x.size(), 0.0);
    unsigned int n = x.size() - 1;                       // at least 2
    Math::spline_fit(x.data(), y.data(), y2.data(), n);  // fills y2[1..n-1]
    double v = Math::splind(x.data(), y.data(), y2.data(), n, 3612.5);
    // constant outside [x[0], x[n]], NaN for a NaN abscissa, O(log n) per point
    // clang-format on
    expect(y2[0] == 0 && y2[n] == 0 && y2[2] != 0, "spline_fit fills y2[1..n-1]");
    expect(v > 62 && v < 90, "the value at 3612.5 lies between its knots'");
    expect(Math::splind(x.data(), y.data(), y2.data(), n, 3615) == 90, "the spline meets a knot");
    expect(Math::splind(x.data(), y.data(), y2.data(), n, 3500) == 48 &&
               Math::splind(x.data(), y.data(), y2.data(), n, 3700) == 55,
           "constant outside [x[0], x[n]]");
    expect(Math::isnan(Math::splind(x.data(), y.data(), y2.data(), n, Math::NAN)),
           "NaN for a NaN abscissa");
    // clang-format off
    // A x = b for a sparse symmetric positive definite A; b becomes x.
    Math::CSparse A(3, 3, 7);
    A(1, 1) = 4; A(1, 2) = A(2, 1) = 1; A(2, 2) = 3; A(3, 3) = 2;
    Math::CVec b(3);
    b(1) = 1; b(2) = 2; b(3) = 4;
    Math::Pos_Def_Con_Grad(A, b);   // prints "bet %G alf %G " per pass on stdout
    // clang-format on
    // The solution of the two blocks: (1/11, 7/11) and 2.
    expect(std::fabs(b(1) - 1.0 / 11) < 1e-12 && std::fabs(b(2) - 7.0 / 11) < 1e-12 &&
               std::fabs(b(3) - 2) < 1e-12,
           "b becomes x");
    // clang-format off
    b.zap();
    // clang-format on
    return example::status();
}
