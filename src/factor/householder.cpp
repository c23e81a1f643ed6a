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
#include <cmath>

#include "dense/owned.h"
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
