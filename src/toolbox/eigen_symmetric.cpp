// The symmetric path of CEigenSolver: A = V diag(d) V^T with V orthogonal.
//
// tred2 reduces A (copied into V) to tridiagonal T = Q^T A Q by Householder
// reflections, leaving T's diagonal in d, its subdiagonal in e[1..n-1] and
// Q in V; tql2 then diagonalizes T by QL steps with implicit shifts,
// accumulating the rotations into V, and sorts d ascending with V's
// columns. Both follow the published routines operation for operation, so
// the eigenvector signs callers see are theirs. One departure: tql2's two
// square roots of the form p sqrt(1 + (q/p)^2) fall back to an
// overflow-free form only when the classical one overflows, and its sweeps
// are bounded (eigen_iteration.h).
#include <algorithm>
#include <cmath>
#include <utility>

#include "toolbox/eigen_iteration.h"
#include "toolbox/eigen_solver.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

using detail::kEigenEps;
using detail::sweep_limit;

// p sqrt(1 + (q/p)^2), the classical length with the sign of p. When the
// ratio is so large that its square overflows, the same length is formed
// from |q| sqrt(1 + (p/q)^2), which cannot.
double signed_length(double p, double q) {
    const double ratio = q / p;
    const double r = p * std::sqrt(1.0 + ratio * ratio);
    if (std::isfinite(r)) return r;
    const double inv = p / q;
    return std::copysign(std::fabs(q) * std::sqrt(1.0 + inv * inv), p);
}

}  // namespace

// Symmetric Householder reduction to tridiagonal form.
// Lineage: EISPACK tred2 (Handbook for Automatic Computation, Vol. II).
void CEigenSolver::tred2() {
    if (n == 0) return;
    for (int j = 0; j < n; ++j) d[j] = V[n - 1][j];

    // Householder reduction, last row first: row i is annihilated left of
    // its subdiagonal using the leading i x i part.
    for (int i = n - 1; i > 0; --i) {
        // Scale to avoid under/overflow in the sum of squares.
        double scale = 0.0;
        double h = 0.0;
        for (int k = 0; k < i; ++k) scale += std::fabs(d[k]);
        if (scale == 0.0) {
            // Row already reduced: nothing to transform.
            e[i] = d[i - 1];
            for (int j = 0; j < i; ++j) {
                d[j] = V[i - 1][j];
                V[i][j] = 0.0;
                V[j][i] = 0.0;
            }
        } else {
            // Generate the Householder vector u = x -/+ |x| e_{i-1}; the sign
            // of g avoids cancellation in d[i-1] = f - g.
            for (int k = 0; k < i; ++k) {
                d[k] /= scale;
                h += d[k] * d[k];
            }
            double f = d[i - 1];
            double g = std::sqrt(h);
            if (f > 0) g = -g;
            e[i] = scale * g;
            h = h - f * g;
            d[i - 1] = f - g;
            for (int j = 0; j < i; ++j) e[j] = 0.0;

            // p = A u / h, using only the lower triangle.
            for (int j = 0; j < i; ++j) {
                f = d[j];
                V[j][i] = f;
                g = e[j] + V[j][j] * f;
                for (int k = j + 1; k <= i - 1; ++k) {
                    g += V[k][j] * d[k];
                    e[k] += V[k][j] * f;
                }
                e[j] = g;
            }
            f = 0.0;
            for (int j = 0; j < i; ++j) {
                e[j] /= h;
                f += e[j] * d[j];
            }
            // q = p - K u with K = u^T p / 2h; then A -= u q^T + q u^T.
            const double hh = f / (h + h);
            for (int j = 0; j < i; ++j) e[j] -= hh * d[j];
            for (int j = 0; j < i; ++j) {
                f = d[j];
                g = e[j];
                for (int k = j; k <= i - 1; ++k) V[k][j] -= (f * e[k] + g * d[k]);
                d[j] = V[i - 1][j];
                V[i][j] = 0.0;
            }
        }
        d[i] = h;
    }

    // Accumulate the transformations into V, first to last, so that V
    // becomes the orthogonal Q of A = Q T Q^T.
    for (int i = 0; i < n - 1; ++i) {
        V[n - 1][i] = V[i][i];
        V[i][i] = 1.0;
        const double h = d[i + 1];
        if (h != 0.0) {
            for (int k = 0; k <= i; ++k) d[k] = V[k][i + 1] / h;
            for (int j = 0; j <= i; ++j) {
                double g = 0.0;
                for (int k = 0; k <= i; ++k) g += V[k][i + 1] * V[k][j];
                for (int k = 0; k <= i; ++k) V[k][j] -= g * d[k];
            }
        }
        for (int k = 0; k <= i; ++k) V[k][i + 1] = 0.0;
    }
    for (int j = 0; j < n; ++j) {
        d[j] = V[n - 1][j];
        V[n - 1][j] = 0.0;
    }
    V[n - 1][n - 1] = 1.0;
    e[0] = 0.0;
}

// Symmetric tridiagonal QL algorithm with implicit shifts.
// Lineage: EISPACK tql2 (Handbook for Automatic Computation, Vol. II).
void CEigenSolver::tql2() {
    if (n == 0) return;
    // The QL sweeps index the subdiagonal from 0: e[i] couples d[i], d[i+1].
    for (int i = 1; i < n; ++i) e[i - 1] = e[i];
    e[n - 1] = 0.0;

    double f = 0.0;     // accumulated shift
    double tst1 = 0.0;  // running size of the matrix, for the negligibility test
    const int limit = sweep_limit(n);

    for (int l = 0; l < n; ++l) {
        // Find a negligible subdiagonal element. e[n-1] is 0, so the
        // search ends there at the latest; the bound on m also holds when
        // a NaN makes every comparison false.
        tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
        int m = l;
        while (m < n - 1 && !(std::fabs(e[m]) <= kEigenEps * tst1)) ++m;

        // d[l] is an eigenvalue once e[l] is negligible; until then iterate
        // on the unreduced block l..m.
        if (m > l) {
            int iter = 0;
            do {
                if (++iter > limit) {
                    // Not converging: report what is unknown as missing.
                    for (int i = l; i < n; ++i) {
                        d[i] = NAN;
                        e[i] = 0.0;
                        for (int k = 0; k < n; ++k) V[k][i] = NAN;
                    }
                    converged_ = false;
                    break;
                }

                // Implicit shift from the leading 2 x 2 block (Wilkinson).
                double g = d[l];
                double p = (d[l + 1] - g) / (2.0 * e[l]);
                double r = (p == 0.0) ? 1.0 : signed_length(p, 1.0);
                if (p < 0) r = -std::fabs(r);
                d[l] = e[l] / (p + r);
                d[l + 1] = e[l] * (p + r);
                const double dl1 = d[l + 1];
                const double el1 = e[l + 1];
                double h = g - d[l];
                for (int i = l + 2; i < n; ++i) d[i] -= h;
                f = f + h;

                // QL sweep from the bottom of the block up. r keeps the sign
                // of p: the signs of the eigenvector columns follow from it.
                p = d[m];
                double c = 1.0;
                double c2 = c;
                double c3 = c;
                double s = 0.0;
                double s2 = 0.0;
                for (int i = m - 1; i >= l; --i) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    g = c * e[i];
                    h = c * p;
                    r = (p != 0.0) ? signed_length(p, e[i]) : e[i];
                    e[i + 1] = s * r;
                    s = e[i] / r;
                    c = p / r;
                    p = c * d[i] - s * g;
                    d[i + 1] = h + s * (c * g + s * d[i]);
                    // Accumulate the rotation into columns i, i+1 of V.
                    for (int k = 0; k < n; ++k) {
                        h = V[k][i + 1];
                        V[k][i + 1] = s * V[k][i] + c * h;
                        V[k][i] = c * V[k][i] - s * h;
                    }
                }
                p = -s * s2 * c3 * el1 * e[l] / dl1;
                e[l] = s * p;
                d[l] = c * p;
            } while (std::fabs(e[l]) > kEigenEps * tst1);
            if (!converged_) break;
        }
        d[l] = d[l] + f;
        e[l] = 0.0;
    }

    // Selection sort, ascending. Strictly smaller only: equal eigenvalues
    // keep the order in which they were found, and so do their columns.
    // A NaN is never smaller, so the missing ones stay at the end.
    for (int i = 0; i < n - 1; ++i) {
        int k = i;
        double p = d[i];
        for (int j = i + 1; j < n; ++j) {
            if (d[j] < p) {
                k = j;
                p = d[j];
            }
        }
        if (k != i) {
            d[k] = d[i];
            d[i] = p;
            for (int j = 0; j < n; ++j) std::swap(V[j][i], V[j][k]);
        }
    }
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
