// Eigen decomposition of a real square matrix.
//
// Symmetric:    A = V diag(d) V^T, V orthogonal, after tred2 (A -> Q T Q^T,
//               T tridiagonal in d and e) and tql2 (T -> diagonal by QL
//               steps with implicit shifts, rotations accumulated into V).
// Nonsymmetric: A V = V D with D real block diagonal, after orthes (A ->
//               Q H Q^T, H upper Hessenberg) and hqr2 (H -> quasi-triangular
//               Schur form by double-step QR, then back-substitution of the
//               eigenvectors and back-transformation by the accumulated Q).
//
// Every step follows the published routines operation for operation; the
// signs of the eigenvectors and the order of the nonsymmetric eigenvalues
// are fixed by those details, and callers compare against them.
// Two departures, both invisible on ordinary input: the iterations carry a
// sweep bound so that no input can keep them running, and the two square
// roots of the form p sqrt(1 + (q/p)^2) fall back to an overflow-free form
// only when the classical form overflows.
#include "toolbox/eigen_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "frame/contract.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Unit roundoff of the published routines: 2^-52.
const double kEps = std::ldexp(1.0, -52);

// Finite input converges in a handful of steps per eigenvalue (two or
// three for tql2, under ten for hqr2 with its exceptional shifts at 10 and
// 30); this bound is far above that and is only reached by pathological or
// non-finite input.
int sweep_limit(int n) { return 30 * std::max(n, 10); }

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

// count doubles, all 0, or null when they cannot be had.
std::unique_ptr<double[]> make_zeroed(std::size_t count) {
    std::unique_ptr<double[]> p(detail::try_new_array<double>(count));
    if (p) std::fill_n(p.get(), count, 0.0);
    return p;
}

}  // namespace

bool CEigenSolver::Square::allocate(int order) {
    const std::size_t k = static_cast<std::size_t>(order);
    block = make_zeroed(k * k);
    row.reset(detail::try_new_array<double*>(k));
    if (!block || !row) {
        block.reset();
        row.reset();
        return false;
    }
    for (std::size_t i = 0; i < k; ++i) row[i] = block.get() + i * k;
    return true;
}

CEigenSolver::CEigenSolver(const double* const* A, int order)
    : n(order), symmetric(true), status_(kNormal), converged_(true), d(nullptr), e(nullptr),
      ort(nullptr), V(nullptr), H(nullptr), cdivr(0.0), cdivi(0.0) {
    d_ = make_zeroed(static_cast<std::size_t>(n));
    e_ = make_zeroed(static_cast<std::size_t>(n));
    if (!d_ || !e_ || !V_.allocate(n)) {
        status_ = kOutOfMemory;
        return;
    }
    d = d_.get();
    e = e_.get();
    V = V_.get();

    // Exact comparison: a matrix one ulp away from its transpose is not
    // symmetric, and tql2 would silently symmetrize it.
    for (int j = 0; j < n && symmetric; ++j) {
        for (int k = 0; k < n && symmetric; ++k) symmetric = (A[k][j] == A[j][k]);
    }

    if (symmetric) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) V[i][j] = A[i][j];
        tred2();
        tql2();
    } else {
        ort_ = make_zeroed(static_cast<std::size_t>(n));
        if (!ort_ || !H_.allocate(n)) {
            status_ = kOutOfMemory;
            return;
        }
        ort = ort_.get();
        H = H_.get();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) H[i][j] = A[i][j];
        orthes();
        hqr2();
    }
}

CEigenSolver::~CEigenSolver() = default;

void CEigenSolver::getV(double* const* out) const {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i][j] = V[i][j];
}

void CEigenSolver::getRealEigenvalues(double* out) const {
    for (int k = 0; k < n; ++k) out[k] = d[k];
}

void CEigenSolver::getImagEigenvalues(double* out) const {
    for (int k = 0; k < n; ++k) out[k] = e[k];
}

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
        while (m < n - 1 && !(std::fabs(e[m]) <= kEps * tst1)) ++m;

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
            } while (std::fabs(e[l]) > kEps * tst1);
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

// Nonsymmetric reduction to upper Hessenberg form by orthogonal similarity.
// Lineage: EISPACK orthes (Handbook for Automatic Computation, Vol. II).
void CEigenSolver::orthes() {
    const int low = 0;
    const int high = n - 1;

    for (int m = low + 1; m <= high - 1; ++m) {
        // Scale column m-1 below the diagonal to avoid under/overflow.
        double scale = 0.0;
        for (int i = m; i <= high; ++i) scale += std::fabs(H[i][m - 1]);
        if (scale == 0.0) continue;  // column already reduced

        // Householder vector in ort[m..high]; the sign of g avoids
        // cancellation in ort[m] - g.
        double h = 0.0;
        for (int i = high; i >= m; --i) {
            ort[i] = H[i][m - 1] / scale;
            h += ort[i] * ort[i];
        }
        double g = std::sqrt(h);
        if (ort[m] > 0) g = -g;
        h = h - ort[m] * g;
        ort[m] = ort[m] - g;

        // H = (I - u u^T / h) H (I - u u^T / h): rows first, then columns.
        for (int j = m; j < n; ++j) {
            double f = 0.0;
            for (int i = high; i >= m; --i) f += ort[i] * H[i][j];
            f = f / h;
            for (int i = m; i <= high; ++i) H[i][j] -= f * ort[i];
        }
        for (int i = 0; i <= high; ++i) {
            double f = 0.0;
            for (int j = high; j >= m; --j) f += ort[j] * H[i][j];
            f = f / h;
            for (int j = m; j <= high; ++j) H[i][j] -= f * ort[j];
        }
        ort[m] = scale * ort[m];
        H[m][m - 1] = scale * g;
    }

    // Accumulate the transformations into V = Q, last first. The vector
    // below H[m][m-1] is still in H; the double division keeps the scale
    // of the stored vector and the subdiagonal apart.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) V[i][j] = (i == j) ? 1.0 : 0.0;
    for (int m = high - 1; m >= low + 1; --m) {
        if (H[m][m - 1] == 0.0) continue;
        for (int i = m + 1; i <= high; ++i) ort[i] = H[i][m - 1];
        for (int j = m; j <= high; ++j) {
            double g = 0.0;
            for (int i = m; i <= high; ++i) g += ort[i] * V[i][j];
            g = (g / ort[m]) / H[m][m - 1];
            for (int i = m; i <= high; ++i) V[i][j] += g * ort[i];
        }
    }
}

// Complex scalar division, scaled by the larger part of the divisor so
// that neither the quotient's parts nor the denominator overflow early.
void CEigenSolver::cdiv(double xr, double xi, double yr, double yi) {
    double r, den;
    if (std::fabs(yr) > std::fabs(yi)) {
        r = yi / yr;
        den = yr + r * yi;
        cdivr = (xr + r * xi) / den;
        cdivi = (xi - r * xr) / den;
    } else {
        r = yr / yi;
        den = yi + r * yr;
        cdivr = (r * xr + xi) / den;
        cdivi = (r * xi - xr) / den;
    }
}

// Eigenvalues and eigenvectors of a real upper Hessenberg matrix by the
// shifted double-step QR algorithm.
// Lineage: EISPACK hqr2 (Handbook for Automatic Computation, Vol. II).
void CEigenSolver::hqr2() {
    const int nn = n;
    const int low = 0;
    const int high = nn - 1;
    double exshift = 0.0;
    double p = 0, q = 0, r = 0, s = 0, z = 0, t, w, x, y;

    // Matrix norm, the reference scale for every negligibility test and for
    // the replacement of a zero pivot in the back-substitution.
    double norm = 0.0;
    for (int i = 0; i < nn; ++i)
        for (int j = std::max(i - 1, 0); j < nn; ++j) norm += std::fabs(H[i][j]);

    const int limit = sweep_limit(nn);
    int en = nn - 1;  // last row of the active block (n' in the literature)
    int iter = 0;     // steps since the last eigenvalue was isolated

    // ---- Reduce H to quasi-triangular (real Schur) form ---------------
    while (en >= low) {
        // Look for a single small subdiagonal element that splits the block.
        int l = en;
        while (l > low) {
            s = std::fabs(H[l - 1][l - 1]) + std::fabs(H[l][l]);
            if (s == 0.0) s = norm;
            if (std::fabs(H[l][l - 1]) < kEps * s) break;
            --l;
        }

        if (l == en) {
            // One root found.
            H[en][en] = H[en][en] + exshift;
            d[en] = H[en][en];
            e[en] = 0.0;
            --en;
            iter = 0;
        } else if (l == en - 1) {
            // Two roots found: the trailing 2 x 2 block.
            w = H[en][en - 1] * H[en - 1][en];
            p = (H[en - 1][en - 1] - H[en][en]) / 2.0;
            q = p * p + w;
            z = std::sqrt(std::fabs(q));
            H[en][en] = H[en][en] + exshift;
            H[en - 1][en - 1] = H[en - 1][en - 1] + exshift;
            x = H[en][en];

            if (q >= 0) {
                // Real pair. z takes the sign of p so that p + z does not cancel.
                z = (p >= 0) ? p + z : p - z;
                d[en - 1] = x + z;
                d[en] = d[en - 1];
                if (z != 0.0) d[en] = x - w / z;
                e[en - 1] = 0.0;
                e[en] = 0.0;
                // Rotate the block to upper triangular form and carry the
                // rotation through H and V.
                x = H[en][en - 1];
                s = std::fabs(x) + std::fabs(z);
                p = x / s;
                q = z / s;
                r = std::sqrt(p * p + q * q);
                p = p / r;
                q = q / r;
                for (int j = en - 1; j < nn; ++j) {
                    z = H[en - 1][j];
                    H[en - 1][j] = q * z + p * H[en][j];
                    H[en][j] = q * H[en][j] - p * z;
                }
                for (int i = 0; i <= en; ++i) {
                    z = H[i][en - 1];
                    H[i][en - 1] = q * z + p * H[i][en];
                    H[i][en] = q * H[i][en] - p * z;
                }
                for (int i = low; i <= high; ++i) {
                    z = V[i][en - 1];
                    V[i][en - 1] = q * z + p * V[i][en];
                    V[i][en] = q * V[i][en] - p * z;
                }
            } else {
                // Complex pair, positive imaginary part first.
                d[en - 1] = x + p;
                d[en] = x + p;
                e[en - 1] = z;
                e[en] = -z;
            }
            en = en - 2;
            iter = 0;
        } else {
            if (iter >= limit) {
                // Not converging: the roots of rows 0..en stay unknown, and
                // without a full Schur form no eigenvector can be trusted.
                for (int i = 0; i <= en; ++i) {
                    d[i] = NAN;
                    e[i] = NAN;
                }
                for (int i = 0; i < nn; ++i)
                    for (int j = 0; j < nn; ++j) V[i][j] = NAN;
                converged_ = false;
                return;
            }

            // No convergence yet: form the shift from the trailing 2 x 2.
            x = H[en][en];
            y = 0.0;
            w = 0.0;
            if (l < en) {
                y = H[en - 1][en - 1];
                w = H[en][en - 1] * H[en - 1][en];
            }

            // Exceptional shifts break the cycles that the standard shift
            // can fall into (Wilkinson's ad hoc constants).
            if (iter == 10) {
                exshift += x;
                for (int i = low; i <= en; ++i) H[i][i] -= x;
                s = std::fabs(H[en][en - 1]) + std::fabs(H[en - 1][en - 2]);
                x = y = 0.75 * s;
                w = -0.4375 * s * s;
            }
            if (iter == 30) {
                s = (y - x) / 2.0;
                s = s * s + w;
                if (s > 0) {
                    s = std::sqrt(s);
                    if (y < x) s = -s;
                    s = (y - x) / 2.0 + s;
                    s = x - w / s;
                    for (int i = low; i <= en; ++i) H[i][i] -= s;
                    exshift += s;
                    x = y = w = 0.964;
                }
            }
            ++iter;

            // Look for two consecutive small subdiagonal elements: the
            // double step can start there instead of at l.
            int m = en - 2;
            while (m >= l) {
                z = H[m][m];
                r = x - z;
                s = y - z;
                p = (r * s - w) / H[m + 1][m] + H[m][m + 1];
                q = H[m + 1][m + 1] - z - r - s;
                r = H[m + 2][m + 1];
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p = p / s;
                q = q / s;
                r = r / s;
                if (m == l) break;
                if (std::fabs(H[m][m - 1]) * (std::fabs(q) + std::fabs(r)) <
                    kEps * (std::fabs(p) * (std::fabs(H[m - 1][m - 1]) + std::fabs(z) +
                                            std::fabs(H[m + 1][m + 1]))))
                    break;
                --m;
            }

            // Clear the bulge area left by earlier steps.
            for (int i = m + 2; i <= en; ++i) {
                H[i][i - 2] = 0.0;
                if (i > m + 2) H[i][i - 3] = 0.0;
            }

            // Double QR step on rows l..en, columns m..en, chasing the bulge
            // with 3 x 3 Householder reflections.
            for (int k = m; k <= en - 1; ++k) {
                const bool notlast = (k != en - 1);
                if (k != m) {
                    p = H[k][k - 1];
                    q = H[k + 1][k - 1];
                    r = notlast ? H[k + 2][k - 1] : 0.0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x != 0.0) {
                        p = p / x;
                        q = q / x;
                        r = r / x;
                    }
                }
                // For k == m this is the shift's x: an exact zero skips the
                // step, and the exceptional shift at 10 moves it off zero.
                if (x == 0.0) break;
                s = std::sqrt(p * p + q * q + r * r);
                if (p < 0) s = -s;
                if (s != 0) {
                    if (k != m) {
                        H[k][k - 1] = -s * x;
                    } else if (l != m) {
                        H[k][k - 1] = -H[k][k - 1];
                    }
                    // Reflector I - w u^T with w = (x, y, z) = (p + s, q, r) / s
                    // and u = (1, q, r) / (p + s). z must be r / s like x and
                    // y: r / (p + s) would break the similarity, and the
                    // iteration would wander instead of converging.
                    p = p + s;
                    x = p / s;
                    y = q / s;
                    z = r / s;
                    q = q / p;
                    r = r / p;

                    // Row modification.
                    for (int j = k; j < nn; ++j) {
                        p = H[k][j] + q * H[k + 1][j];
                        if (notlast) {
                            p = p + r * H[k + 2][j];
                            H[k + 2][j] = H[k + 2][j] - p * z;
                        }
                        H[k][j] = H[k][j] - p * x;
                        H[k + 1][j] = H[k + 1][j] - p * y;
                    }
                    // Column modification.
                    for (int i = 0; i <= std::min(en, k + 3); ++i) {
                        p = x * H[i][k] + y * H[i][k + 1];
                        if (notlast) {
                            p = p + z * H[i][k + 2];
                            H[i][k + 2] = H[i][k + 2] - p * r;
                        }
                        H[i][k] = H[i][k] - p;
                        H[i][k + 1] = H[i][k + 1] - p * q;
                    }
                    // Accumulate the transformation.
                    for (int i = low; i <= high; ++i) {
                        p = x * V[i][k] + y * V[i][k + 1];
                        if (notlast) {
                            p = p + z * V[i][k + 2];
                            V[i][k + 2] = V[i][k + 2] - p * r;
                        }
                        V[i][k] = V[i][k] - p;
                        V[i][k + 1] = V[i][k + 1] - p * q;
                    }
                }
            }
        }
    }

    // A zero matrix is already triangular: V keeps orthes' Q (the identity).
    if (norm == 0.0) return;

    // ---- Back-substitute the eigenvectors of the Schur form into H ------
    for (en = nn - 1; en >= 0; --en) {
        p = d[en];
        q = e[en];

        if (q == 0) {
            // Real vector: solve (T - p I) x = 0 upward with x[en] = 1.
            int l = en;
            H[en][en] = 1.0;
            for (int i = en - 1; i >= 0; --i) {
                w = H[i][i] - p;
                r = 0.0;
                for (int j = l; j <= en; ++j) r = r + H[i][j] * H[j][en];
                if (e[i] < 0.0) {
                    // Lower row of a 2 x 2 block: solved with the row above.
                    z = w;
                    s = r;
                } else {
                    l = i;
                    if (e[i] == 0.0) {
                        // A zero pivot means a repeated eigenvalue; a tiny
                        // one gives a valid vector instead of a division by 0.
                        H[i][en] = (w != 0.0) ? -r / w : -r / (kEps * norm);
                    } else {
                        x = H[i][i + 1];
                        y = H[i + 1][i];
                        q = (d[i] - p) * (d[i] - p) + e[i] * e[i];
                        t = (x * s - z * r) / q;
                        H[i][en] = t;
                        H[i + 1][en] = (std::fabs(x) > std::fabs(z)) ? (-r - w * t) / x
                                                                     : (-s - y * t) / z;
                    }
                    // Overflow control: rescale the vector when it grows
                    // beyond 1/sqrt(eps) squared.
                    t = std::fabs(H[i][en]);
                    if ((kEps * t) * t > 1) {
                        for (int j = i; j <= en; ++j) H[j][en] = H[j][en] / t;
                    }
                }
            }
        } else if (q < 0) {
            // Complex vector, built at the pair's second position: real part
            // in column en-1, imaginary part in column en.
            int l = en - 1;

            // The last vector component is chosen imaginary so that the
            // triangular system starts well conditioned.
            if (std::fabs(H[en][en - 1]) > std::fabs(H[en - 1][en])) {
                H[en - 1][en - 1] = q / H[en][en - 1];
                H[en - 1][en] = -(H[en][en] - p) / H[en][en - 1];
            } else {
                cdiv(0.0, -H[en - 1][en], H[en - 1][en - 1] - p, q);
                H[en - 1][en - 1] = cdivr;
                H[en - 1][en] = cdivi;
            }
            H[en][en - 1] = 0.0;
            H[en][en] = 1.0;
            for (int i = en - 2; i >= 0; --i) {
                double ra = 0.0;
                double sa = 0.0;
                for (int j = l; j <= en; ++j) {
                    ra = ra + H[i][j] * H[j][en - 1];
                    sa = sa + H[i][j] * H[j][en];
                }
                w = H[i][i] - p;

                if (e[i] < 0.0) {
                    z = w;
                    r = ra;
                    s = sa;
                } else {
                    l = i;
                    if (e[i] == 0) {
                        cdiv(-ra, -sa, w, q);
                        H[i][en - 1] = cdivr;
                        H[i][en] = cdivi;
                    } else {
                        // Solve the complex 2 x 2 system of a block.
                        x = H[i][i + 1];
                        y = H[i + 1][i];
                        double vr = (d[i] - p) * (d[i] - p) + e[i] * e[i] - q * q;
                        const double vi = (d[i] - p) * 2.0 * q;
                        if (vr == 0.0 && vi == 0.0) {
                            vr = kEps * norm *
                                 (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) +
                                  std::fabs(z));
                        }
                        cdiv(x * r - z * ra + q * sa, x * s - z * sa - q * ra, vr, vi);
                        H[i][en - 1] = cdivr;
                        H[i][en] = cdivi;
                        if (std::fabs(x) > (std::fabs(z) + std::fabs(q))) {
                            H[i + 1][en - 1] = (-ra - w * H[i][en - 1] + q * H[i][en]) / x;
                            H[i + 1][en] = (-sa - w * H[i][en] - q * H[i][en - 1]) / x;
                        } else {
                            cdiv(-r - y * H[i][en - 1], -s - y * H[i][en], z, q);
                            H[i + 1][en - 1] = cdivr;
                            H[i + 1][en] = cdivi;
                        }
                    }

                    // Overflow control, on both columns at once.
                    t = std::max(std::fabs(H[i][en - 1]), std::fabs(H[i][en]));
                    if ((kEps * t) * t > 1) {
                        for (int j = i; j <= en; ++j) {
                            H[j][en - 1] = H[j][en - 1] / t;
                            H[j][en] = H[j][en] / t;
                        }
                    }
                }
            }
        }
    }

    // ---- Back-transform: eigenvectors of A = Q times those of T ---------
    for (int j = nn - 1; j >= low; --j) {
        for (int i = low; i <= high; ++i) {
            z = 0.0;
            for (int k = low; k <= std::min(j, high); ++k) z = z + V[i][k] * H[k][j];
            V[i][j] = z;
        }
    }
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
