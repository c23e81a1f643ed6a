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
// the reading as a callback and the dense and sparse forms cannot drift
// apart. The quasi-definite forms never build K: their leading block is
// diagonal, so those rows need no step and keep D as it came in. The driver
// (sparse/ordering.h) visits only the positions the elimination tree can
// reach from row i instead of all of w(1..i-1), and reads L's columns from
// a copy in dense supernode blocks instead of the lists, a block's terms
// to each w(r) summed in registers; the values and the order of the
// entries are those of the row step above, to the bit.
//
// The ordered form of LDLt_QD factors P K P^T for an order P of K's nodes,
// by default the approximate minimum degree order of QD_order: the row step
// is the same, over K's rows and columns renumbered through P.
//
// A sparse A has its duplicate entries folded into their sums first
// (sum_duplicates), so the reading meets one value per position.
#include <cstdint>
#include <vector>

#include "frame/contract.h"
#include "sparse/ordering.h"
#include "tessel/sparse.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Rows first..N of K through rows(i, visit), which calls visit(c, K(i, c))
// for the stored entries of row i (those with c >= i are passed over).
template <class Rows>
void factor_rows(CSparse& L, CVec& D, unsigned int first, Rows rows) {
    const unsigned int N = L.M();
    if (first > N) return;
    const detail::LdltSymbolic sym = detail::ldlt_symbolic(N, first, rows);
    detail::LdltWork work;
    detail::ldlt_numeric(L, D.data, first, sym, work, rows);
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
    factor_rows(*this, D, 2, [&A](unsigned int i, auto visit) {
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            const element& e = A.elements[s];
            if (e.col < i) visit(e.col, e.val);
        }
    });
}

void CSparse::LDLt_QD(CSparse& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(p) + q);
    A.sum_duplicates();
    factor_rows(*this, D, p + 1, [&A, p](unsigned int i, auto visit) {
        for (unsigned int s = A.colhead[i - p - 1]->colnext; s != 0; s = A.elements[s].colnext)
            visit(A.elements[s].row, A.elements[s].val);
    });
}

void CSparse::LDLt_QD(CMatrix& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(p) + q);
    // Exact zeros are no part of the pattern; their w(r) stays 0 either way.
    factor_rows(*this, D, p + 1, [&A, p](unsigned int i, auto visit) {
        for (unsigned int r = 1; r <= p; ++r)
            if (A(r, i - p) != 0.0) visit(r, A(r, i - p));
    });
}

void CSparse::LDLt_QDt(CSparse& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(q) + p);
    A.sum_duplicates();
    factor_rows(*this, D, q + 1, [&A, q](unsigned int i, auto visit) {
        for (unsigned int s = A.rowhead[i - q - 1]->rownext; s != 0; s = A.elements[s].rownext)
            visit(A.elements[s].col, A.elements[s].val);
    });
}

void CSparse::LDLt_QDt(CMatrix& A, CVec& D) {
    const unsigned int p = A.M(), q = A.N();
    require_shape(*this, D, std::uint64_t(q) + p);
    factor_rows(*this, D, q + 1, [&A, q](unsigned int i, auto visit) {
        for (unsigned int c = 1; c <= q; ++c)
            if (A(i - q, c) != 0.0) visit(c, A(i - q, c));
    });
}

unsigned int CSparse::QD_order(pivot& P) {
    const std::uint64_t order = std::uint64_t(m) + n;
    if (order > 0xFFFFFFFFull || P.m != order || P.n != order) detail::contract_exit();
    // Only the order is handed on: the reaches kept for repeated factors
    // would be made for nothing.
    const detail::FactorPlan plan = detail::plan_factor(static_cast<unsigned int>(order), m,
                                                        detail::qd_neighbors(*this), false);
    for (unsigned int k = 1; k <= order; ++k)
        P.rowperm[k - 1] = P.colperm[k - 1] = plan.natural() ? k : plan.first().perm[k - 1];
    const std::uint64_t entries = plan.first().symbolic.entries;
    return entries > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(entries);
}

void CSparse::LDLt_QD(CSparse& A, CVec& D, pivot& P) {
    const unsigned int p = A.M(), q = A.N();
    const std::uint64_t order = std::uint64_t(p) + q;
    require_shape(*this, D, order);
    if (P.m != order || P.n != order) detail::contract_exit();
    // P.rowperm must be a permutation of 1..p+q: checked before anything is
    // written.
    const unsigned int N = static_cast<unsigned int>(order);
    detail::FactorOrder given;
    given.perm.assign(P.rowperm, P.rowperm + N);
    given.inv.assign(std::size_t(N) + 1, 0);
    for (unsigned int k = 1; k <= N; ++k) {
        const unsigned int o = given.perm[k - 1];
        if (o < 1 || o > N || given.inv[o] != 0) detail::contract_exit();
        given.inv[o] = k;
    }
    auto neighbors = detail::qd_neighbors(A);
    auto rows = [&](unsigned int i, auto visit) {
        neighbors(given.perm[i - 1], [&](unsigned int v, double x) { visit(given.inv[v], x); });
    };
    given.symbolic = detail::ldlt_symbolic(N, 1, rows);
    std::vector<double> Dp(N);
    for (unsigned int k = 0; k < N; ++k) Dp[k] = D[given.perm[k] - 1];
    detail::LdltWork work;
    detail::ldlt_numeric(*this, Dp.data(), 1, given.symbolic, work, rows);
    for (unsigned int k = 0; k < N; ++k) D[k] = Dp[k];
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
