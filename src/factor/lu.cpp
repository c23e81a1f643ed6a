// Dense LU with row pivoting and the triangular solves that use it.
//
// Crout_LU factors P.A = L.U in place for m >= n, column by column (the
// left-looking order of Golub & Van Loan, sec. 3.2): column i is brought up
// to date with the finished columns 1..i-1, pivoted on its largest entry in
// rows i..m, and scaled. Afterwards A holds U on and above the diagonal and
// the multipliers of the unit lower L below it; P.rowperm names the input
// row at each position. Lsolve and Usolve then solve with the two factors
// held in one matrix, and col_rank cleans the diagonal of a triangular
// factor before a solve.
//
// Two ways of computing the same factor. Below kBlockedFrom columns, and
// for any matrix holding a NaN or an infinity, the loops reach each
// element in row order, since rows are the contiguous unit of a CMatrix,
// and every element receives its updates in the order of the column-
// oriented statement of the method (j increasing), with the same skips, so
// the results are those of that statement bit for bit. Larger finite
// matrices are factored in panels of kPanel columns, left-looking between
// panels (each panel is brought up to date with all finished columns by
// one triangular solve and one matrix product, dense/kernels.h) and
// recursively inside a panel (Toledo, "Locality of reference in LU
// decomposition with partial pivoting", 1997); the updates of an element
// are then summed in another order, with fused multiply-adds on the wide
// paths, so U and L differ from the column statement in the last bits
// (and a pivot choice between two candidates equal up to rounding may
// differ). The skips of zero multipliers only matter for non-finite
// values, which never take this road. Pivot choice, row exchanges, the
// division of each multiplier and the state left at a zero pivot are the
// column statement's. Nothing here checks for NaN: it propagates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "dense/kernels.h"
#include "frame/contract.h"
#include "tessel/factor.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// Pivot search over w[first..last-1] with stride `step`: the first entry
// of largest magnitude. Strictly greater: the upper row keeps the pivot on
// a tie, so equal pivots keep the caller's row order. A NaN never wins
// (nor loses its place when it comes first).
inline unsigned int pivot_row(const double* w, unsigned int step, unsigned int first,
                              unsigned int last) {
    unsigned int p = first;
    double b = w[std::size_t(first) * step];
    for (unsigned int k = first + 1; k < last; ++k) {
        const double x = w[std::size_t(k) * step];
        if (std::fabs(x) > std::fabs(b)) {
            b = x;
            p = k;
        }
    }
    return p;
}

// Column i of the factor as a strided work column: w[k * step] is row k.
struct Column {
    double* w;
    unsigned int step;
    double& operator[](unsigned int k) const { return w[std::size_t(k) * step]; }
};

// Steps after the update of column i (0-based): pivot, exchange, scale,
// store. `other`, when not null, is the next column's work column, whose
// rows are exchanged with A's. Returns false when the pivot is exactly 0;
// the column is then stored as updated, unpivoted and unscaled.
bool finish_column(CMatrix& A, pivot& P, Column w, const Column* other, unsigned int i) {
    const unsigned int m = A.M();
    const unsigned int p = pivot_row(w.w, w.step, i, m);
    const double b = w[p];
    if (b != 0.0 && p != i) {
        A.swaprows(i + 1, p + 1);
        P.rowswap(i + 1, p + 1);
        std::swap(w[i], w[p]);
        if (other != nullptr) std::swap((*other)[i], (*other)[p]);
    }
    // Division rather than a reciprocal, so each multiplier is the
    // correctly rounded quotient; zeros stay as they are (and keep their
    // sign).
    if (b != 0.0)
        for (unsigned int k = i + 1; k < m; ++k)
            if (w[k] != 0.0) w[k] /= b;
    for (unsigned int k = 0; k < m; ++k) A.rows[k].data[i] = w[k];
    return b != 0.0;
}

// One column (col) brought up to date in w: rows 1..first-1 as a unit
// lower triangular solve (row k takes columns j < k), rows first..m-1
// with all `first` finished columns. Updates with w[j] == 0 are skipped.
void update_column(CVec* rows, double* w, unsigned int m, unsigned int first, unsigned int col) {
    for (unsigned int k = 0; k < m; ++k) w[k] = rows[k].data[col];
    for (unsigned int k = 1; k < first; ++k) {
        const double* r = rows[k].data;
        double s = w[k];
        for (unsigned int j = 0; j < k; ++j) {
            const double a = w[j];
            if (a != 0.0) s -= r[j] * a;
        }
        w[k] = s;
    }
    // Four rows side by side: their ordered sums are independent chains,
    // and the interleave hides each one's latency.
    unsigned int k = first;
    for (; k + 4 <= m; k += 4) {
        const double* r0 = rows[k].data;
        const double* r1 = rows[k + 1].data;
        const double* r2 = rows[k + 2].data;
        const double* r3 = rows[k + 3].data;
        double s0 = w[k], s1 = w[k + 1], s2 = w[k + 2], s3 = w[k + 3];
        for (unsigned int j = 0; j < first; ++j) {
            const double a = w[j];
            if (a != 0.0) {
                s0 -= r0[j] * a;
                s1 -= r1[j] * a;
                s2 -= r2[j] * a;
                s3 -= r3[j] * a;
            }
        }
        w[k] = s0;
        w[k + 1] = s1;
        w[k + 2] = s2;
        w[k + 3] = s3;
    }
    for (; k < m; ++k) {
        const double* r = rows[k].data;
        double s = w[k];
        for (unsigned int j = 0; j < first; ++j) {
            const double a = w[j];
            if (a != 0.0) s -= r[j] * a;
        }
        w[k] = s;
    }
}

// The ordered sums of four rows r[0..3] against the work pair wp over the
// finished columns j < jmax: s[2q + c] -= r[q][j] * wp[2j + c]. Skip
// marks whether a zero wp entry may occur (its update is then skipped,
// as the method states); without one the loop runs without tests.
template <bool Skip>
inline void pair_sums4(const double* const r[4], const double* wp, unsigned int jmax, double s[8]) {
    double s00 = s[0], s01 = s[1], s10 = s[2], s11 = s[3];
    double s20 = s[4], s21 = s[5], s30 = s[6], s31 = s[7];
    const double *r0 = r[0], *r1 = r[1], *r2 = r[2], *r3 = r[3];
    for (unsigned int j = 0; j < jmax; ++j) {
        const double a0 = wp[2 * j], a1 = wp[2 * j + 1];
        const double x0 = r0[j], x1 = r1[j], x2 = r2[j], x3 = r3[j];
        if (!Skip || a0 != 0.0) {
            s00 -= x0 * a0;
            s10 -= x1 * a0;
            s20 -= x2 * a0;
            s30 -= x3 * a0;
        }
        if (!Skip || a1 != 0.0) {
            s01 -= x0 * a1;
            s11 -= x1 * a1;
            s21 -= x2 * a1;
            s31 -= x3 * a1;
        }
    }
    s[0] = s00;
    s[1] = s01;
    s[2] = s10;
    s[3] = s11;
    s[4] = s20;
    s[5] = s21;
    s[6] = s30;
    s[7] = s31;
}

// One row's pair of sums over j in [jfirst, jmax), each update skipped
// when its wp entry is 0.
inline void pair_sums1(const double* r, const double* wp, unsigned int jfirst, unsigned int jmax,
                       double& s0, double& s1) {
    for (unsigned int j = jfirst; j < jmax; ++j) {
        const double a0 = wp[2 * j], a1 = wp[2 * j + 1];
        if (a0 != 0.0) s0 -= r[j] * a0;
        if (a1 != 0.0) s1 -= r[j] * a1;
    }
}

inline bool has_zero(const double* v, std::size_t count) {
    bool zero = false;
    for (std::size_t j = 0; j < count; ++j) zero = zero || v[j] == 0.0;
    return zero;
}

// Columns col and col+1 brought up to date together with the finished
// columns j < col (so each row of A is read once for both), in the work
// pair wp: wp[2k] is row k of column col, wp[2k+1] of column col+1. Column
// col+1 still lacks the term of column col itself, which is not finished
// yet; each column keeps its own skips.
void update_pair(CVec* rows, double* wp, unsigned int m, unsigned int col) {
    for (unsigned int k = 0; k < m; ++k) {
        wp[2 * k] = rows[k].data[col];
        wp[2 * k + 1] = rows[k].data[col + 1];
    }
    // U part, rows 1..col-1: row k needs rows j < k final. Four rows take
    // their sums over the rows final before the block side by side, then
    // the triangle inside the block one by one, so every element still
    // sees j in increasing order.
    bool zero = has_zero(wp, 2);
    unsigned int k = 1;
    for (; k + 4 <= col; k += 4) {
        const double* r[4] = {rows[k].data, rows[k + 1].data, rows[k + 2].data, rows[k + 3].data};
        double s[8];
        for (unsigned int q = 0; q < 8; ++q) s[q] = wp[2 * k + q];
        if (zero)
            pair_sums4<true>(r, wp, k, s);
        else
            pair_sums4<false>(r, wp, k, s);
        for (unsigned int q = 0; q < 4; ++q) {
            pair_sums1(r[q], wp, k, k + q, s[2 * q], s[2 * q + 1]);
            wp[2 * (k + q)] = s[2 * q];
            wp[2 * (k + q) + 1] = s[2 * q + 1];
        }
        zero = zero || has_zero(wp + 2 * k, 8);
    }
    for (; k < col; ++k) {
        double s0 = wp[2 * k], s1 = wp[2 * k + 1];
        pair_sums1(rows[k].data, wp, 0, k, s0, s1);
        wp[2 * k] = s0;
        wp[2 * k + 1] = s1;
    }
    // L part, rows col..m-1: every row takes all col finished columns.
    zero = has_zero(wp, 2 * std::size_t(col));
    k = col;
    for (; k + 4 <= m; k += 4) {
        const double* r[4] = {rows[k].data, rows[k + 1].data, rows[k + 2].data, rows[k + 3].data};
        double* s = wp + 2 * k;
        if (zero)
            pair_sums4<true>(r, wp, col, s);
        else
            pair_sums4<false>(r, wp, col, s);
    }
    for (; k < m; ++k) pair_sums1(rows[k].data, wp, 0, col, wp[2 * k], wp[2 * k + 1]);
}


// ---- Blocked form -----------------------------------------------------------

// Columns per panel: a panel of m x 128 doubles (1 MB at m = 1000) is what
// the matrix products reuse, and what is saved to restore the panel's
// later columns should a pivot be exactly 0.
constexpr unsigned int kPanel = 128;
// Narrower matrices keep the column statement's order bit for bit (and
// gain little from blocking).
constexpr unsigned int kBlockedFrom = 2 * kPanel;
// Inside a panel, blocks this narrow are eliminated column by column.
constexpr unsigned int kLeaf = 8;

bool all_finite(const CMatrix& A) {
    for (unsigned int i = 0; i < A.M(); ++i) {
        const double* r = A.rows[i].data;
        for (unsigned int j = 0; j < A.N(); ++j)
            if (!std::isfinite(r[j])) return false;
    }
    return true;
}

class Blocked {
public:
    Blocked(CMatrix& A, pivot& P)
        : A_(A), P_(P), m_(A.M()), n_(A.N()), k_(detail::dense_kernels()), work_(k_),
          rows_(detail::must_new_array<double*>(m_)),
          saved_(detail::must_new_array<double>(std::size_t(m_) * kPanel)) {}

    unsigned int run() {
        for (unsigned int j0 = 0; j0 < n_; j0 += kPanel) {
            const unsigned int w = std::min(kPanel, n_ - j0);
            save(j0, w);
            if (j0 > 0) update_panel(j0, w);
            const unsigned int stop = factor(j0, j0 + w, j0, w);
            if (stop != n_ + 1) return stop;
        }
        return n_;
    }

private:
    void refresh_rows(unsigned int from) {
        for (unsigned int i = from; i < m_; ++i) rows_[i] = A_.rows[i].data;
    }

    void save(unsigned int j0, unsigned int w) {
        for (unsigned int i = 0; i < m_; ++i)
            std::memcpy(saved_.get() + std::size_t(i) * w, A_.rows[i].data + j0,
                        w * sizeof(double));
    }

    // Rows 0..j0-1 of the panel become U (a unit lower solve with the
    // finished L, a block of kPanel rows at a time), then rows j0..m-1
    // lose L(j0.., 0..j0-1) U(0..j0-1, panel).
    void update_panel(unsigned int j0, unsigned int w) {
        refresh_rows(0);
        for (unsigned int r0 = 0; r0 < j0; r0 += kPanel) {
            const unsigned int r1 = std::min(j0, r0 + kPanel);
            if (r0 > 0)
                detail::gemm(r1 - r0, w, r0, -1.0, {rows_.get() + r0, 0, false},
                             {rows_.get(), j0, false}, rows_.get() + r0, j0, work_);
            lower_solve(r0, r1, j0, w);
        }
        detail::gemm(m_ - j0, w, j0, -1.0, {rows_.get() + j0, 0, false}, {rows_.get(), j0, false},
                     rows_.get() + j0, j0, work_);
    }

    // Rows r0+1..r1-1, columns c..c+w-1: row k loses L(k, j) (row j) for
    // j = r0..k-1, the unit lower solve inside one diagonal block.
    void lower_solve(unsigned int r0, unsigned int r1, unsigned int c, unsigned int w) {
        for (unsigned int k = r0 + 1; k < r1; ++k) {
            double* rk = A_.rows[k].data;
            for (unsigned int j = r0; j < k; ++j) {
                const double l = rk[j];
                if (l != 0.0) k_.axpy(-l, A_.rows[j].data + c, rk + c, w);
            }
        }
    }

    // Factors columns c0..c1-1, brought up to date with every column
    // before c0. Returns n + 1, or the column whose pivot is exactly 0
    // after the panel (from j0, w wide) has been put back as the column
    // statement leaves it.
    unsigned int factor(unsigned int c0, unsigned int c1, unsigned int j0, unsigned int w) {
        if (c1 - c0 <= kLeaf) return leaf(c0, c1, j0, w);
        const unsigned int mid = c0 + (c1 - c0) / 2;
        const unsigned int stop = factor(c0, mid, j0, w);
        if (stop != n_ + 1) return stop;
        // The right half: U rows c0..mid-1, then the rest of its rows.
        lower_solve(c0, mid, mid, c1 - mid);
        refresh_rows(c0);
        detail::gemm(m_ - mid, c1 - mid, mid - c0, -1.0, {rows_.get() + mid, c0, false},
                     {rows_.get() + c0, mid, false}, rows_.get() + mid, mid, work_);
        return factor(mid, c1, j0, w);
    }

    unsigned int leaf(unsigned int c0, unsigned int c1, unsigned int j0, unsigned int w) {
        for (unsigned int c = c0; c < c1; ++c) {
            unsigned int p = c;
            double b = A_.rows[c].data[c];
            for (unsigned int k = c + 1; k < m_; ++k) {
                const double x = A_.rows[k].data[c];
                if (std::fabs(x) > std::fabs(b)) {
                    b = x;
                    p = k;
                }
            }
            if (b == 0.0) {
                restore(c + 1, j0, w);
                return c;
            }
            if (p != c) {
                A_.swaprows(c + 1, p + 1);
                P_.rowswap(c + 1, p + 1);
                double* sc = saved_.get() + std::size_t(c) * w;
                double* sp = saved_.get() + std::size_t(p) * w;
                for (unsigned int q = 0; q < w; ++q) std::swap(sc[q], sp[q]);
            }
            // At most kLeaf - 1 columns to update: a plain loop, no call.
            const double* rc = A_.rows[c].data;
            for (unsigned int k = c + 1; k < m_; ++k) {
                double* rk = A_.rows[k].data;
                if (rk[c] != 0.0) rk[c] /= b;
                const double l = rk[c];
                if (l != 0.0)
                    for (unsigned int q = c + 1; q < c1; ++q) rk[q] -= l * rc[q];
            }
        }
        return n_ + 1;
    }

    // Columns from..j0+w-1 as they were before this panel's updates, in
    // today's row order: a zero pivot leaves later columns untouched.
    void restore(unsigned int from, unsigned int j0, unsigned int w) {
        if (from >= j0 + w) return;
        for (unsigned int i = 0; i < m_; ++i)
            std::memcpy(A_.rows[i].data + from, saved_.get() + std::size_t(i) * w + (from - j0),
                        (j0 + w - from) * sizeof(double));
    }

    CMatrix& A_;
    pivot& P_;
    const unsigned int m_, n_;
    const detail::DenseKernels& k_;
    detail::GemmWork work_;
    std::unique_ptr<double*[]> rows_;
    std::unique_ptr<double[]> saved_;
};

}  // namespace

unsigned int Crout_LU(CMatrix& A, pivot& P) {
    const unsigned int m = A.M(), n = A.N();
    if (m < n || P.m != m) detail::contract_exit();
    if (n == 0) return 0;
    if (n >= kBlockedFrom && all_finite(A)) return Blocked(A, P).run();

    // The work columns hold the columns being factored; each is stored
    // back into A once, so A's strided column elements are touched twice
    // per column. Two columns go together while two remain.
    std::unique_ptr<double[]> work(detail::must_new_array<double>(2 * std::size_t(m)));
    double* wp = work.get();

    unsigned int i = 0;
    for (; i + 2 <= n; i += 2) {
        update_pair(A.rows, wp, m, i);
        const Column w0{wp, 2}, w1{wp + 1, 2};
        if (!finish_column(A, P, w0, &w1, i)) return i;
        // Column i's own term for column i+1: U(i, i+1) is final, and the
        // multipliers of column i are now in w0 (rows exchanged with it).
        const double a = w1[i];
        if (a != 0.0)
            for (unsigned int k = i + 1; k < m; ++k) w1[k] -= w0[k] * a;
        if (!finish_column(A, P, w1, nullptr, i + 1)) return i + 1;
    }
    if (i < n) {
        update_column(A.rows, wp, m, i, i);
        if (!finish_column(A, P, Column{wp, 1}, nullptr, i)) return i;
    }
    return n;
}

CVec& CVec::Lsolve(const CMatrix& L) {
    const unsigned int m = L.M(), n = L.N();
    if (length < m || (m > 0 && data == nullptr)) detail::contract_exit();
    // Column i (0-based) acts on rows i+1..m-1 and only columns 0..n-2 do,
    // so row j takes columns 0..min(j, n-1)-1, in increasing order, each
    // after its own element b(i) is final.
    for (unsigned int j = 1; j < m; ++j) {
        const double* r = L.rows[j].data;
        const unsigned int imax = std::min(j, n == 0 ? 0u : n - 1);
        double s = data[j];
        for (unsigned int i = 0; i < imax; ++i) {
            const double x = data[i];
            if (x != 0.0) s -= r[i] * x;
        }
        data[j] = s;
    }
    return *this;
}

CVec& CVec::Usolve(const CMatrix& U) {
    const unsigned int n = U.N();
    if (n == 0 || U.M() < n || length < n || data == nullptr) detail::contract_exit();
    for (unsigned int k = n; k < length; ++k) data[k] = 0.0;
    for (unsigned int c = n; c-- > 0;) {
        const double* r = U.rows[c].data;
        double s = 0.0;
        for (unsigned int i = c + 1; i < n; ++i) s += r[i] * data[i];
        const double d = r[c];
        // An exact zero pivot gives a zero unknown instead of an infinity,
        // so a rank-deficient R still yields a basic solution.
        data[c] = d != 0.0 ? (data[c] - s) / d : 0.0;
    }
    return *this;
}

unsigned int CMatrix::col_rank(double tol) {
    if (m < n) detail::contract_exit();
    unsigned int rank = n;
    for (unsigned int i = 0; i < n; ++i) {
        double& d = rows[i].data[i];
        // tol > |d| is false for a NaN d, which therefore counts.
        if (tol > std::fabs(d)) {
            d = 0.0;
            --rank;
        }
    }
    return rank;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
