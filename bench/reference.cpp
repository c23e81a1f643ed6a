/*
 * Computes kernel regression, kernel density and a singular value decomposition with plain scalar
 * loops, and parses a matrix of numbers from text. The four functions are independent and keep no
 * state between calls. NaN stands for missing data: the two kernel sums leave out a training or
 * base row that has one and answer NaN for a query row that has one, while the loader writes NaN
 * where the text gives no value. Output vectors are resized and overwritten, whereas the
 * decomposition works in place on the matrices it is handed.
 */
#include "reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace bench {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// Each prediction is V / W, the weighted mean of the first column of Y. A query row with a NaN
// gets P = NaN and keeps S and C at 0.
void reference_grnn(const CMatrix& X, const CMatrix& Y, const CMatrix& T, double sigma, bool select,
                    double theta, GrnnOutputs& out) {
    const unsigned int m = X.M(), n = X.N(), t = T.M();
    std::vector<unsigned char> unusable(m);
    for (unsigned int j = 0; j < m; ++j) {
        bool bad = std::isnan(Y[j][0]);
        for (unsigned int k = 0; k < n && !bad; ++k) bad = std::isnan(X[j][k]);
        unusable[j] = bad;
    }
    // The threshold is compared with a squared distance, and strictly: with n = 2 and theta = 0.5,
    // r is 1, so a row at d = 1 is left out.
    const double r = n * theta;
    const double denom = -2.0 * sigma * sigma;
    out.P.assign(t, 0.0);
    out.S.assign(t, 0.0);
    out.C.assign(t, 0.0);
    for (unsigned int i = 0; i < t; ++i) {
        const double* ti = T[i].data;
        double W = 0, V = 0, s = 0, c = 0;
        bool missing = false;
        for (unsigned int j = 0; j < m && !missing; ++j) {
            if (unusable[j]) continue;
            const double* xj = X[j].data;
            double d = 0;
            for (unsigned int k = 0; k < n; ++k) {
                if (std::isnan(ti[k])) {
                    missing = true;
                    break;
                }
                const double e = ti[k] - xj[k];
                d += e * e;
            }
            if (missing) break;
            if (!select || r > d) {
                const double w = std::exp(d / denom);
                W += w;
                V += Y[j][0] * w;
                s += 1 - d;
                c += 1;
            }
        }
        if (missing) {
            out.P[i] = kNaN;
        } else if (W != 0 || std::isnan(W)) {
            out.P[i] = V / W;
            out.S[i] = s;
            out.C[i] = c;
        } else {
            // W is 0 when no row was used or when every weight underflowed. With sigma = 0.01 and
            // d = 1 the exponent is -5000 and exp gives 0. C still reports the rows used, and S
            // stays 0.
            out.P[i] = kNaN;
            out.C[i] = c;
        }
    }
}

void reference_density(const CMatrix& B, const CMatrix& P, double sigma, std::vector<double>& D) {
    const unsigned int mB = B.M(), n = B.N(), mP = P.M();
    // Complete base rows marked once, so the inner loop is the distance alone.
    std::vector<unsigned char> complete(mB);
    // Counts complete rows only, so incomplete ones do not dilute the average.
    unsigned int N = 0;
    for (unsigned int j = 0; j < mB; ++j) {
        bool ok = true;
        for (unsigned int k = 0; k < n && ok; ++k) ok = !std::isnan(B[j][k]);
        complete[j] = ok;
        N += ok ? 1 : 0;
    }
    const double denom = -2 * sigma * sigma;
    D.assign(mP, kNaN);
    for (unsigned int i = 0; i < mP; ++i) {
        const double* p = P[i].data;
        bool missing = false;
        for (unsigned int k = 0; k < n && !missing; ++k) missing = std::isnan(p[k]);
        if (missing) continue;
        double S = 0;
        for (unsigned int j = 0; j < mB; ++j) {
            if (!complete[j]) continue;
            const double* b = B[j].data;
            double d = 0;
            for (unsigned int k = 0; k < n; ++k) {
                const double e = b[k] - p[k];
                d += e * e;
            }
            S += std::exp(d / denom);
        }
        D[i] = S;
    }
    // Without a complete base row the sums are 0 and so is the norm; returning here keeps those
    // zeros instead of turning them into 0 / 0.
    if (N == 0) return;
    const double norm = N * std::pow(6.2831852, (n + 1) / 2.0) * std::pow(sigma, n + 1.0);
    for (double& v : D)
        if (!std::isnan(v)) v /= norm;
}

bool reference_load(const char* path, unsigned int m, unsigned int n, std::vector<double>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // Filling with NaN first lets short lines and absent rows need no further handling: for n = 4,
    // a line holding 1 and 2 leaves the last two columns NaN.
    out.assign(static_cast<std::size_t>(m) * n, kNaN);
    char line[1 << 16];
    for (unsigned int i = 0; i < m && std::fgets(line, sizeof line, f) != nullptr; ++i) {
        double* row = out.data() + static_cast<std::size_t>(i) * n;
        char* p = line;
        for (unsigned int k = 0; k < n; ++k) {
            row[k] = std::strtod(p, nullptr);
            p = std::strpbrk(p, "\t\r\n");
            if (p == nullptr || *p != '\t') break;
            ++p;
        }
    }
    std::fclose(f);
    return true;
}

// One-sided Jacobi on rows, cyclic by rows, until a sweep rotates nothing;
// rows of norm <= 1e-12 ||A||_F count as zero. s receives the row norms.
void reference_svd(std::vector<double>& a, std::vector<double>& v, unsigned int m, unsigned int n,
                   std::vector<double>& s) {
    // v must arrive holding m x m values, normally the identity, because the rotations are applied
    // to its current contents.
    const double tol = 1e-12;
    double fro = 0.0;
    for (double x : a) fro += x * x;
    const double zero = tol * std::sqrt(fro);
    auto dot = [n](const double* x, const double* y) {
        double d = 0.0;
        for (unsigned int k = 0; k < n; ++k) d += x[k] * y[k];
        return d;
    };
    for (unsigned int sweep = 0; sweep < 100; ++sweep) {
        unsigned int rotated = 0;
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = i + 1; j < m; ++j) {
                double* x = &a[std::size_t(j) * n];
                double* y = &a[std::size_t(i) * n];
                const double alpha = dot(x, x), beta = dot(y, y);
                if (std::sqrt(alpha) <= zero || std::sqrt(beta) <= zero) continue;
                const double gamma = dot(x, y);
                // Also skips gamma = 0, which would divide by zero in zeta.
                if (std::fabs(gamma) <= tol * std::sqrt(alpha * beta)) continue;
                const double zeta = 0.5 * (beta - alpha) / gamma;
                // The smaller root of t^2 + 2 zeta t - 1 = 0, so the angle is at most 45 degrees.
                // With alpha = beta = 2 and gamma = 1, zeta is 0 and t is 1, and the squared norms
                // become 1 and 3 with the rows orthogonal.
                const double t = 1.0 / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = zeta < 0.0 ? -t * c : t * c;
                for (unsigned int k = 0; k < n; ++k) {
                    const double xk = x[k];
                    x[k] = c * xk - sn * y[k];
                    y[k] = c * y[k] + sn * xk;
                }
                // The same rotation goes to v, so v times the original matrix stays equal to a if
                // v began as the identity.
                double* p = &v[std::size_t(j) * m];
                double* q = &v[std::size_t(i) * m];
                for (unsigned int k = 0; k < m; ++k) {
                    const double pk = p[k];
                    p[k] = c * pk - sn * q[k];
                    q[k] = c * q[k] + sn * pk;
                }
                ++rotated;
            }
        if (rotated == 0) break;
    }
    s.assign(m, 0.0);
    // Norms stay in row order, unsorted. A row at or below the threshold keeps s = 0 and is not
    // normalized.
    for (unsigned int i = 0; i < m; ++i) {
        double* y = &a[std::size_t(i) * n];
        const double x = std::sqrt(dot(y, y));
        if (x > zero) {
            s[i] = x;
            for (unsigned int k = 0; k < n; ++k) y[k] /= x;
        }
    }
}

}  // namespace bench
