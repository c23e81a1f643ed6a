// The general (nonsymmetric) path of CEigenSolver: A V = V D with D real
// block diagonal.
//
// orthes reduces A (copied into H) to upper Hessenberg form H = Q^T A Q by
// orthogonal similarity, keeping the reflectors in ort; hqr2 accumulates Q
// into V, reduces H to quasi-triangular Schur form by the shifted
// double-step QR iteration, then back-substitutes for the eigenvectors of
// the Schur form and transforms them back by V. hqr2 is one routine, as
// published: its iteration, back-substitution and back-transformation
// share their state and are kept together. Both follow the published
// routines operation for operation, so the eigenvalue order and vector
// signs callers see are theirs; the only departure is the sweep bound
// (eigen_iteration.h). No balancing is done.
#include <algorithm>
#include <cmath>

#include "toolbox/eigen_iteration.h"
#include "toolbox/eigen_solver.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::kEigenEps;
using detail::sweep_limit;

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
            if (std::fabs(H[l][l - 1]) < kEigenEps * s) break;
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
                    kEigenEps * (std::fabs(p) * (std::fabs(H[m - 1][m - 1]) + std::fabs(z) +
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
                        H[i][en] = (w != 0.0) ? -r / w : -r / (kEigenEps * norm);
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
                    if ((kEigenEps * t) * t > 1) {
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
                            vr = kEigenEps * norm *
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
                    if ((kEigenEps * t) * t > 1) {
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
