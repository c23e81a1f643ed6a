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
#include <cmath>
#include <memory>

#include "dense/kernels.h"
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
struct Sweep {
    double threshold;
    const unsigned char* settled;  // null: every pair is examined
    double cosines;                // sum of squared cosines of the pairs examined
    double pairs;                  // how many
};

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
    const unsigned int n = A.n;
    if (j0 >= j1) return 0;
    double* b = A.rows[i].data;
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
        if (!have_gamma) gamma = k.dot(a, b, n);
        const double ab = nrm[j] * nrm[i];
        if (ab > 0.0) {
            sw.cosines += gamma * gamma / ab;
            sw.pairs += 1.0;
        }
        const double* next = j + 1 < j1 ? A.rows[j + 1].data : nullptr;
        double c, s, tau;
        if (rotation(nrm[j], nrm[i], gamma, zero_norm, c, s, tau, sw.threshold)) {
            const double aa = nrm[j] - tau * gamma, bb = nrm[i] + tau * gamma;
            const double next_gamma = k.rot_dot(c, s, a, b, next != nullptr ? next : a, n);
            nrm[j] = aa >= 0.5 * nrm[j] ? aa : k.dot(a, a, n);
            nrm[i] = bb >= 0.5 * nrm[i] ? bb : k.dot(b, b, n);
            gamma = next_gamma;
            have_gamma = next != nullptr;
            k.rot(c, s, V.rows[j].data, V.rows[i].data, V.rows[j].length);
            moved[i] = moved[j] = 1;
            ++rotated;
        } else {
            have_gamma = false;
        }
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
            for (unsigned int i = I; i < I1; ++i)
                rotated += sweep_row(k, A, V, i, J, J1, zero_norm, nrm, moved, sw);
        }
    }
    return rotated;
}

// One flag per row, released on every return path.
class Flags {
public:
    explicit Flags(unsigned int n) : p_(detail::must_new_array<unsigned char>(n)) {}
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

}  // namespace

unsigned int Jacobi(CVec& a, CVec& b, CVec& u, CVec& v) {
    if (u.length != v.length) contract_exit();
    return rotate(a, b, u, v, kTolerance);
}

void SVD(CMatrix& A, CMatrix& V, CVec& s) {
    const unsigned int m = A.m;
    if (V.m < m || s.length < m) contract_exit();
    // Which rows the last sweep rotated: those have no value yet if the
    // sweeps stop without settling.
    Flags moved(m);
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
    std::unique_ptr<double[]> nrm(detail::must_new_array<double>(m > 0 ? m : 1));
    Flags still(m);
    bool settled = false;
    Sweep sw{kTolerance, nullptr, 0.0, 0.0};
    unsigned int thresholded = 0;
    for (unsigned int sweep = 0; sweep < kMaxSweeps && !settled; ++sweep) {
        // Fresh sums every sweep, so the updates never drift for long and a
        // sweep that rotates nothing has judged every pair on exact sums.
        for (unsigned int i = 0; i < m; ++i) {
            nrm[i] = kern.dot(A.rows[i].data, A.rows[i].data, A.n);
            moved[i] = 0;
        }
        const unsigned int rotated = run_sweep(kern, A, V, zero_norm, nrm.get(), &moved[0], sw);
        settled = rotated == 0 && sw.threshold <= kTolerance;
        const double rms = sw.pairs > 0.0 ? std::sqrt(sw.cosines / sw.pairs) : 0.0;
        const bool exact = sw.threshold <= kTolerance;
        sw.threshold = kTolerance;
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
