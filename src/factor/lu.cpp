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
// The loops below reach each element in row order, since rows are the
// contiguous unit of a CMatrix. Every element still receives its updates
// in the order of the column-oriented statement of the methods (j
// increasing), with the same skips, so the results are those of that
// statement bit for bit. Nothing here checks for NaN: it propagates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "frame/contract.h"
#include "tessel/factor.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// b(k) less the updates of the finished columns j = 0..jmax-1 (0-based),
// in increasing j, each skipped when its multiplier source w[j] is exactly
// zero. Four rows run side by side: their chains are independent, and the
// interleave hides the latency of each ordered sum.
inline void update_rows(CVec* rows, double* w, unsigned int first, unsigned int last,
                        unsigned int jmax, unsigned int col) {
    unsigned int k = first;
    for (; k + 4 <= last; k += 4) {
        const double* r0 = rows[k].data;
        const double* r1 = rows[k + 1].data;
        const double* r2 = rows[k + 2].data;
        const double* r3 = rows[k + 3].data;
        double s0 = r0[col], s1 = r1[col], s2 = r2[col], s3 = r3[col];
        for (unsigned int j = 0; j < jmax; ++j) {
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
    for (; k < last; ++k) {
        const double* r = rows[k].data;
        double s = r[col];
        for (unsigned int j = 0; j < jmax; ++j) {
            const double a = w[j];
            if (a != 0.0) s -= r[j] * a;
        }
        w[k] = s;
    }
}

}  // namespace

unsigned int Crout_LU(CMatrix& A, pivot& P) {
    const unsigned int m = A.M(), n = A.N();
    if (m < n || P.m != m) detail::contract_exit();
    if (n == 0) return 0;

    // w is column i as it is brought up to date; it is written back into A
    // once per column, so the column's strided elements are touched twice.
    std::unique_ptr<double[]> work(detail::must_new_array<double>(m));
    double* w = work.get();

    for (unsigned int i = 0; i < n; ++i) {  // column i + 1
        // U part, rows 0..i-1: row k needs rows 0..k-1 finished first, so
        // these go one by one (a unit lower triangular solve).
        w[0] = A.rows[0].data[i];
        for (unsigned int k = 1; k < i; ++k) {
            const double* r = A.rows[k].data;
            double s = r[i];
            for (unsigned int j = 0; j < k; ++j) {
                const double a = w[j];
                if (a != 0.0) s -= r[j] * a;
            }
            w[k] = s;
        }
        // L part, rows i..m-1: every row takes all i finished columns.
        if (i == 0) {
            for (unsigned int k = 0; k < m; ++k) w[k] = A.rows[k].data[0];
        } else {
            update_rows(A.rows, w, i, m, i, i);
        }

        // Strictly greater: the upper row keeps the pivot on a tie, so
        // equal pivots keep the caller's row order.
        unsigned int p = i;
        double b = w[i];
        for (unsigned int k = i + 1; k < m; ++k) {
            if (std::fabs(w[k]) > std::fabs(b)) {
                b = w[k];
                p = k;
            }
        }

        if (b == 0.0) {
            // Singular at this column: leave it updated but unpivoted.
            for (unsigned int k = 0; k < m; ++k) A.rows[k].data[i] = w[k];
            return i;
        }
        if (p != i) {
            A.swaprows(i + 1, p + 1);
            P.rowswap(i + 1, p + 1);
            std::swap(w[i], w[p]);
        }
        // Division rather than a reciprocal, so each multiplier is the
        // correctly rounded quotient; zeros stay as they are (and keep
        // their sign).
        for (unsigned int k = i + 1; k < m; ++k)
            if (w[k] != 0.0) w[k] /= b;
        for (unsigned int k = 0; k < m; ++k) A.rows[k].data[i] = w[k];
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
