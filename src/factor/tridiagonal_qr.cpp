// Eigenvalues of a symmetric tridiagonal matrix by implicit symmetric QR
// steps with a Wilkinson shift (Golub & Van Loan, algorithms 8.2.2 and
// 8.2.3), on the vector-held form (D, E) and on a dense CMatrix.
//
// A step chases a bulge down the matrix with n - 1 Givens rotations, the
// first chosen from the shifted leading column. alg_823 repeats steps on
// the active block, the rows lo..hi below the lowest exact zero of the
// subdiagonal, and deflates at its bottom when |e| <= 1e-12 (|a| + |b|).
// Splitting at exact zeros matters: a zero subdiagonal stops every sweep at
// that row (the rotation finds z == 0), so the rows below it would never
// converge, and block-diagonal inputs tridiagonalize to exact zeros.
//
// Nothing is allocated per rotation. The loops are bounded (see
// kStepsPerEigenvalue); what is read is only the band (and, for the dense
// form, the bulge positions the kernels themselves write).
#include <cmath>
#include <optional>

#include "factor/givens_kernel.h"
#include "frame/contract.h"
#include "tessel/factor.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::contract_exit;

namespace {

// Steps allowed for one eigenvalue, times the order. Finite input deflates
// in two or three steps per eigenvalue (the shift converges cubically);
// NaN or infinite input never meets the deflation test, and this bound is
// what returns it to the caller.
constexpr unsigned long kStepsPerEigenvalue = 30;

constexpr double kDeflation = 1e-12;

// The Wilkinson shift of [[a, e], [e, b]]: the eigenvalue of the block
// nearer to b. hypot and e * (e / den) keep 1e200-scale blocks finite.
double wilkinson_shift(double a, double b, double e) {
    const double d = (a - b) * 0.5;
    const double r = std::hypot(d, e);
    const double den = d >= 0.0 ? d + r : d - r;
    // d +- r == 0 only for e == 0 and a == b: the block is diagonal with
    // equal entries and b is its exact eigenvalue.
    if (den == 0.0) return b;
    return b - e * (e / den);
}

// One step on rows lo..hi of the vector-held matrix (1-based, lo < hi):
// givens (D, E, hi, k, x, z) for k = lo..hi-1, the exported givens without
// its checks. It works on the leading hi x hi matrix; for lo > 1 its first
// rotation touches E(lo) only through c E(lo) - s E(1) with both zero.
// The first rotation is givens_step itself. For the later ones the values
// a rotation hands to the next (x = E(k+1), the bulge z, D(k+1) and
// E(k+2)) stay in registers, each rotation reading D(k+2) and E(k+3) and
// writing D(k), E(k), E(k+1) once, with the same operations as
// givens_step, so the same bits: the rotations form one dependent chain,
// and a store followed by a load of the same element lengthened it. A
// rotation that finds z == 0 ends the step, as every later one would find
// the bulge 0 too and do nothing.
void sweep(CVec& D, CVec& E, unsigned int lo, unsigned int hi) {
    double* d = D.data;
    double* e = E.data;
    e[0] = 0.0;
    const double mu = wilkinson_shift(d[hi - 2], d[hi - 1], e[hi - 1]);
    detail::givens_step(d, e, hi, lo, d[lo - 1] - mu, e[lo]);
    if (lo + 1 > hi - 1) return;
    // Row k = lo + 1: x = E(k), z = the bulge, d1 = D(k), e1 = E(k+1).
    double x = e[lo], z = e[0];
    double d1 = d[lo], e1 = e[lo + 1];
    unsigned int k = lo + 1;
    for (; k <= hi - 1; ++k) {
        double c, s;
        if (!detail::givens_rotation(x, z, c, s)) break;
        const double d2 = d[k];
        e[k - 1] = c * x - s * z;
        double nd1, ne, nd2;
        detail::givens_block(c, s, d1, e1, d2, nd1, ne, nd2);
        d[k - 1] = nd1;
        x = ne;
        d1 = nd2;
        if (k + 1 < hi) {
            const double e2 = e[k + 1];
            z = -s * e2;
            e1 = c * e2;
        }
    }
    // Write back what the registers hold for row k (the last one rotated,
    // or the one whose rotation found nothing to do).
    if (k > hi - 1) {
        d[hi - 1] = d1;
        e[hi - 1] = x;
        // The last rotation keeps the bulge slot as it was.
    } else {
        d[k - 1] = d1;
        e[k - 1] = x;
        e[k] = e1;
    }
    e[0] = z;
}

// The last row of the active block that ends at hi: the highest lo <= hi
// with E(lo) == 0 exactly, or 1.
unsigned int block_start(const CVec& E, unsigned int hi) {
    unsigned int lo = hi;
    while (lo > 1 && E(lo) != 0.0) --lo;
    return lo;
}

}  // namespace

void alg_822(CVec& D, CVec& E, unsigned int n) {
    if (n < 2 || D.length < n || E.length < n) contract_exit();
    sweep(D, E, 1, n);
}

void alg_823(CVec& D, CVec& E) {
    const unsigned int n = D.length;
    if (E.length < n) contract_exit();
    const unsigned long cap = kStepsPerEigenvalue * n;
    unsigned int hi = n;
    unsigned long steps = 0;
    while (hi > 1) {
        const unsigned int lo = block_start(E, hi);
        if (lo == hi) {
            // A 1 x 1 block: D(hi) is an eigenvalue.
            --hi;
            steps = 0;
            continue;
        }
        if (steps == cap) {
            // No value was found for this block.
            for (unsigned int k = lo; k <= hi; ++k) D(k) = Math::NAN;
            for (unsigned int k = lo + 1; k <= hi; ++k) E(k) = 0.0;
            hi = lo;
            steps = 0;
            continue;
        }
        sweep(D, E, lo, hi);
        ++steps;
        if (std::fabs(E(hi)) <= kDeflation * (std::fabs(D(hi - 1)) + std::fabs(D(hi)))) {
            E(hi) = 0.0;
            --hi;
            steps = 0;
        }
    }
    if (E.length >= 1) E(1) = 0.0;
}

void alg_822(CMatrix& T) {
    const unsigned int n = T.n;
    if (T.m != n || n < 2) contract_exit();
    const double mu = wilkinson_shift(T(n - 1, n - 1), T(n, n), T(n, n - 1));
    double x = T(1, 1) - mu;
    double z = T(2, 1);
    for (unsigned int k = 1; k <= n - 1; ++k) {
        // No bulge left: the positions two off the diagonal below hold
        // residue of earlier sweeps, which must not be chased as a bulge.
        if (z == 0.0) break;
        givens_2x2_prepost(T, k, x, z);
        if (k < n - 1) {
            x = T(k + 1, k);
            z = T(k + 2, k);
        }
    }
}

void alg_823(CMatrix& T) {
    const unsigned int n = T.n;
    if (T.m != n) contract_exit();
    const unsigned long cap = kStepsPerEigenvalue * n;
    // The view of rows and columns lo..hi, rebuilt when lo moves and shrunk
    // from the bottom as eigenvalues deflate.
    std::optional<CSubMatrix> block;
    unsigned int view_lo = 0;
    unsigned int hi = n;
    unsigned long steps = 0;
    while (hi > 1) {
        unsigned int lo = hi;
        while (lo > 1 && T(lo, lo - 1) != 0.0) --lo;
        if (lo == hi) {
            --hi;
            steps = 0;
            continue;
        }
        if (steps == cap) {
            for (unsigned int k = lo; k <= hi; ++k) T(k, k) = Math::NAN;
            for (unsigned int k = lo + 1; k <= hi; ++k) T(k, k - 1) = T(k - 1, k) = 0.0;
            hi = lo;
            steps = 0;
            continue;
        }
        if (!block || view_lo != lo) {
            block.reset();
            block.emplace(T, lo, lo);
            view_lo = lo;
        }
        while (block->n > hi - lo + 1) --*block;
        alg_822(*block);
        ++steps;
        const double e = T(hi, hi - 1);
        if (std::fabs(e) <= (std::fabs(T(hi - 1, hi - 1)) + std::fabs(T(hi, hi))) * kDeflation) {
            T(hi - 1, hi) = 0.0;
            T(hi, hi - 1) = 0.0;
            --hi;
            steps = 0;
        }
    }
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
