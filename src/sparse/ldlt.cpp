// L D L^T factorizations, row by row (up-looking, as in Davis's LDL).
//
// Row i of K is scattered into a dense work vector w (its part left of the
// diagonal) with b = K(i, i); then, for j = 1..i-1 in order, a nonzero w(j)
// over a nonzero pivot D(j) is eliminated:
//   e = w(j);  w(r) -= e L(r, j) for each entry (r, j) of L's column j;
//   L(i, j) = e / D(j);  b -= (e / D(j)) e;
// and D(i) = b. In exact arithmetic e = L(i, j) D(j) and
//   D(i) = K(i, i) - sum_j L(i, j)^2 D(j).
// L's entries are appended with stash, never searched for, so rows come out
// in increasing order and each row left to right. A pivot that is exactly 0
// leaves its w(j) alone and its column empty; since D(j) stays 0, that w(j)
// is never read again.
//
// The five forms differ only in how row i of K is read, so one driver takes
// the reading as a scatter callback and the dense and sparse forms cannot
// drift apart. A sparse A has its duplicate entries folded into their sums
// first (sum_duplicates), so the scatter meets one value per position. The quasi-definite forms
// never build K: their leading block is diagonal, so those rows need no step and keep D as it came
// in.
#include <cstdint>
#include <memory>

#include "frame/contract.h"
#include "tessel/sparse.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Rows first..N of K through scatter(i, w), which writes K(i, c) into
// w[c - 1] for the stored c < i, then the row step for each.
template <class Scatter>
void factor_rows(CSparse& L, CVec& D, unsigned int first, Scatter scatter) {
    const unsigned int N = L.M();
    if (first > N) return;
    std::unique_ptr<double[]> w(detail::must_new_array<double>(N));
    for (unsigned int r = 0; r < N; ++r) w[r] = 0.0;
    for (unsigned int i = first; i <= N; ++i) {
        double b = D(i);
        scatter(i, w.get());
        for (unsigned int j = 1; j < i; ++j) {
            const double e = w[j - 1];
            if (e == 0.0) continue;
            const double dj = D(j);
            if (dj == 0.0) continue;
            w[j - 1] = 0.0;
            // Fill-in: column j's entries lie in rows j+1..i-1.
            for (unsigned int s = L.colhead[j - 1]->colnext; s != 0; s = L.elements[s].colnext)
                w[L.elements[s].row - 1] -= e * L.elements[s].val;
            const double l = e / dj;
            L.stash(i, j) = l;
            b -= l * e;
        }
        D(i) = b;
    }
}

// The factor must be square of K's order, and D must match it.
void require_shape(const CSparse& L, const CVec& D, std::uint64_t order) {
    if (L.M() != L.N() || L.M() != order || D.N() != order) detail::contract_exit();
}

}  // namespace

void CSparse::LDLt(CSparse& A, CVec& D) {
    const unsigned int N = m;
    require_shape(*this, D, N);
    if (A.M() < N || A.N() < N) detail::contract_exit();
    A.sum_duplicates();
    for (unsigned int k = 1; k <= N; ++k) D(k) = A.getval(k, k);
    // Row 1 has nothing left of the diagonal.
    factor_rows(*this, D, 2, [&A](unsigned int i, double* w) {
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            const element& e = A.elements[s];
            if (e.col < i) w[e.col - 1] = e.val;
        }
    });
}

void CSparse::LDLt_QD(CSparse& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(p) + q);
    A.sum_duplicates();
    factor_rows(*this, D, p + 1, [&A, p](unsigned int i, double* w) {
        for (unsigned int s = A.colhead[i - p - 1]->colnext; s != 0; s = A.elements[s].colnext)
            w[A.elements[s].row - 1] = A.elements[s].val;
    });
}

void CSparse::LDLt_QD(CMatrix& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(p) + q);
    factor_rows(*this, D, p + 1, [&A, p](unsigned int i, double* w) {
        for (unsigned int r = 1; r <= p; ++r) w[r - 1] = A(r, i - p);
    });
}

void CSparse::LDLt_QDt(CSparse& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(q) + p);
    A.sum_duplicates();
    factor_rows(*this, D, q + 1, [&A, q](unsigned int i, double* w) {
        for (unsigned int s = A.rowhead[i - q - 1]->rownext; s != 0; s = A.elements[s].rownext)
            w[A.elements[s].col - 1] = A.elements[s].val;
    });
}

void CSparse::LDLt_QDt(CMatrix& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(q) + p);
    factor_rows(*this, D, q + 1, [&A, q](unsigned int i, double* w) {
        for (unsigned int c = 1; c <= q; ++c) w[c - 1] = A(i - q, c);
    });
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
