// Givens rotations for the bulge-chasing sweep of the implicit symmetric
// QR step (Golub & Van Loan, algorithm 8.2.2).
//
// Each kernel applies T <- G^T T G on rows and columns k and k+1 of a
// symmetric tridiagonal T, G = [[c, s], [-s, c]] chosen so that G^T (x,
// z)^T has a zero second element; x and z are the caller's (the shifted
// diagonal, or the subdiagonal and the bulge). givens works on the
// vector-held form (D, E with the bulge in E(1)), the other two on a dense
// CMatrix: both triangles, or the lower one only. Only the O(1) elements
// around rows and columns k and k+1 are touched, and nothing is allocated,
// so a sweep costs O(n). The index range is checked before anything else;
// values are not (NaN propagates).
#include <cmath>

#include "factor/givens_kernel.h"
#include "frame/contract.h"
#include "tessel/factor.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::contract_exit;

namespace {

using detail::givens_block;
using detail::givens_rotation;

// (a, b) <- (c a - s b, s a + c b) from the two old values.
void rotate_pair(double c, double s, double& a, double& b) {
    const double a0 = a, b0 = b;
    a = c * a0 - s * b0;
    b = s * a0 + c * b0;
}

void check_dense(const CMatrix& T, unsigned int k) {
    const unsigned int n = T.n;
    if (k < 1 || n < 2 || k > n - 1 || T.m < n) contract_exit();
}

}  // namespace

void givens(CVec& D, CVec& E, unsigned int n, unsigned int k, double x, double z) {
    if (k < 1 || n < 2 || k > n - 1 || D.length < n || E.length < n) contract_exit();
    detail::givens_step(D.data, E.data, n, k, x, z);
}

void givens_2x2_symmetric(CMatrix& T, unsigned int k, double x, double z) {
    check_dense(T, k);
    const unsigned int n = T.n;
    double c, s;
    if (!givens_rotation(x, z, c, s)) return;
    // The rotated bulge is written back, not forced to 0: callers see the
    // rounding residue of its annihilation.
    if (k > 1) rotate_pair(c, s, T(k, k - 1), T(k + 1, k - 1));
    givens_block(c, s, T(k, k), T(k + 1, k), T(k + 1, k + 1), T(k, k), T(k + 1, k),
                 T(k + 1, k + 1));
    if (k + 1 < n) {
        const double w = T(k + 2, k + 1);
        T(k + 2, k) = -s * w;
        T(k + 2, k + 1) = c * w;
    }
}

void givens_2x2_prepost(CMatrix& T, unsigned int k, double x, double z) {
    check_dense(T, k);
    const unsigned int n = T.n;
    double c, s;
    if (!givens_rotation(x, z, c, s)) return;
    // Rows k and k+1.
    if (k > 1) rotate_pair(c, s, T(k, k - 1), T(k + 1, k - 1));
    rotate_pair(c, s, T(k, k), T(k + 1, k));
    rotate_pair(c, s, T(k, k + 1), T(k + 1, k + 1));
    if (k + 1 < n) {
        const double w = T(k + 1, k + 2);
        T(k, k + 2) = -s * w;
        T(k + 1, k + 2) = c * w;
    }
    // Columns k and k+1.
    if (k > 1) rotate_pair(c, s, T(k - 1, k), T(k - 1, k + 1));
    rotate_pair(c, s, T(k, k), T(k, k + 1));
    rotate_pair(c, s, T(k + 1, k), T(k + 1, k + 1));
    if (k + 1 < n) {
        const double w = T(k + 2, k + 1);
        T(k + 2, k) = -s * w;
        T(k + 2, k + 1) = c * w;
    }
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
