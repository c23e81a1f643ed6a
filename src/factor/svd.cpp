// Singular value decomposition by one-sided (Hestenes) Jacobi rotations of
// the rows of A (Hestenes 1958; Golub & Van Loan, section 8.6.3).
//
// A rotation of the row pair (a, b) makes a.b vanish; the same rotation of
// the matching rows of V accumulates A_in = V^T A_cur. SVD sweeps over all
// row pairs, cyclic by rows ((1,2), (1,3), ..., (1,m), (2,3), ...) or by
// cache-sized blocks of rows for large matrices (run_sweep), until a sweep
// rotates nothing; then every row is orthogonal to every other, and the
// rows are normalised in order, their norms being the singular values.
// Early sweeps rotate only the pairs far from orthogonal (a threshold
// strategy, as in classical Jacobi), and pairs of rows that nothing has
// moved since they were found orthogonal are not examined again.
// The sums and rotations run on the vector kernels (dense/kernels.h).
// Larger matrices are first reduced to a triangular factor by a QR
// factorization, whose rows converge in fewer sweeps (factored_svd).
//
// Cyclic sweeps, not rows finished one at a time: rotating row i against
// the later rows until that alone settles converges only linearly, at a
// rate set by the gaps in the spectrum; a 60 x 60 random matrix needs
// 20000 sweeps for one row and a 12 x 12 Hilbert matrix does not settle in
// 200000. The cyclic order converges quadratically, in about ten sweeps.
//
// Zero is relative: a row whose norm is at most 1e-12 ||A||_F counts as
// zero, in the rotations and in the final test. An absolute 1e-12 keeps
// rounding residue of a rank-deficient matrix (norms of a few 1e-12 for a
// 60 x 40 random matrix) as spurious singular values whose rows are not
// orthogonal to the others, and wipes a matrix whose rows are all small.
// The rotations keep ||A||_F, so it is computed once.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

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

namespace {

// Jacobi's absolute zero and its orthogonality tolerance.
constexpr double kTolerance = 1e-12;

// Sweeps allowed in all. Finite input settles in 5 to 25 (random matrices
// up to 500 x 500, Hilbert, graded rows and columns); NaN or infinite
// input is refused before the first. The cap keeps an unforeseen finite
// case from holding the host for ever.
constexpr unsigned int kMaxSweeps = 100;

// While the root mean square cosine of the pairs a sweep examined is above
// kFarCosine, the next sweep rotates only the pairs whose cosine is above
// kSkipShare times it, for at most kThresholdSweeps sweeps in all (a random
// 500 x 500 matrix: a quarter fewer rotations in a few more sweeps).
constexpr double kFarCosine = 2e-3;
constexpr double kSkipShare = 0.5;
constexpr unsigned int kThresholdSweeps = 30;

// The rotation of Jacobi for the pair with a.a = alpha, b.b = beta and
// a.b = gamma, zero_norm being the norm at or below which a vector counts
// as zero: false when none is to be made.
// tau is s / c, the signed tangent.
bool rotation(double alpha, double beta, double gamma, double zero_norm, double& c, double& s,
              double& tau, double threshold = kTolerance) {
    if (std::sqrt(alpha) <= zero_norm) return false;
    if (std::sqrt(beta) <= zero_norm) return false;
    if (std::fabs(gamma) <= threshold * std::sqrt(alpha * beta)) return false;
    const double zeta = 0.5 * (beta - alpha) / gamma;
    const double t = 1.0 / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
    c = 1.0 / std::sqrt(1.0 + t * t);
    s = zeta < 0.0 ? -(t * c) : t * c;
    tau = zeta < 0.0 ? -t : t;
    return true;
}

// The same tests as rotation's for the sweeps, on squares: zero2 and
// threshold2 are the squares of the zero norm and the threshold, cos2 is
// gamma^2 / (alpha beta). Equal to rotation's tests but for rounding at the
// boundary, and free of the three square roots per pair examined, which
// share one unit of the CPU with the rotation's own roots and quotients.
bool worth_rotating(double alpha, double beta, double cos2, double zero2, double threshold2) {
    return alpha > zero2 && beta > zero2 && cos2 > threshold2;
}

// The rotation of a pair that worth_rotating accepted (see rotation).
void rotation_of(double alpha, double beta, double gamma, double& c, double& s, double& tau) {
    const double zeta = 0.5 * (beta - alpha) / gamma;
    const double t = 1.0 / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
    c = 1.0 / std::sqrt(1.0 + t * t);
    s = zeta < 0.0 ? -(t * c) : t * c;
    tau = zeta < 0.0 ? -t : t;
}

// Jacobi's own rotation, its sums in the vector operators' order.
unsigned int rotate(CVec& a, CVec& b, CVec& u, CVec& v, double zero_norm) {
    const double alpha = a * a;
    if (std::sqrt(alpha) <= zero_norm) return 0;
    const double beta = b * b;
    // a * b is 0 for unequal lengths: such a pair is never rotated.
    const double gamma = a * b;
    double c, s, tau;
    if (!rotation(alpha, beta, gamma, zero_norm, c, s, tau)) return 0;
    for (unsigned int i = 0; i < a.length; ++i) {
        const double ai = a.data[i];
        a.data[i] = c * ai - s * b.data[i];
        b.data[i] = c * b.data[i] + s * ai;
    }
    for (unsigned int i = 0; i < u.length; ++i) {
        const double ui = u.data[i];
        u.data[i] = c * ui - s * v.data[i];
        v.data[i] = c * v.data[i] + s * ui;
    }
    return 1;
}

// What a sweep is given and what it finds. A pair whose cosine
// |a.b| / (|a| |b|) is at most threshold is left alone; the threshold is
// the orthogonality tolerance except while the rows are still far from
// orthogonal, when rotating a nearly orthogonal pair is wasted work that
// the next rotations of either row undo. settled[r] marks a row that the
// previous sweep, made at the tolerance, did not rotate: a pair of two such
// rows that neither has been rotated since was found orthogonal on these
// same rows and sums, and is not looked at again.
//
// prefix is set for the first sweep over a lower triangular A with V the
// identity: whichever order the pairs take (cyclic by rows or by blocks),
// when the pair (j, i), j > i, comes up both rows of A and of V are still
// zero past column j, so the pair's sums and rotations stop there, about a
// third of the sweep's work.
struct Sweep {
    double threshold;
    const unsigned char* settled;  // null: every pair is examined
    double cosines;                // sum of squared cosines of the pairs examined
    double pairs;                  // how many
    bool prefix;
    // Row r of A and of V is scale[r] times what is stored (see fold).
    double* scale;
};

// The rotations are applied in scaled form (Gentleman's "fast" rotations):
// with rows a = fa x and b = fb y, the rotation (c, s, tau = s / c) gives
// a' = (c fa) (x - tau (fb / fa) y) and b' = (c fb) (y + tau (fa / fb) x),
// two multiply-adds per element instead of four; the scales shrink by c
// each time, and a row whose scale falls below 2^-100 has it multiplied in.
// Every sum of squares and product the sweeps use is of the true rows.
constexpr double kFoldBelow = 0x1p-100;

// Row r of A and V times its scale, which becomes 1.
void fold(CMatrix& A, CMatrix& V, double* f, unsigned int r) {
    if (f[r] == 1.0) return;
    double* a = A.rows[r].data;
    for (unsigned int t = 0; t < A.n; ++t) a[t] *= f[r];
    double* v = V.rows[r].data;
    for (unsigned int t = 0; t < V.rows[r].length; ++t) v[t] *= f[r];
    f[r] = 1.0;
}

// Row i against rows j0..j1-1 in turn, with the vector kernels. nrm[r] is
// the sum of squares of row r of A, computed at the start of the sweep and
// carried through its rotations by Hestenes' updates, a.a - tau (a.b) and
// b.b + tau (a.b), which hold because the rotated pair is orthogonal; a sum
// that the update halves or more (where it would lose digits to
// cancellation) is computed again from the rotated row. So a pair that is
// not rotated costs one dot product, and a rotated one a single pass that
// also takes the next pair's product with row i, which the rotation
// changes. Marks the rows it rotates and returns their number.
unsigned int sweep_row(const detail::DenseKernels& k, CMatrix& A, CMatrix& V, unsigned int i,
                       unsigned int j0, unsigned int j1, double zero_norm, double* nrm,
                       unsigned char* moved, Sweep& sw) {
    if (j0 >= j1) return 0;
    double* b = A.rows[i].data;
    double* f = sw.scale;
    const double zero2 = zero_norm * zero_norm;
    const bool i_still = sw.settled != nullptr && sw.settled[i] != 0;
    bool have_gamma = false;
    double gamma = 0.0;
    unsigned int rotated = 0;
    for (unsigned int j = j0; j < j1; ++j) {
        double* a = A.rows[j].data;
        if (i_still && moved[i] == 0 && sw.settled[j] != 0 && moved[j] == 0) {
            have_gamma = false;
            continue;
        }
        // On a lower triangular start, rows i and j are still zero past
        // column j (see Sweep::prefix).
        const unsigned int n = sw.prefix ? j + 1 : A.n;
        const unsigned int vn = sw.prefix ? j + 1 : V.rows[j].length;
        if (!have_gamma) gamma = f != nullptr ? f[j] * f[i] * k.dot(a, b, n) : k.dot(a, b, n);
        const double ab = nrm[j] * nrm[i];
        const double cos2 = ab > 0.0 ? gamma * gamma / ab : 0.0;
        if (ab > 0.0) {
            sw.cosines += cos2;
            sw.pairs += 1.0;
        }
        const double* next = j + 1 < j1 ? A.rows[j + 1].data : nullptr;
        double c, s, tau;
        if (worth_rotating(nrm[j], nrm[i], cos2, zero2, sw.threshold * sw.threshold)) {
            rotation_of(nrm[j], nrm[i], gamma, c, s, tau);
            const double aa = nrm[j] - tau * gamma, bb = nrm[i] + tau * gamma;
            if (f == nullptr) {
                const double next_gamma = k.rot_dot(c, s, a, b, next != nullptr ? next : a, n);
                nrm[j] = aa >= 0.5 * nrm[j] ? aa : k.dot(a, a, n);
                nrm[i] = bb >= 0.5 * nrm[i] ? bb : k.dot(b, b, n);
                gamma = next_gamma;
                have_gamma = next != nullptr;
                k.rot(c, s, V.rows[j].data, V.rows[i].data, vn);
                moved[i] = moved[j] = 1;
                ++rotated;
                continue;
            }
            const double al = -tau * (f[i] / f[j]), be = tau * (f[j] / f[i]);
            const double next_dot = k.srot_dot(al, be, a, b, next != nullptr ? next : a, n);
            k.srot(al, be, V.rows[j].data, V.rows[i].data, vn);
            f[j] *= c;
            f[i] *= c;
            nrm[j] = aa >= 0.5 * nrm[j] ? aa : f[j] * f[j] * k.dot(a, a, n);
            nrm[i] = bb >= 0.5 * nrm[i] ? bb : f[i] * f[i] * k.dot(b, b, n);
            gamma = next != nullptr ? f[j + 1] * f[i] * next_dot : 0.0;
            have_gamma = next != nullptr;
            if (f[j] < kFoldBelow) fold(A, V, f, j);
            if (f[i] < kFoldBelow) fold(A, V, f, i);
            moved[i] = moved[j] = 1;
            ++rotated;
        } else {
            have_gamma = false;
        }
    }
    return rotated;
}

// Rows i1 < i2 against rows j0..j1-1 (all beyond i2), row j meeting i1 and
// then i2 before the next row: both rotations of row j in one pass over the
// three rows of A, and one over those of V, so that row j crosses the cache
// once for two pairs. The second pair sees row j as the first rotation left
// it: with j' = c1 j - s1 i1, i2.j' = c1 (i2.j) - s1 (i2.i1) and j'.j' by
// Hestenes' update, from i2.i1 taken in the previous pass; where that update
// would cancel (j loses half its sum or more) the first rotation is made
// alone and the second pair judged on fresh products. The sums, the skip
// rule and the thresholds are sweep_row's, pair by pair. Only a pair that
// follows a rotation is judged on such derived products; a sweep that
// rotates nothing judges every pair on products of its rows.
unsigned int sweep_two(const detail::DenseKernels& k, CMatrix& A, CMatrix& V, unsigned int i1,
                       unsigned int i2, unsigned int j0, unsigned int j1, double zero_norm,
                       double* nrm, unsigned char* moved, Sweep& sw) {
    double* b1 = A.rows[i1].data;
    double* b2 = A.rows[i2].data;
    double* w1 = V.rows[i1].data;
    double* w2 = V.rows[i2].data;
    double* f = sw.scale;
    const double zero2 = zero_norm * zero_norm;
    const double thr2 = sw.threshold * sw.threshold;
    const bool still1 = sw.settled != nullptr && sw.settled[i1] != 0;
    const bool still2 = sw.settled != nullptr && sw.settled[i2] != 0;
    // g1 = i1.j and g2 = i2.j when have1 / have2, g12 = i1.i2 (true rows).
    bool have1 = false, have2 = false;
    double g1 = 0.0, g2 = 0.0;
    double g12 = f[i1] * f[i2] * k.dot(b1, b2, sw.prefix ? (j0 < A.n ? j0 : A.n) : A.n);
    unsigned int rotated = 0;
    // Counts the pair's cosine; true when it is to be rotated.
    auto judge = [&](double alpha, double beta, double gamma) {
        const double ab = alpha * beta;
        const double cos2 = ab > 0.0 ? gamma * gamma / ab : 0.0;
        if (ab > 0.0) {
            sw.cosines += cos2;
            sw.pairs += 1.0;
        }
        return worth_rotating(alpha, beta, cos2, zero2, thr2);
    };
    // A sum of squares after a rotation: the update, or the row's own sum
    // (fr its scale) where the update lost half or more.
    auto kept = [&](double updated, double before, const double* row, double fr, unsigned int n) {
        return updated >= 0.5 * before ? updated : fr * fr * k.dot(row, row, n);
    };
    for (unsigned int j = j0; j < j1; ++j) {
        double* a = A.rows[j].data;
        double* wj = V.rows[j].data;
        const bool j_still = sw.settled != nullptr && sw.settled[j] != 0 && moved[j] == 0;
        const bool skip1 = j_still && still1 && moved[i1] == 0;
        const bool skip2 = j_still && still2 && moved[i2] == 0;
        if (skip1 && skip2) {
            have1 = have2 = false;
            continue;
        }
        const unsigned int n = sw.prefix ? j + 1 : A.n;
        const unsigned int vn = sw.prefix ? j + 1 : V.rows[j].length;
        if (!have1) g1 = f[j] * f[i1] * k.dot(a, b1, n);
        if (!have2) g2 = f[j] * f[i2] * k.dot(a, b2, n);
        const double* next = j + 1 < j1 ? A.rows[j + 1].data : nullptr;
        const double* x = next != nullptr ? next : a;
        const double fx = next != nullptr ? f[j + 1] : 0.0;
        double c1 = 1.0, s1 = 0.0, t1 = 0.0, c2 = 1.0, s2 = 0.0, t2 = 0.0;
        const bool r1 = !skip1 && judge(nrm[j], nrm[i1], g1);
        const double alpha = nrm[j], beta1 = nrm[i1], beta2 = nrm[i2], gamma1 = g1;
        if (r1) {
            rotation_of(alpha, beta1, g1, c1, s1, t1);
            if (alpha - t1 * g1 < 0.5 * alpha) {
                // Row j loses too much for the update: the first pair alone,
                // the second judged on fresh products.
                const double al = -t1 * (f[i1] / f[j]), be = t1 * (f[j] / f[i1]);
                const double d12 = k.srot_dot(al, be, a, b1, b2, n);
                k.srot(al, be, wj, w1, vn);
                f[j] *= c1;
                f[i1] *= c1;
                g12 = f[i1] * f[i2] * d12;
                nrm[j] = f[j] * f[j] * k.dot(a, a, n);
                nrm[i1] = kept(beta1 + t1 * gamma1, beta1, b1, f[i1], n);
                moved[i1] = moved[j] = 1;
                ++rotated;
                g2 = f[j] * f[i2] * k.dot(a, b2, n);
                have1 = have2 = false;
                if (!skip2 && judge(nrm[j], beta2, g2)) {
                    rotation_of(nrm[j], beta2, g2, c2, s2, t2);
                    const double a2 = nrm[j] - t2 * g2, g2_before = g2;
                    g1 = f[j] * f[i1] * k.dot(a, b1, n);
                    const double al2 = -t2 * (f[i2] / f[j]), be2 = t2 * (f[j] / f[i2]);
                    const double dn = k.srot_dot(al2, be2, a, b2, x, n);
                    k.srot(al2, be2, wj, w2, vn);
                    f[j] *= c2;
                    f[i2] *= c2;
                    g2 = fx * f[i2] * dn;
                    // b1.b2 with b2 = c2 b2 + s2 a as rotated.
                    g12 = c2 * g12 + s2 * g1;
                    nrm[j] = kept(a2, nrm[j], a, f[j], n);
                    nrm[i2] = kept(beta2 + t2 * g2_before, beta2, b2, f[i2], n);
                    moved[i2] = 1;
                    ++rotated;
                    have2 = next != nullptr;
                }
                if (f[j] < kFoldBelow) fold(A, V, f, j);
                if (f[i1] < kFoldBelow) fold(A, V, f, i1);
                if (f[i2] < kFoldBelow) fold(A, V, f, i2);
                continue;
            }
        }
        // Row j and i2's product with it as the first rotation leaves them.
        const double alpha2 = r1 ? alpha - t1 * g1 : alpha;
        const double g2r = r1 ? c1 * g2 - s1 * g12 : g2;
        const bool r2 = !skip2 && judge(alpha2, beta2, g2r);
        if (r2) rotation_of(alpha2, beta2, g2r, c2, s2, t2);
        if (r1 && r2) {
            const double fj1 = c1 * f[j];
            const double ab[4] = {-t1 * (f[i1] / f[j]), t1 * (f[j] / f[i1]), -t2 * (f[i2] / fj1),
                                  t2 * (fj1 / f[i2])};
            double d[3];
            k.srot2_dot3(ab, a, b1, b2, x, n, d);
            k.srot2(ab, wj, w1, w2, vn);
            f[j] = c2 * fj1;
            f[i1] *= c1;
            f[i2] *= c2;
            g1 = fx * f[i1] * d[0];
            g2 = fx * f[i2] * d[1];
            g12 = f[i1] * f[i2] * d[2];
            have1 = have2 = next != nullptr;
        } else if (r1) {
            // b1.b2 with b1 = c1 b1 + s1 a as rotated.
            g12 = c1 * g12 + s1 * g2;
            const double al = -t1 * (f[i1] / f[j]), be = t1 * (f[j] / f[i1]);
            const double dn = k.srot_dot(al, be, a, b1, x, n);
            k.srot(al, be, wj, w1, vn);
            f[j] *= c1;
            f[i1] *= c1;
            g1 = fx * f[i1] * dn;
            have1 = next != nullptr;
            have2 = false;
        } else if (r2) {
            g12 = c2 * g12 + s2 * g1;
            const double al = -t2 * (f[i2] / f[j]), be = t2 * (f[j] / f[i2]);
            const double dn = k.srot_dot(al, be, a, b2, x, n);
            k.srot(al, be, wj, w2, vn);
            f[j] *= c2;
            f[i2] *= c2;
            g2 = fx * f[i2] * dn;
            have1 = false;
            have2 = next != nullptr;
        } else {
            have1 = have2 = false;
            continue;
        }
        nrm[j] = kept(r2 ? alpha2 - t2 * g2r : alpha2, alpha, a, f[j], n);
        if (r1) nrm[i1] = kept(beta1 + t1 * gamma1, beta1, b1, f[i1], n);
        if (r2) nrm[i2] = kept(beta2 + t2 * g2r, beta2, b2, f[i2], n);
        moved[j] = 1;
        if (r1) moved[i1] = 1;
        if (r2) moved[i2] = 1;
        rotated += (r1 ? 1 : 0) + (r2 ? 1 : 0);
        if (f[j] < kFoldBelow) fold(A, V, f, j);
        if (f[i1] < kFoldBelow) fold(A, V, f, i1);
        if (f[i2] < kFoldBelow) fold(A, V, f, i2);
    }
    return rotated;
}

// One sweep over every pair (row j, row i), j > i. Small matrices take the
// pairs cyclic by rows. Larger ones go by blocks of rows sized so that two
// blocks of A and V stay in a 1 MB second-level cache: the pairs inside
// block I (cyclic by rows), then those between block I and each later
// block J, row i of I against the rows of J in order. Every pair is still
// visited once per sweep (a cyclic ordering in Forsythe and Henrici's
// sense, which converges as the row order does), and each row of J is
// fetched from memory once per block pair instead of once per pair.
unsigned int run_sweep(const detail::DenseKernels& k, CMatrix& A, CMatrix& V, double zero_norm,
                       double* nrm, unsigned char* moved, Sweep& sw) {
    const unsigned int m = A.m;
    const std::size_t row_bytes = (std::size_t(A.n) + V.n) * sizeof(double);
    const std::size_t fit = (std::size_t(512) << 10) / (2 * row_bytes + 1);
    const unsigned int b = fit >= m ? m : static_cast<unsigned int>(fit < 8 ? 8 : fit);
    unsigned int rotated = 0;
    for (unsigned int I = 0; I < m; I += b) {
        const unsigned int I1 = I + b < m ? I + b : m;
        for (unsigned int i = I; i < I1; ++i)
            rotated += sweep_row(k, A, V, i, i + 1, I1, zero_norm, nrm, moved, sw);
        for (unsigned int J = I1; J < m; J += b) {
            const unsigned int J1 = J + b < m ? J + b : m;
            unsigned int i = I;
            for (; sw.scale != nullptr && i + 1 < I1; i += 2)
                rotated += sweep_two(k, A, V, i, i + 1, J, J1, zero_norm, nrm, moved, sw);
            for (; i + 1 < I1; ++i)
                rotated += sweep_row(k, A, V, i, J, J1, zero_norm, nrm, moved, sw);
            if (i < I1) rotated += sweep_row(k, A, V, i, J, J1, zero_norm, nrm, moved, sw);
        }
    }
    return rotated;
}

// One flag per row, released on every return path.
class Flags {
public:
    explicit Flags(unsigned int n) : p_(detail::must_new_array<unsigned char>(n > 0 ? n : 1)) {}
    Flags(const Flags&) = delete;
    Flags& operator=(const Flags&) = delete;
    ~Flags() { delete[] p_; }
    unsigned char& operator[](unsigned int i) { return p_[i]; }

private:
    unsigned char* p_;
};

// Every element times 2^k, exactly (barring underflow of the smallest).
void scale_rows(CMatrix& A, int k) {
    for (unsigned int i = 0; i < A.m; ++i)
        for (unsigned int j = 0; j < A.n; ++j) A.rows[i].data[j] = std::ldexp(A.rows[i].data[j], k);
}

double frobenius(const CMatrix& A) {
    detail::ScaledNorm s;
    for (unsigned int i = 0; i < A.m; ++i) s.add(A.rows[i].data, A.n);
    return s.value();
}

// Room for reordering m rows: released on every return path.
struct RowOrder {
    explicit RowOrder(unsigned int m)
        : order(detail::must_new_array<unsigned int>(m > 0 ? m : 1)),
          a(detail::must_new_array<double*>(m > 0 ? m : 1)),
          v(detail::must_new_array<double*>(m > 0 ? m : 1)),
          sums(detail::must_new_array<double>(m > 0 ? m : 1)),
          flags(detail::must_new_array<unsigned char>(m > 0 ? m : 1)),
          scales(detail::must_new_array<double>(m > 0 ? m : 1)) {}
    std::unique_ptr<unsigned int[]> order;
    std::unique_ptr<double*[]> a, v;
    std::unique_ptr<double[]> sums;
    std::unique_ptr<unsigned char[]> flags;
    std::unique_ptr<double[]> scales;
};

// Puts the rows of A and V in the order of decreasing sums of squares nrm,
// the flags still and scales f going with them, by exchanging the rows'
// storage (every row of A has A.n elements and every row of V V.n).
void sort_rows(CMatrix& A, CMatrix& V, double* nrm, unsigned char* still, double* f, RowOrder& w) {
    const unsigned int m = A.m;
    unsigned int* order = w.order.get();
    for (unsigned int i = 0; i < m; ++i) order[i] = i;
    std::stable_sort(order, order + m,
                     [nrm](unsigned int a, unsigned int b) { return nrm[a] > nrm[b]; });
    for (unsigned int i = 0; i < m; ++i) {
        w.a[i] = A.rows[order[i]].data;
        w.v[i] = V.rows[order[i]].data;
        w.sums[i] = nrm[order[i]];
        w.flags[i] = still[order[i]];
        w.scales[i] = f[order[i]];
    }
    for (unsigned int i = 0; i < m; ++i) {
        A.rows[i].data = w.a[i];
        V.rows[i].data = w.v[i];
        nrm[i] = w.sums[i];
        still[i] = w.flags[i];
        f[i] = w.scales[i];
    }
}

// Sweeps over the rows of A (rotations accumulated in V) until one, made at
// the tolerance, rotates nothing, or kMaxSweeps; true when they settled.
// moved[r] tells which rows the last sweep rotated. triangular: A is lower
// triangular and V the identity, so the first sweep works on prefixes.
// reorder: the rows may be exchanged (A and V alike, every row of A A.n long
// and of V V.n), and every sweep after the first takes them in the order of
// decreasing norm, the larger rows first (de Rijk 1989): with the rows so
// ordered the later sweeps converge faster (a random 500 x 500 matrix: 11
// sweeps and 12 % fewer rotations instead of 12).
bool sweep_until_settled(const detail::DenseKernels& kern, CMatrix& A, CMatrix& V, double zero_norm,
                         unsigned char* moved, bool triangular, bool reorder) {
    const unsigned int m = A.m;
    std::unique_ptr<double[]> nrm(detail::must_new_array<double>(m > 0 ? m : 1));
    RowOrder order(reorder ? m : 0);
    Flags still(m);
    std::unique_ptr<double[]> scale(detail::must_new_array<double>(m > 0 ? m : 1));
    for (unsigned int i = 0; i < m; ++i) scale[i] = 1.0;
    bool settled = false;
    // Scaled rotations need V's rows all of one length: a rotation runs over
    // the later row's length, and a longer earlier row keeps the rest as is.
    bool even = true;
    for (unsigned int i = 0; i < m; ++i) even = even && V.rows[i].length == V.n;
    Sweep sw{kTolerance, nullptr, 0.0, 0.0, triangular, even ? scale.get() : nullptr};
    unsigned int thresholded = 0;
    if (reorder && m > 1) {
        // The first sweep is thresholded too, by the cosines of neighbouring
        // rows standing in for those of all pairs (about twice theirs for a
        // triangular factor of a random matrix: half the neighbours' mean
        // is about the mean, and the first sweep then makes 40 % fewer
        // rotations for the same count of sweeps).
        double sum = 0.0;
        unsigned int count = 0;
        for (unsigned int i = 0; i + 1 < m; ++i) {
            const double* a = A.rows[i + 1].data;
            const double* b = A.rows[i].data;
            const double aa = kern.dot(a, a, A.n), bb = kern.dot(b, b, A.n);
            if (aa > 0.0 && bb > 0.0) {
                const double g = kern.dot(a, b, A.n);
                sum += g * g / (aa * bb);
                ++count;
            }
        }
        const double rms = count > 0 ? std::sqrt(sum / count) : 0.0;
        if (rms > kFarCosine) {
            sw.threshold = kSkipShare * rms;
            ++thresholded;
        }
    }
    for (unsigned int sweep = 0; sweep < kMaxSweeps && !settled; ++sweep) {
        // Fresh sums every sweep, so the updates never drift for long and a
        // sweep that rotates nothing has judged every pair on exact sums.
        for (unsigned int i = 0; i < m; ++i) {
            nrm[i] = scale[i] * scale[i] * kern.dot(A.rows[i].data, A.rows[i].data, A.n);
            moved[i] = 0;
        }
        if (reorder && sweep > 0) sort_rows(A, V, nrm.get(), &still[0], scale.get(), order);
        const unsigned int rotated = run_sweep(kern, A, V, zero_norm, nrm.get(), moved, sw);
        settled = rotated == 0 && sw.threshold <= kTolerance;
        const double rms = sw.pairs > 0.0 ? std::sqrt(sw.cosines / sw.pairs) : 0.0;
        const bool exact = sw.threshold <= kTolerance;
        sw.threshold = kTolerance;
        sw.prefix = false;
        if (rotated != 0 && rms > kFarCosine && thresholded < kThresholdSweeps) {
            sw.threshold = kSkipShare * rms;
            ++thresholded;
        }
        // Rows this sweep left alone at the tolerance stay settled for the
        // next one, unless that one skips pairs by a larger threshold.
        for (unsigned int i = 0; i < m; ++i) still[i] = exact && moved[i] == 0;
        sw.settled = sw.threshold <= kTolerance ? &still[0] : nullptr;
        sw.cosines = sw.pairs = 0.0;
    }
    for (unsigned int i = 0; i < m; ++i) fold(A, V, scale.get(), i);
    return settled;
}

// True when some pair of rows of A is not orthogonal at the tolerance: the
// first sweep would rotate it. Stops at the first such pair, so a matrix
// that needs rotations pays for a few products only.
bool some_pair_to_rotate(const detail::DenseKernels& kern, const CMatrix& A, double zero_norm) {
    const unsigned int m = A.m, n = A.n;
    std::unique_ptr<double[]> nrm(detail::must_new_array<double>(m > 0 ? m : 1));
    for (unsigned int i = 0; i < m; ++i) nrm[i] = kern.dot(A.rows[i].data, A.rows[i].data, n);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = i + 1; j < m; ++j) {
            const double gamma = kern.dot(A.rows[j].data, A.rows[i].data, n);
            const double ab = nrm[j] * nrm[i];
            const double cos2 = ab > 0.0 ? gamma * gamma / ab : 0.0;
            if (worth_rotating(nrm[j], nrm[i], cos2, zero_norm * zero_norm,
                               kTolerance * kTolerance))
                return true;
        }
    return false;
}

// ---- Preconditioning by a QR factorization ---------------------------------
//
// For larger matrices the rotations work on the triangular factor of a QR
// factorization instead of A itself (Drmac and Veselic, "New fast and
// accurate Jacobi SVD algorithm", SIMAX 2008). With B = A when m >= n and
// B = A^T otherwise (r x k, k = min(m, n)), B = Q R, and the Jacobi
// rotations W make the rows of R orthogonal: W R = S X, X with orthonormal
// rows. The Gram matrix of R's rows, R R^T, is one step of the Cholesky LR
// iteration applied to B^T B = R^T R, so it is nearer diagonal than the Gram
// matrix of A's rows and fewer sweeps settle it; and the rows are only k
// long, k in number. Then
//   m >= n:  A = Q W^T S X,    A_out = X,       V_out = (W Q^T) V_in;
//   m < n:   A = X^T S W Q^T,  A_out = W Q^T,   V_out = X V_in;
// rows k..m-1 (m > n) have the value 0 and zero rows. W Q^T is formed as the
// transpose of Q [W^T; 0], applying the reflectors that the QR left in B by
// blocks (compact WY form, as the QR itself applies them). The rotations
// run on R reversed in rows and columns (lower triangular, the same rows
// and Gram matrix up to the order), where the first sweep works on
// prefixes of the rows.

// Below this many elements the factorization costs more than it saves (a
// random 24 x 24 matrix takes as long either way, 64 x 64 10 % less).
constexpr std::size_t kFactorFrom = 32 * 32;
constexpr unsigned int kReflectorPanel = 32;
static_assert(kReflectorPanel <= detail::kReflectorBlock, "a panel is one block of reflectors");

// C <- Q C for the k reflectors left below the diagonal of B (r x k) by
// HouseholderQR; C is r x cols (rows c[0..r-1]). Q = H_1 ... H_k, so the
// panels of reflectors go last to first, each as C <- C - Y T (Y^T C).
void apply_q(const detail::DenseKernels& kern, const CMatrix& B, double* const* c,
             unsigned int cols) {
    const unsigned int r = B.m, k = B.n;
    const std::size_t nb = kReflectorPanel;
    detail::GemmWork work(kern);
    std::unique_ptr<double[]> Y(detail::must_new_array<double>(std::size_t(r) * nb));
    std::unique_ptr<double[]> W(detail::must_new_array<double>(nb * cols));
    std::unique_ptr<double[]> W2(detail::must_new_array<double>(nb * cols));
    std::unique_ptr<double[]> T(detail::must_new_array<double>(nb * nb));
    std::unique_ptr<double*[]> yrows(detail::must_new_array<double*>(r));
    std::unique_ptr<double*[]> wrows(detail::must_new_array<double*>(nb));
    std::unique_ptr<double*[]> w2rows(detail::must_new_array<double*>(nb));
    double q[kReflectorPanel];
    for (unsigned int j0 = (k - 1) / kReflectorPanel * kReflectorPanel;; j0 -= kReflectorPanel) {
        const unsigned int j1 = std::min(k, j0 + kReflectorPanel), kw = j1 - j0, mr = r - j0;
        for (unsigned int t = 0; t < kw; ++t) q[t] = 0.0;
        for (unsigned int i = 0; i < mr; ++i) {
            double* y = Y.get() + std::size_t(i) * nb;
            const double* b = B.rows[j0 + i].data + j0;
            for (unsigned int t = 0; t < kw; ++t) {
                y[t] = i == t ? 1.0 : (i > t ? b[t] : 0.0);
                q[t] += y[t] * y[t];
            }
            yrows[i] = y;
        }
        // H_j0 ... H_j1-1 = I - Y T Y^T, T upper triangular, a column at a
        // time: T(0..t-1, t) = -tau_t T Y^T y_t, T(t, t) = tau_t = 2 / q_t.
        detail::block_reflector_t(yrows.get(), mr, kw, q, T.get(), nb);
        // W = Y^T C, W2 = T W, C -= Y W2.
        for (unsigned int t = 0; t < kw; ++t) {
            wrows[t] = W.get() + std::size_t(t) * cols;
            w2rows[t] = W2.get() + std::size_t(t) * cols;
            for (unsigned int x = 0; x < cols; ++x) wrows[t][x] = w2rows[t][x] = 0.0;
        }
        detail::gemm(kw, cols, mr, 1.0, {yrows.get(), 0, true}, {c + j0, 0, false}, wrows.get(), 0,
                     work);
        for (unsigned int l = 0; l < kw; ++l)
            for (unsigned int p = l; p < kw; ++p) {
                const double t = T[l * nb + p];
                if (t != 0.0) kern.axpy(t, wrows[p], w2rows[l], cols);
            }
        detail::gemm(mr, cols, kw, -1.0, {yrows.get(), 0, false}, {w2rows.get(), 0, false}, c + j0,
                     0, work);
        if (j0 == 0) break;
    }
}

// A square work matrix of the rotations, its rows in one block, each
// starting on a 64-byte boundary, so that no vector load of a pass crosses
// a cache line (rows allocated one by one start 16 bytes into a line: a
// random 500 x 500 matrix took 140 ms instead of 109 on AVX-512, 166
// instead of 153 on AVX2; the stride beyond that measured no difference).
// A CMatrix view of it is handed to the sweeps, which may exchange the
// rows' storage.
class RotationRows {
public:
    explicit RotationRows(unsigned int k) {
        const std::size_t stride = (std::size_t(k) + 7) / 8 * 8;
        raw_.reset(detail::must_new_array<double>(stride * (k > 0 ? k : 1) + 8));
        const std::size_t shift = (64 - reinterpret_cast<std::uintptr_t>(raw_.get()) % 64) % 64;
        double* base = raw_.get() + shift / sizeof(double);
        rows_.reset(detail::must_new_array<CVec>(k > 0 ? k : 1));
        for (unsigned int i = 0; i < k; ++i) {
            rows_[i].data = base + i * stride;
            rows_[i].length = k;
        }
        view.rows = rows_.get();
        view.m = view.n = k;
        view.count = k * k;
    }
    RotationRows(const RotationRows&) = delete;
    RotationRows& operator=(const RotationRows&) = delete;
    ~RotationRows() {
        view.rows = nullptr;
        view.m = view.n = view.count = 0;
    }
    CMatrix view;

private:
    std::unique_ptr<double[]> raw_;
    std::unique_ptr<CVec[]> rows_;
};

// A matrix of the work: an exit when there is no storage for it.
void must_size(detail::OwnedMatrix& M, unsigned int m, unsigned int n) {
    M.Resize(m, n);
    if (!M.ok()) contract_exit();
}

// True when rows 0..m-1 of V are those of the identity (zeros past column m).
bool leads_with_identity(const CMatrix& V, unsigned int m) {
    if (V.n < m) return false;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < V.n; ++j)
            if (V.rows[i].data[j] != (i == j ? 1.0 : 0.0)) return false;
    return true;
}

// The SVD through the QR factorization (see above), A already scaled by
// 2^-e. moved is the sweeps' flags (one per row of R).
void factored_svd(const detail::DenseKernels& kern, CMatrix& A, CMatrix& V, CVec& s,
                  double zero_norm, int e) {
    const unsigned int m = A.m, n = A.n;
    const bool tall = m >= n;
    const unsigned int r = tall ? m : n, k = tall ? n : m;
    detail::OwnedMatrix B, C;
    must_size(B, r, k);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) {
            if (tall)
                B.rows[i].data[j] = A.rows[i].data[j];
            else
                B.rows[j].data[i] = A.rows[i].data[j];
        }
    B.HouseholderQR();
    // R reversed, R'(i, c) = R(k-1-i, k-1-c): lower triangular.
    RotationRows Rw(k), Ww(k);
    CMatrix& R = Rw.view;
    CMatrix& W = Ww.view;
    for (unsigned int i = 0; i < k; ++i)
        for (unsigned int c = 0; c < k; ++c) {
            R.rows[i].data[c] = c <= i ? B.rows[k - 1 - i].data[k - 1 - c] : 0.0;
            W.rows[i].data[c] = i == c ? 1.0 : 0.0;
        }
    Flags moved(k);
    const bool settled = sweep_until_settled(kern, R, W, zero_norm, &moved[0], true, true);

    // Row t: its norm, R's row normalised (X, columns back in order) and
    // C = [W^T; 0] (W's columns back in order).
    std::unique_ptr<double[]> x(detail::must_new_array<double>(k));
    must_size(C, r, k);
    for (unsigned int t = 0; t < k; ++t) {
        double* rt = R.rows[t].data;
        x[t] = detail::scaled_norm(rt, k);
        const double f = x[t] > zero_norm ? 1.0 / x[t] : 0.0;
        for (unsigned int c = 0; c < k; ++c) rt[c] *= f;
        for (unsigned int c = 0; c + c < k; ++c) std::swap(rt[c], rt[k - 1 - c]);
        for (unsigned int i = 0; i < k; ++i) C.rows[i].data[t] = W.rows[t].data[k - 1 - i];
    }
    for (unsigned int i = k; i < r; ++i)
        for (unsigned int t = 0; t < k; ++t) C.rows[i].data[t] = 0.0;
    std::unique_ptr<double*[]> crows(detail::must_new_array<double*>(r));
    for (unsigned int i = 0; i < r; ++i) crows[i] = C.rows[i].data;
    apply_q(kern, B, crows.get(), k);
    // Now row t of W Q^T is column t of C. The factor that goes to V, F
    // (k x m): C^T when m >= n, X otherwise.
    const unsigned int p = V.n;
    if (leads_with_identity(V, m)) {
        for (unsigned int t = 0; t < k; ++t) {
            double* v = V.rows[t].data;
            for (unsigned int i = 0; i < m; ++i)
                v[i] = tall ? C.rows[i].data[t] : R.rows[t].data[i];
        }
    } else if (p > 0) {
        detail::OwnedMatrix P;
        must_size(P, k, p);
        std::unique_ptr<double*[]> prow(detail::must_new_array<double*>(k));
        std::unique_ptr<double*[]> frow(detail::must_new_array<double*>(k));
        std::unique_ptr<double*[]> vrow(detail::must_new_array<double*>(m));
        for (unsigned int t = 0; t < k; ++t) {
            prow[t] = P.rows[t].data;
            for (unsigned int j = 0; j < p; ++j) prow[t][j] = 0.0;
            frow[t] = R.rows[t].data;
        }
        for (unsigned int i = 0; i < m; ++i) vrow[i] = V.rows[i].data;
        detail::GemmWork work(kern);
        if (tall)
            detail::gemm(k, p, m, 1.0, {crows.get(), 0, true}, {vrow.get(), 0, false}, prow.get(),
                         0, work);
        else
            detail::gemm(k, p, m, 1.0, {frow.get(), 0, false}, {vrow.get(), 0, false}, prow.get(),
                         0, work);
        for (unsigned int t = 0; t < k; ++t)
            for (unsigned int j = 0; j < p; ++j) V.rows[t].data[j] = prow[t][j];
    }
    for (unsigned int t = 0; t < k; ++t) {
        double* a = A.rows[t].data;
        for (unsigned int j = 0; j < n; ++j) a[j] = tall ? R.rows[t].data[j] : C.rows[j].data[t];
        if (x[t] > zero_norm) {
            s.data[t] = !settled && moved[t] != 0 ? Math::NAN : std::ldexp(x[t], e);
        } else {
            s.data[t] = 0.0;
            for (unsigned int j = 0; j < n; ++j) a[j] = 0.0;
            for (unsigned int j = 0; j < p; ++j) V.rows[t].data[j] = 0.0;
        }
    }
    for (unsigned int t = k; t < m; ++t) {
        s.data[t] = 0.0;
        for (unsigned int j = 0; j < n; ++j) A.rows[t].data[j] = 0.0;
        for (unsigned int j = 0; j < p; ++j) V.rows[t].data[j] = 0.0;
    }
}

// Rows whose lengths are the matrix's column count (the factored path
// writes whole rows).
bool regular_rows(const CMatrix& M, unsigned int rows) {
    for (unsigned int i = 0; i < rows; ++i)
        if (M.rows[i].length != M.n) return false;
    return true;
}

}  // namespace

unsigned int Jacobi(CVec& a, CVec& b, CVec& u, CVec& v) {
    if (u.length != v.length) contract_exit();
    return rotate(a, b, u, v, kTolerance);
}

void SVD(CMatrix& A, CMatrix& V, CVec& s) {
    const unsigned int m = A.m;
    if (V.m < m || s.length < m) contract_exit();
    const double norm = frobenius(A);
    // A NaN or infinity leaves no value to find: an infinite norm would make
    // every row count as zero, and a NaN would only spread through V.
    if (!std::isfinite(norm)) {
        for (unsigned int i = 0; i < m; ++i) s.data[i] = Math::NAN;
        return;
    }
    // Scale by a power of two near 1/||A||_F: exact, so the rotations are
    // those of the unscaled matrix, while the dot products of a 1e200 or
    // 1e-170 matrix neither overflow nor underflow. Element by element, as
    // 2^-e itself overflows for a subnormal norm.
    const int e = norm > 0.0 ? std::ilogb(norm) : 0;
    if (e != 0) scale_rows(A, -e);
    const double zero_norm = kTolerance * std::ldexp(norm, -e);

    const detail::DenseKernels& kern = detail::dense_kernels();
    // Rows already orthogonal are finished as they are, never factored.
    const bool rotate_some = some_pair_to_rotate(kern, A, zero_norm);
    if (rotate_some && std::size_t(m) * A.n >= kFactorFrom && regular_rows(A, m) &&
        regular_rows(V, m)) {
        factored_svd(kern, A, V, s, zero_norm, e);
        return;
    }
    // Which rows the last sweep rotated: those have no value yet if the
    // sweeps stop without settling.
    Flags moved(m);
    for (unsigned int i = 0; i < m; ++i) moved[i] = 0;
    const bool settled = !rotate_some ||
                         sweep_until_settled(kern, A, V, zero_norm, &moved[0], false, false);

    for (unsigned int i = 0; i < m; ++i) {
        CVec& b = A.rows[i];
        if (!settled && moved[i] != 0) {
            s.data[i] = Math::NAN;
            for (unsigned int k = 0; k < b.length; ++k) b.data[k] = std::ldexp(b.data[k], e);
            continue;
        }
        const double x = detail::scaled_norm(b.data, b.length);
        if (x > zero_norm) {
            s.data[i] = std::ldexp(x, e);
            b *= 1.0 / x;
        } else {
            s.data[i] = 0.0;
            for (unsigned int k = 0; k < b.length; ++k) b.data[k] = 0.0;
            for (unsigned int k = 0; k < V.rows[i].length; ++k) V.rows[i].data[k] = 0.0;
        }
    }
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
