// Accuracy checks that the numerical tests share, stated as LAPACK's tests
// state them: a residual scaled by the problem's size, norm and the machine
// epsilon, which a backward-stable method keeps below a small constant
// whatever the matrix. One threshold serves every check.
#ifndef TESSEL_TESTS_NUMERIC_H
#define TESSEL_TESTS_NUMERIC_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/matrix.h>

namespace tessel_test {

using Ostrin::Algorithm::Math::CMatrix;

// A scaled ratio at or above this fails.
constexpr double kScaledThreshold = 30.0;
constexpr double kEps = std::numeric_limits<double>::epsilon();

inline double frobenius_norm(const CMatrix& A) {
    double s = 0.0;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j) s += A[i][j] * A[i][j];
    return std::sqrt(s);
}

inline double euclidean_norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// A norm used as a divisor: a zero norm scales by 1 so the ratio is the
// absolute error in units of epsilon.
inline double divisor(double norm) { return norm > 0.0 ? norm : 1.0; }

// ||A - B*C||_F / (max(m, n) * ||A||_F * eps), where B*C is m x n.
inline double scaled_product_residual(const CMatrix& A, const CMatrix& B, const CMatrix& C) {
    const unsigned int m = A.M(), n = A.N(), k = B.N();
    double s = 0.0;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) {
            double p = 0.0;
            for (unsigned int l = 0; l < k; ++l) p += B[i][l] * C[l][j];
            const double d = A[i][j] - p;
            s += d * d;
        }
    return std::sqrt(s) / (std::max({m, n, 1u}) * divisor(frobenius_norm(A)) * kEps);
}

// ||Q^T Q - I||_F / (n * eps) over Q's n columns; with rows true, over its
// rows (||Q Q^T - I||).
inline double scaled_orthogonality(const CMatrix& Q, bool rows = false) {
    const unsigned int m = Q.M(), n = Q.N();
    const unsigned int k = rows ? m : n, len = rows ? n : m;
    double s = 0.0;
    for (unsigned int a = 0; a < k; ++a)
        for (unsigned int b = 0; b < k; ++b) {
            double p = 0.0;
            for (unsigned int l = 0; l < len; ++l)
                p += rows ? Q[a][l] * Q[b][l] : Q[l][a] * Q[l][b];
            const double d = p - (a == b ? 1.0 : 0.0);
            s += d * d;
        }
    return std::sqrt(s) / (std::max(k, 1u) * kEps);
}

// ||A x - b|| / (||A||_F * ||x|| * n * eps) for a solve of A x = b.
inline double scaled_solve_residual(const CMatrix& A, const std::vector<double>& x,
                                    const std::vector<double>& b) {
    double s = 0.0;
    for (unsigned int i = 0; i < A.M(); ++i) {
        double p = 0.0;
        for (unsigned int j = 0; j < A.N(); ++j) p += A[i][j] * x[j];
        s += (p - b[i]) * (p - b[i]);
    }
    return std::sqrt(s) /
           (divisor(frobenius_norm(A)) * divisor(euclidean_norm(x)) * std::max(A.N(), 1u) * kEps);
}

// max |got - want| / (n * scale * eps): eigenvalues or singular values
// against a reference, scale being the matrix norm they come from.
inline double scaled_value_error(const std::vector<double>& got, const std::vector<double>& want,
                                 double scale) {
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    if (got.size() != want.size()) return std::numeric_limits<double>::infinity();
    return worst / (std::max<std::size_t>(got.size(), 1) * divisor(scale) * kEps);
}

// Passes when a scaled ratio is below the threshold (a NaN ratio fails).
inline testing::AssertionResult ScaledOK(double ratio) {
    if (ratio < kScaledThreshold) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "scaled ratio " << ratio << " (threshold " << kScaledThreshold << ")";
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_NUMERIC_H
