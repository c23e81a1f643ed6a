// Householder reflectors and the three in-place reductions built on them.
//
// A reflector is kept as its vector v with v(1) = 1; H = I - 2 v v^T / q
// with q = v^T v recomputed by whoever applies it. house() forms v from a
// column x: alpha = +-||x|| with the sign of x(1) (+ for zero), v(i) =
// x(i) / (x(1) + alpha), so H x = -alpha e1. row_house / col_house apply H
// from the left / right as one product and one rank-one update and store
// v(2..) in the cleared part of the first column / row.
//
// HouseholderQR and HouseBidiag walk down the diagonal on views of the
// matrix's own trailing blocks (CSubMatrix), never on copies. HouseTridiag
// applies each sym_house reflector to the trailing block from both sides as
// two rank-one updates (Golub & Van Loan, section 8.3.1).
//
// Symmetry for HouseTridiag and finiteness anywhere are not checked: a NaN
// propagates through the arithmetic.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "dense/kernels.h"
#include "dense/owned.h"
#include "factor/block_reflector.h"
#include "factor/scaled_norm.h"
#include "frame/contract.h"
#include "tessel/factor.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::contract_exit;
using detail::OwnedVec;

namespace {

// A result vector of n doubles; no storage is a contract exit, as for the
// vector operators.
CVec local_vector(unsigned int n) {
    CVec r(n);
    if (r.error_code != 0) contract_exit();
    return r;
}

// Turns x (length n) into its Householder vector in place; returns alpha.
double make_reflector(CVec& x) {
    const unsigned int n = x.length;
    if (n == 0) return 0.0;
    // Scaled, so that columns of order 1e200 or 1e-170 are reduced too.
    const double a = detail::scaled_norm(x.data, n);
    const double alpha = x.data[0] < 0.0 ? -a : a;
    if (a != 0.0) {
        const double d = x.data[0] + alpha;
        for (unsigned int i = 1; i < n; ++i) x.data[i] /= d;
    } else {
        for (unsigned int i = 1; i < n; ++i) x.data[i] = 0.0;
    }
    x.data[0] = 1.0;
    return alpha;
}

// ---- Blocked QR -------------------------------------------------------------
//
// For n >= kQrBlockedFrom, HouseholderQR reduces kQrPanel columns at a time
// (the compact WY form of Schreiber and Van Loan, 1989, as LAPACK's dgeqrt
// uses it). Inside a panel each reflector is formed and applied to the
// panel's own columns exactly as row_house applies it to the whole block
// (the same w = v^T A in row order, the same -2/q, the same rank-one
// update), so every panel column comes out as the column-by-column loop
// leaves it once its left neighbours are final. The panel's reflectors are
// then applied to all columns on its right at once: with Y the unit lower
// trapezoidal matrix of the vectors and T the upper triangular matrix of
// H_1 ... H_k = I - Y T Y^T (T(k, k) = 2 / v_k^T v_k), C <- C - Y T^T (Y^T
// C), two matrix products of the vector kernels. That is H_k ... H_1 C in
// exact arithmetic, rounded differently: columns right of the first panel
// differ from the column-by-column loop in the last bits.

constexpr unsigned int kQrPanel = 32;
static_assert(kQrPanel <= detail::kReflectorBlock, "a panel is one block of reflectors");
constexpr unsigned int kQrBlockedFrom = 2 * kQrPanel;

void blocked_qr(CMatrix& A) {
    const unsigned int m = A.m, n = A.n;
    const detail::DenseKernels& kern = detail::dense_kernels();
    detail::GemmWork work(kern);
    const std::size_t nb = kQrPanel;
    std::unique_ptr<double[]> Y(detail::must_new_array<double>(std::size_t(m) * nb));
    std::unique_ptr<double[]> W(detail::must_new_array<double>(nb * n));
    std::unique_ptr<double[]> W2(detail::must_new_array<double>(nb * n));
    std::unique_ptr<double[]> T(detail::must_new_array<double>(nb * nb));
    std::unique_ptr<double[]> x(detail::must_new_array<double>(m));
    std::unique_ptr<double[]> w(detail::must_new_array<double>(nb));
    std::unique_ptr<double*[]> yrows(detail::must_new_array<double*>(m));
    std::unique_ptr<double*[]> crows(detail::must_new_array<double*>(m));
    std::unique_ptr<double*[]> wrows(detail::must_new_array<double*>(nb));
    std::unique_ptr<double*[]> w2rows(detail::must_new_array<double*>(nb));
    double q[kQrPanel];

    for (unsigned int j0 = 0; j0 < n; j0 += kQrPanel) {
        const unsigned int j1 = std::min(n, j0 + kQrPanel), kw = j1 - j0;
        const unsigned int mr = m - j0;
        // The panel, column by column.
        for (unsigned int c = j0; c < j1; ++c) {
            const unsigned int len = m - c;
            CVec v(x.get(), len);
            for (unsigned int i = 0; i < len; ++i) x[i] = A.rows[c + i].data[c];
            make_reflector(v);
            const double qc = v * v;
            q[c - j0] = qc;
            // w = v^T A(c.., c..j1-1), summed over the rows in order.
            const unsigned int cols = j1 - c;
            for (unsigned int t = 0; t < cols; ++t) w[t] = 0.0;
            for (unsigned int i = 0; i < len; ++i) {
                const double* r = A.rows[c + i].data + c;
                for (unsigned int t = 0; t < cols; ++t) w[t] += x[i] * r[t];
            }
            const double f = -2.0 / qc;
            for (unsigned int t = 0; t < cols; ++t) w[t] *= f;
            for (unsigned int i = 0; i < len; ++i) {
                double* r = A.rows[c + i].data + c;
                for (unsigned int t = 0; t < cols; ++t) r[t] += x[i] * w[t];
            }
            for (unsigned int i = 1; i < len; ++i) A.rows[c + i].data[c] = x[i];
        }
        if (j1 == n) break;
        const unsigned int nc = n - j1;
        // Y: the panel's vectors with their implied unit and zeros.
        for (unsigned int i = 0; i < mr; ++i) {
            double* y = Y.get() + std::size_t(i) * nb;
            const double* a = A.rows[j0 + i].data + j0;
            for (unsigned int k = 0; k < kw; ++k) y[k] = i == k ? 1.0 : (i > k ? a[k] : 0.0);
            yrows[i] = y;
            crows[i] = A.rows[j0 + i].data;
        }
        // T, a column at a time: T(0..k-1, k) = -tau_k T Y^T y_k.
        detail::block_reflector_t(yrows.get(), mr, kw, q, T.get(), nb);
        // W = Y^T C, W2 = T^T W, C -= Y W2.
        for (unsigned int k = 0; k < kw; ++k) {
            wrows[k] = W.get() + std::size_t(k) * nc;
            w2rows[k] = W2.get() + std::size_t(k) * nc;
            for (unsigned int t = 0; t < nc; ++t) wrows[k][t] = w2rows[k][t] = 0.0;
        }
        detail::gemm(kw, nc, mr, 1.0, {yrows.get(), 0, true}, {crows.get(), j1, false}, wrows.get(),
                     0, work);
        for (unsigned int l = 0; l < kw; ++l)
            for (unsigned int p = 0; p <= l; ++p) {
                const double t = T[p * nb + l];
                if (t != 0.0) kern.axpy(t, wrows[p], w2rows[l], nc);
            }
        detail::gemm(mr, nc, kw, -1.0, {yrows.get(), 0, false}, {w2rows.get(), 0, false},
                     crows.get(), j1, work);
    }
}

}  // namespace

CTempVec house(CMatrix& A, unsigned int j) {
    if (j < 1 || j > A.n) contract_exit();
    CVec x = local_vector(A.m);
    for (unsigned int i = 0; i < A.m; ++i) x.data[i] = A.rows[i].data[j - 1];
    make_reflector(x);
    return CTempVec(x);
}

CTempVec sym_house(CMatrix& A, bool keep) {
    if (A.m < 2 || A.n < A.m) contract_exit();
    const unsigned int m = A.m;
    CVec v = local_vector(m - 1);
    for (unsigned int i = 1; i < m; ++i) v.data[i - 1] = A.rows[i].data[0];
    const double alpha = make_reflector(v);
    A(1, 2) = -alpha;
    A(2, 1) = A(1, 2);
    for (unsigned int i = 2; i <= m - 1; ++i) {
        const double t = keep ? v(i) : 0.0;
        A(1, i + 1) = t;
        A(i + 1, 1) = t;
    }
    return CTempVec(v);
}

CMatrix& CMatrix::row_house(CVec& v) {
    // The zero test comes first: an empty v is refused as a zero one.
    const double q = v * v;
    if (q == 0.0) contract_exit();
    if (v.length != m || n == 0) contract_exit();
    OwnedVec w(v * *this);
    w *= -2.0 / q;
    plus_outer(v, w);
    for (unsigned int i = 2; i <= m; ++i) (*this)(i, 1) = v(i);
    return *this;
}

CMatrix& CMatrix::col_house(CVec& v) {
    const double q = v * v;
    if (q == 0.0) contract_exit();
    if (v.length != n || m == 0) contract_exit();
    OwnedVec w(*this * v);
    w *= -2.0 / q;
    plus_outer(w, v);
    for (unsigned int j = 2; j <= n; ++j) (*this)(1, j) = v(j);
    return *this;
}

CMatrix& CMatrix::HouseholderQR() {
    // Column m + 1 would find an empty block; refuse before reducing any.
    if (n > m) contract_exit();
    if (n >= kQrBlockedFrom) {
        blocked_qr(*this);
        return *this;
    }
    for (unsigned int j = 1; j <= n; ++j) {
        CSubMatrix block(*this, j, j);
        OwnedVec v(house(block, 1));
        block.row_house(v);
    }
    return *this;
}

CMatrix& CMatrix::HouseBidiag() {
    if (n > m) contract_exit();
    for (unsigned int j = 1; j <= n; ++j) {
        {
            CSubMatrix block(*this, j, j);
            OwnedVec v(house(block, 1));
            block.row_house(v);
        }
        if (n >= 3 && j <= n - 2) {
            CSubMatrix block(*this, j, j + 1);
            // Row j, columns j+1..n, seen as one column of the same storage.
            CSubMatrix row(block.rows[0], 1);
            OwnedVec u(house(row, 1));
            block.col_house(u);
        }
    }
    return *this;
}

CMatrix& CMatrix::HouseTridiag() {
    if (m != n) contract_exit();
    for (unsigned int j = 1; n >= 3 && j <= n - 2; ++j) {
        CSubMatrix S(*this, j, j);
        OwnedVec v(sym_house(S, false));
        const double q = v * v;
        CSubMatrix B(*this, j + 1, j + 1);
        OwnedVec f(B * v);
        f *= -2.0 / q;
        // f - ((f.v)/q) v makes the two updates below equal H B H for a
        // symmetric B (the v v^T term of both sides, folded into f).
        const double g = (f * v) / q;
        for (unsigned int i = 0; i < f.length; ++i) f.data[i] -= g * v.data[i];
        B.plus_outer(f, v);
        B.plus_outer(v, f);
    }
    return *this;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
