// eig and pca: the CMatrix front ends of CEigenSolver.
//
// eig builds its three results in fresh matrices and hands them to the
// caller's objects only when everything has been computed, so an
// allocation failure leaves V, Dr and Di exactly as they were. A matrix
// whose largest magnitude lies far from 1 is decomposed times a power of
// two that brings it near 1, and the eigenvalues are scaled back: the
// reductions square sums of elements (norms, Householder lengths, the
// shifts of tql2 and hqr2), which overflow from about 1e154 and lose
// everything to underflow below about 1e-154. The scaling is exact, and
// the eigenvectors (ratios of elements) do not depend on it. pca chains
// nan_mean, cov, eig and cross_product and reports its stages as messages.
#include <cmath>
#include <memory>

#include "dense/owned.h"
#include "frame/contract.h"
#include "tessel/status.h"
#include "tessel/toolbox.h"
#include "toolbox/eigen_solver.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::OwnedMatrix;
using detail::try_new_array;

namespace {

bool all_finite(const CMatrix& A) {
    for (unsigned int i = 0; i < A.m; ++i)
        for (unsigned int j = 0; j < A.n; ++j)
            if (!std::isfinite(A.rows[i].data[j])) return false;
    return true;
}

// Matrices whose largest magnitude lies within 2^-kSafeExponent ..
// 2^kSafeExponent are decomposed as they are (their squares, times any
// order the library can hold, stay far inside the double range), so
// every ordinary matrix keeps the results it always had to the bit.
constexpr int kSafeExponent = 256;

// The power of two e with max |a_ij| * 2^-e in [1, 2), or 0 when A lies in
// the safe range (or is all zeros).
int scale_exponent(const CMatrix& A) {
    double largest = 0.0;
    for (unsigned int i = 0; i < A.m; ++i)
        for (unsigned int j = 0; j < A.n; ++j)
            largest = std::fmax(largest, std::fabs(A.rows[i].data[j]));
    if (largest == 0.0) return 0;
    const int e = std::ilogb(largest);
    return (e > kSafeExponent || e < -kSafeExponent) ? e : 0;
}

void fill(CMatrix& X, double value) {
    for (unsigned int i = 0; i < X.m; ++i)
        for (unsigned int j = 0; j < X.n; ++j) X.rows[i].data[j] = value;
}

}  // namespace

int eig(CMatrix& A, CMatrix& V, CMatrix& Dr, CMatrix& Di, IAbsProgressEvents_AutoTime*) {
    if (A.m != A.n) return kNotSquare;
    const unsigned int n = A.n;

    OwnedMatrix tV(n, n);
    OwnedMatrix tDr(1, n);
    OwnedMatrix tDi(1, n);
    if (!tV.ok() || !tDr.ok() || !tDi.ok()) return kOutOfMemory;

    if (!all_finite(A)) {
        // The iterations have no meaning on NaN or infinities (and need not
        // end): refuse up front, with every result missing.
        fill(tV, NAN);
        fill(tDr, NAN);
        fill(tDi, NAN);
    } else if (n > 0) {
        std::unique_ptr<const double*[]> in(try_new_array<const double*>(n));
        std::unique_ptr<double*[]> out(try_new_array<double*>(n));
        if (!in || !out) return kOutOfMemory;
        const int e = scale_exponent(A);
        OwnedMatrix scaled;
        if (e != 0) {
            scaled.Resize(n, n);
            if (!scaled.ok()) return kOutOfMemory;
            for (unsigned int i = 0; i < n; ++i)
                for (unsigned int j = 0; j < n; ++j)
                    scaled.rows[i].data[j] = std::ldexp(A.rows[i].data[j], -e);
        }
        const CMatrix& source = e != 0 ? static_cast<const CMatrix&>(scaled) : A;
        for (unsigned int i = 0; i < n; ++i) {
            in[i] = source.rows[i].data;
            out[i] = tV.rows[i].data;
        }
        // The solver copies A, so A may be one of the outputs.
        CEigenSolver solver(in.get(), static_cast<int>(n));
        if (solver.status() != kNormal) return kOutOfMemory;
        solver.getV(out.get());
        solver.getRealEigenvalues(tDr.rows[0].data);
        solver.getImagEigenvalues(tDi.rows[0].data);
        if (e != 0)
            for (unsigned int k = 0; k < n; ++k) {
                tDr.rows[0].data[k] = std::ldexp(tDr.rows[0].data[k], e);
                tDi.rows[0].data[k] = std::ldexp(tDi.rows[0].data[k], e);
            }
    }

    tV.give_to(V);
    tDr.give_to(Dr);
    tDi.give_to(Di);
    V.SetName("Eigenvector");
    Dr.SetName("Eigenvalue_real");
    Di.SetName("Eigenvalue_imagine");
    return kNormal;
}

int pca(CMatrix& X, CMatrix& T, CMatrix& V, CMatrix& D, IAbsProgressEvents_AutoTime* callback) {
    if (callback != nullptr) callback->Message("PCA: Initializing...");

    OwnedMatrix mu;
    OwnedMatrix A;
    OwnedMatrix C;
    OwnedMatrix Di;

    const unsigned int m = X.m, n = X.n;
    if (m == 0 || n == 0) {
        // No samples or no variables: there is no covariance to decompose.
        // The outputs are empty, shaped as T = X V and eig of a 0 x 0 would give.
        if (callback != nullptr) callback->Message("PCA: Calculating eigenvalues");
        if (callback != nullptr) callback->Message("PCA: Transforming data...");
        T.Resize(m, n);
        V.Resize(0, 0);
        D.Resize(1, 0);
        if (T.error_code != 0 || V.error_code != 0 || D.error_code != 0) return kOutOfMemory;
        V.SetName("Eigenvector");
        D.SetName("Eigenvalue_real");
        if (callback != nullptr) callback->Message("PCA: Finish!");
        return kNormal;
    }

    // Centre the data on the means of its numbers; a missing value stays
    // missing, and cov deletes it pairwise.
    nan_mean(X, mu);
    A.Resize(m, n);
    if (!mu.ok() || !A.ok()) return kOutOfMemory;
    for (unsigned int i = 0; i < m; ++i) {
        for (unsigned int j = 0; j < n; ++j) {
            const double x = X.rows[i].data[j];
            const double u = mu.rows[0].data[j];
            A.rows[i].data[j] = (isnan(x) || isnan(u)) ? NAN : x - u;
        }
    }
    if (cov(A, C) != kNormal) return kOutOfMemory;

    if (callback != nullptr) callback->Message("PCA: Calculating eigenvalues");
    // C is symmetric bit for bit (cov fills both triangles by the same
    // sums), so eig takes the tql2 path: D ascending, V orthonormal.
    if (eig(C, V, D, Di, nullptr) != kNormal) return kOutOfMemory;

    if (callback != nullptr) callback->Message("PCA: Transforming data...");
    // The uncentred data is projected: T differs from the centred scores
    // by the constant row mean * V, which the density does not mind.
    if (cross_product(X, V, T) != kNormal) return kOutOfMemory;

    if (callback != nullptr) callback->Message("PCA: Finish!");
    return kNormal;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
