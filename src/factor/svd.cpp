// Singular value decomposition by one-sided (Hestenes) Jacobi rotations of
// the rows of A (Hestenes 1958; Golub & Van Loan, section 8.6.3).
//
// A rotation of the row pair (a, b) makes a.b vanish; the same rotation of
// the matching rows of V accumulates A_in = V^T A_cur. SVD sweeps over all
// row pairs, cyclic by rows ((1,2), (1,3), ..., (1,m), (2,3), ...), until a
// sweep rotates nothing; then every row is orthogonal to every other, and
// the rows are normalised in order, their norms being the singular values.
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

// The rotation of Jacobi with zero_norm as the norm at or below which a
// vector counts as zero.
unsigned int rotate(CVec& a, CVec& b, CVec& u, CVec& v, double zero_norm) {
    const double alpha = a * a;
    if (std::sqrt(alpha) <= zero_norm) return 0;
    const double beta = b * b;
    if (std::sqrt(beta) <= zero_norm) return 0;
    // a * b is 0 for unequal lengths: such a pair is never rotated.
    const double gamma = a * b;
    if (std::fabs(gamma) <= kTolerance * std::sqrt(alpha * beta)) return 0;
    const double zeta = 0.5 * (beta - alpha) / gamma;
    const double t = 1.0 / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
    const double c = 1.0 / std::sqrt(1.0 + t * t);
    const double s = zeta < 0.0 ? -(t * c) : t * c;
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

    bool settled = false;
    for (unsigned int sweep = 0; sweep < kMaxSweeps && !settled; ++sweep) {
        for (unsigned int i = 0; i < m; ++i) moved[i] = 0;
        unsigned int rotated = 0;
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = i + 1; j < m; ++j)
                if (rotate(A.rows[j], A.rows[i], V.rows[j], V.rows[i], zero_norm) != 0) {
                    moved[i] = moved[j] = 1;
                    ++rotated;
                }
        settled = rotated == 0;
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
