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

void reference_grnn(const CMatrix& X, const CMatrix& Y, const CMatrix& T, double sigma, bool select,
                    double theta, GrnnOutputs& out) {
    const unsigned int m = X.M(), n = X.N(), t = T.M();
    std::vector<unsigned char> unusable(m);
    for (unsigned int j = 0; j < m; ++j) {
        bool bad = std::isnan(Y[j][0]);
        for (unsigned int k = 0; k < n && !bad; ++k) bad = std::isnan(X[j][k]);
        unusable[j] = bad;
    }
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
            out.P[i] = kNaN;
            out.C[i] = c;
        }
    }
}

void reference_density(const CMatrix& B, const CMatrix& P, double sigma, std::vector<double>& D) {
    const unsigned int mB = B.M(), n = B.N(), mP = P.M();
    // Complete base rows marked once, so the inner loop is the distance alone.
    std::vector<unsigned char> complete(mB);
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
    if (N == 0) return;
    const double norm = N * std::pow(6.2831852, (n + 1) / 2.0) * std::pow(sigma, n + 1.0);
    for (double& v : D)
        if (!std::isnan(v)) v /= norm;
}

bool reference_load(const char* path, unsigned int m, unsigned int n, std::vector<double>& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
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

}  // namespace bench
