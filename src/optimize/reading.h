// The two ways an interior-point solver reads A, behind one adaptor, and
// the exact count of the entries its factor will hold. Not part of the
// public interface.
//
// The solvers are written once over the adaptor (a template parameter), so
// the dense and the sparse overloads cannot drift apart: they differ only in
// the products A x and y^T A, in the form of LDLt_QD they call, and in how
// the pattern of A is walked for the count.
#ifndef TESSEL_SRC_OPTIMIZE_READING_H
#define TESSEL_SRC_OPTIMIZE_READING_H

#include <cstdint>
#include <memory>

#include "frame/contract.h"
#include "sparse/products.h"
#include "tessel/matrix.h"
#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// How a dense A's pattern is walked: every element is read, and an element
// that is exactly 0 is no part of the pattern (the dense LDLt_QD forms skip
// it the same way). visit(r) for the rows r (1-based) of column j's nonzero
// elements, in increasing order; visit(c) for the columns c of row i's.
template <class Visit>
void column_pattern(Math::CMatrix& A, unsigned int j, Visit visit) {
    for (unsigned int r = 1; r <= A.M(); ++r)
        if (A(r, j) != 0.0) visit(r);
}
template <class Visit>
void row_pattern(Math::CMatrix& A, unsigned int i, Visit visit) {
    for (unsigned int c = 1; c <= A.N(); ++c)
        if (A(i, c) != 0.0) visit(c);
}

// How a sparse A's pattern is walked: its stored entries, through the lists
// the factorization walks, whatever their values. An entry whose index lies
// outside A (a detached entry labelled 0) would make the factorization write
// outside its work column; it is the same broken matrix the products refuse.
template <class Visit>
void column_pattern(Math::CSparse& A, unsigned int j, Visit visit) {
    for (unsigned int s = A.colhead[j - 1]->colnext; s != 0; s = A.elements[s].colnext) {
        const unsigned int r = A.elements[s].row;
        if (r == 0 || r > A.M()) contract_exit();
        visit(r);
    }
}
template <class Visit>
void row_pattern(Math::CSparse& A, unsigned int i, Visit visit) {
    for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
        const unsigned int c = A.elements[s].col;
        if (c == 0 || c > A.N()) contract_exit();
        visit(c);
    }
}

// The adaptor: the same members over a dense or a sparse A, which the
// overloads above and the library's own operators tell apart.
template <class Matrix>
struct Reading {
    Matrix& A;

    unsigned int M() const { return A.M(); }
    unsigned int N() const { return A.N(); }
    Math::CTempVec times(Math::CVec& x) { return A * x; }
    Math::CTempVec transposed_times(Math::CVec& y) { return y * A; }
    void factor_qd(Math::CSparse& L, Math::CVec& D) { L.LDLt_QD(A, D); }
    void factor_qdt(Math::CSparse& L, Math::CVec& D) { L.LDLt_QDt(A, D); }

    template <class Visit>
    void column_pattern(unsigned int j, Visit visit) {
        detail::column_pattern(A, j, visit);
    }
    template <class Visit>
    void row_pattern(unsigned int i, Visit visit) {
        detail::row_pattern(A, i, visit);
    }
};

using DenseReading = Reading<Math::CMatrix>;
using SparseReading = Reading<Math::CSparse>;

// The number of strictly lower entries of L for K = [diag, B; B^T, diag]
// of order p + q, whose rows p+1..p+q have their off-diagonal pattern in
// columns 1..p only, given by pattern(k, visit) for row p + k. The row-by-row
// factorization creates L(i, j) only where the elimination tree reaches j
// from row i's pattern, so this count (Liu's row counts, walked as in
// Davis's LDL symbolic step) is an upper bound on what it ever stores, for
// any values: cancellation and zero pivots only leave entries out.
// Counted in 64 bits; the result may exceed what a CSparse holds.
template <class Pattern>
std::uint64_t lower_entry_count(unsigned int p, unsigned int q, Pattern pattern) {
    const std::uint64_t order = std::uint64_t(p) + q;
    if (q == 0 || p == 0) return 0;
    // parent[v] = 0: v's elimination-tree parent not yet met (1-based).
    std::unique_ptr<unsigned int[]> parent(must_new_array<unsigned int>(order + 1));
    std::unique_ptr<unsigned int[]> flag(must_new_array<unsigned int>(order + 1));
    for (std::uint64_t v = 0; v <= order; ++v) parent[v] = flag[v] = 0;
    std::uint64_t count = 0;
    for (unsigned int k = 1; k <= q; ++k) {
        const unsigned int i = p + k;
        flag[i] = i;
        pattern(k, [&](unsigned int c) {
            for (unsigned int v = c; flag[v] != i; v = parent[v]) {
                if (parent[v] == 0) parent[v] = i;
                ++count;
                flag[v] = i;
            }
        });
    }
    return count;
}

// Entries of L for the LP system [-E, A; A^T, F] (A read by columns).
template <class Reading>
std::uint64_t lp_factor_entries(Reading& A) {
    return lower_entry_count(A.M(), A.N(),
                             [&A](unsigned int j, auto visit) { A.column_pattern(j, visit); });
}

// Entries of L for the QP system [-(F + I), A^T; A, E] (A read by rows).
template <class Reading>
std::uint64_t qp_factor_entries(Reading& A) {
    return lower_entry_count(A.N(), A.M(),
                             [&A](unsigned int i, auto visit) { A.row_pattern(i, visit); });
}

// The order m + n of the Newton system, checked to fit one CSparse beside
// its m + n head records (the contract exit otherwise).
inline unsigned int factor_order(unsigned int m, unsigned int n) {
    if (std::uint64_t(m) + n > 0xFFFFFFFFull) contract_exit();
    return m + n;
}

// The capacity to give each iteration's factor: entries counted exactly,
// checked to fit one CSparse of order m + n beside its m + n head records.
inline unsigned int factor_capacity(std::uint64_t entries, unsigned int m, unsigned int n) {
    const std::uint64_t slots = entries + m + n;
    if (slots > 0xFFFFFFFFull) contract_exit();
    return static_cast<unsigned int>(entries);
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_OPTIMIZE_READING_H
