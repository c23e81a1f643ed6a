// The sparse factorizations as they were written first, one list walk per
// update: Gauss_LU without and with pivoting (with its own copy of the
// pivot choice), Crout_LU and the L D L^T row step with its dense scan;
// and the four triangular solves, one list after another, U's diagonal
// found by a walk of its own. They use only CSparse's public members, and
// serve as the reference the library's faster factorizations and solves
// must match bit for bit: the same slots, links, values, permutations and
// solutions. Kept unchanged on purpose.
#ifndef TESSEL_TESTS_SPARSE_REFERENCE_H
#define TESSEL_TESTS_SPARSE_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <tessel/matrix.h>
#include <tessel/sparse.h>

namespace tessel_reference {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::CSparse;
using Ostrin::Algorithm::Math::CVec;
using Ostrin::Algorithm::Math::element;
using Ostrin::Algorithm::Math::pivot;

// Eliminates in place, updating every row below as soon as pivot i is known: U ends on and above
// the diagonal, the multipliers of L below it, with L's unit diagonal implied. For rows (2, 1) and
// (4, 5), the multiplier is 4 / 2 = 2 and the last entry becomes 5 - 2 * 1 = 3. Returns m if all
// pivots are nonzero, otherwise the number of steps finished before the zero one.
inline unsigned int gauss_lu(CSparse& A) {
    const unsigned int m = A.m;
    if (m == 0) return 0;
    unsigned int i = 1;
    for (; i < m; ++i) {
        const double a = A(i, i);
        if (a == 0.0) break;
        for (unsigned int s = A.colhead[i - 1]->colnext; s != 0; s = A.elements[s].colnext) {
            element& e = A.elements[s];
            if (e.row <= i) continue;
            const unsigned int r = e.row;
            // Row, multiplier and, further down, u's column and value are copied out before A(r,
            // c) is touched, since that access may add an entry for fill; after it only indices
            // are used, not e or u.
            const double l = e.val / a;
            e.val = l;
            for (unsigned int t = A.rowhead[i - 1]->rownext; t != 0; t = A.elements[t].rownext) {
                const element& u = A.elements[t];
                if (u.col <= i) continue;
                const unsigned int c = u.col;
                const double uv = u.val;
                A(r, c) -= l * uv;
            }
        }
    }
    // The last pivot divides nothing, so the loop stops short of it and it is tested here. A break
    // leaves i < m, which gives i - 1.
    return (i == m && A.getval(m, m) != 0.0) ? m : i - 1;
}

// Moves a pivot for step k to (k, k) and returns its value, or 0.0 if columns k..n are empty or
// the chosen column has only zeros. It trades sparsity against size: first the column with the
// fewest entries, then a short row within it whose entry is not too small. The counts come from
// the list headers, colhead's row field and rowhead's col field, so the caller must keep finished
// entries out of those lists.
inline double pivot_choice(CSparse& A, unsigned int k) {
    const unsigned int m = A.m, n = A.n;
    unsigned int col = 0, col_count = 0;
    for (unsigned int j = k; j <= n; ++j) {
        const unsigned int c = A.colhead[j - 1]->row;
        if (c == 0) continue;
        if (col == 0 || c < col_count) {
            col = j;
            col_count = c;
        }
        // No nonempty column can be shorter than one entry, so the search ends; among equal counts
        // the leftmost column wins.
        if (col_count == 1) break;
    }
    if (col == 0) return 0.0;
    if (col != k) A.swapcols(k, col);
    unsigned int row = k, row_count = n + 1;
    double value = 0.0, largest = 0.0;
    for (unsigned int s = A.colhead[k - 1]->colnext; s != 0; s = A.elements[s].colnext) {
        const element& e = A.elements[s];
        if (e.row < k || e.row > m) continue;
        const double a = std::fabs(e.val);
        if (a > largest) {
            largest = a;
            row = e.row;
            value = e.val;
            row_count = A.rowhead[e.row - 1]->col;
        }
    }
    // An entry may replace the largest one if it has at least a tenth of its magnitude and a
    // strictly shorter row. With values -10, 2 and 0.5 in rows of 4, 2 and 1 entries, the
    // threshold is 1: 0.5 is refused despite its short row, and 2 is taken.
    const double threshold = 0.1 * largest;
    for (unsigned int s = A.colhead[k - 1]->colnext; s != 0; s = A.elements[s].colnext) {
        const element& e = A.elements[s];
        if (e.row < k || e.row > m) continue;
        const unsigned int c = A.rowhead[e.row - 1]->col;
        if (c >= 1 && c < row_count && std::fabs(e.val) >= threshold) {
            row = e.row;
            value = e.val;
            row_count = c;
        }
    }
    if (row != k) A.swaprows(k, row);
    return value;
}

// As elimination proceeds, the lists are split: finished U entries stay only in their row lists
// and multipliers only in their column lists. The counts that pivot_choice reads then describe
// just the part still to be eliminated. The full linkage is left to reset(P) at the end.
inline unsigned int gauss_lu(CSparse& A, pivot& P) {
    const unsigned int m = A.m, n = A.n;
    if (m == 0) return 0;
    unsigned int longest = 0;
    for (unsigned int k = 0; k < m; ++k)
        if (A.rowhead[k]->col > longest) longest = A.rowhead[k]->col;
    // A row starts with at most longest entries and fill can add at most one per column, so n +
    // longest slots hold any pivot row.
    std::vector<double> u(std::size_t(n) + longest);
    std::vector<unsigned int> ucol(std::size_t(n) + longest);
    // The headers' other index fields carry the permutation labels through the swaps. Each label
    // must lie in 1..m for rows or 1..n for columns, because it is used as an index after the
    // loop.
    for (unsigned int k = 0; k < m; ++k) A.rowhead[k]->row = P.rowperm[k];
    for (unsigned int k = 0; k < n; ++k) A.colhead[k]->col = P.colperm[k];
    unsigned int i = 1;
    for (; i < m; ++i) {
        if (pivot_choice(A, i) == 0.0) break;
        double b = 0.0;
        std::size_t count = 0;
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            const element& e = A.elements[s];
            if (e.col < i) continue;
            if (e.col == i) b = e.val;
            u[count] = e.val;
            ucol[count] = e.col;
            ++count;
        }
        // Row i, pivot included, leaves the column lists only after it has been copied; the walk
        // down column i below then meets only rows still to be updated.
        for (std::size_t t = 0; t < count; ++t) A.col_unlink(i, ucol[t]);
        if (b == 0.0) break;
        for (unsigned int s = A.colhead[i - 1]->colnext; s != 0; s = A.elements[s].colnext) {
            element& e = A.elements[s];
            if (e.row <= i) continue;
            const unsigned int r = e.row;
            const double l = e.val / b;
            e.val = l;
            // The entry has become a multiplier, so it leaves row r's list and no longer counts
            // towards that row's length. Column i is skipped in the update for the same reason.
            A.row_unlink(r, i);
            for (std::size_t t = 0; t < count; ++t)
                if (ucol[t] != i) A(r, ucol[t]) -= l * u[t];
        }
    }
    // When the loop runs to its end, pivot m has not been through the unlinking above, so it is
    // done here.
    A.col_unlink(i, i);
    // P is turned into the inverse map for reset: labels 3, 1, 2 at positions 1 to 3 give 2, 3, 1.
    // The headers are read back into P afterwards.
    for (unsigned int k = 0; k < m; ++k) P.rowperm[A.rowhead[k]->row - 1] = k + 1;
    for (unsigned int k = 0; k < n; ++k) P.colperm[A.colhead[k]->col - 1] = k + 1;
    A.reset(P);
    for (unsigned int k = 0; k < m; ++k) P.rowperm[k] = A.rowhead[k]->row;
    for (unsigned int k = 0; k < n; ++k) P.colperm[k] = A.colhead[k]->col;
    return (i == m && A.getval(m, m) != 0.0) ? m : i - 1;
}

// Works column by column: column i is gathered in the dense w, reduced by the finished columns to
// its left, then pivoted by magnitude and written back. It needs m >= n, since w has m slots and
// w[i - 1] is read for i up to n. A zero pivot column returns i - 1, with the part of column i
// above the diagonal already stored.
inline unsigned int crout_lu(CSparse& A, pivot& P) {
    const unsigned int m = A.m, n = A.n;
    if (n == 0) return 0;
    std::vector<double> w(m, 0.0);
    for (unsigned int i = 1; i <= n; ++i) {
        for (unsigned int s = A.colhead[i - 1]->colnext; s != 0; s = A.elements[s].colnext)
            w[A.elements[s].row - 1] = A.elements[s].val;
        for (unsigned int j = 1; j < i; ++j) {
            // By now all columns before j have been subtracted, so w[j - 1] is the final U(j, i).
            // The order of increasing j is essential.
            const double a = w[j - 1];
            if (a == 0.0) continue;
            for (unsigned int s = A.colhead[j - 1]->colnext; s != 0; s = A.elements[s].colnext) {
                const element& e = A.elements[s];
                if (e.row > j) w[e.row - 1] -= e.val * a;
            }
        }
        for (unsigned int j = 1; j < i; ++j) {
            // A zero is written only over a stored nonzero, which keeps cancelled values from
            // surviving without adding entries for plain zeros.
            if (w[j - 1] != 0.0 || A.getval(j, i) != 0.0) A(j, i) = w[j - 1];
            w[j - 1] = 0.0;
        }
        unsigned int p = i;
        double b = w[i - 1];
        // The strict comparison keeps the topmost row among equal magnitudes, and the diagonal
        // itself if nothing below is larger.
        for (unsigned int r = i + 1; r <= m; ++r)
            if (std::fabs(w[r - 1]) > std::fabs(b)) {
                p = r;
                b = w[r - 1];
            }
        if (b == 0.0) return i - 1;
        if (p != i) {
            // Swapping whole rows carries the multipliers already stored along. Column i still
            // lives in w, so w needs the same exchange before it is written.
            A.swaprows(i, p);
            const double t = w[i - 1];
            w[i - 1] = w[p - 1];
            w[p - 1] = t;
            P.rowswap(i, p);
        }
        A(i, i) = b;
        w[i - 1] = 0.0;
        for (unsigned int j = i + 1; j <= m; ++j) {
            if (w[j - 1] != 0.0 || A.getval(j, i) != 0.0) A(j, i) = w[j - 1] / b;
            w[j - 1] = 0.0;
        }
    }
    return n;
}

// The row step over rows first..N, row i read by scatter(i, w).
template <class Scatter>
void factor_rows(CSparse& L, CVec& D, unsigned int first, Scatter scatter) {
    const unsigned int N = L.M();
    if (first > N) return;
    std::vector<double> w(N, 0.0);
    for (unsigned int i = first; i <= N; ++i) {
        // D(i) must hold the matrix's diagonal entry on entry and is replaced by the pivot. For
        // diagonal 4, 5 and off-diagonal 2, row 2 gives l = 2 / 4 = 0.5 and D(2) = 5 - 0.5 * 2 =
        // 4.
        double b = D(i);
        scatter(i, w.data());
        for (unsigned int j = 1; j < i; ++j) {
            const double e = w[j - 1];
            if (e == 0.0) continue;
            const double dj = D(j);
            if (dj == 0.0) continue;
            w[j - 1] = 0.0;
            for (unsigned int s = L.colhead[j - 1]->colnext; s != 0; s = L.elements[s].colnext)
                w[L.elements[s].row - 1] -= e * L.elements[s].val;
            const double l = e / dj;
            // Stored only after column j was walked; otherwise the walk would meet row i's own new
            // entry as well as those of earlier rows.
            L.stash(i, j) = l;
            b -= l * e;
        }
        D(i) = b;
    }
}

// Reads only A's diagonal and the entries left of it. Row 1 has nothing to its left, so D(1) is
// final and the factoring starts at row 2.
inline void ldlt(CSparse& L, CSparse& A, CVec& D) {
    const unsigned int N = L.m;
    for (unsigned int k = 1; k <= N; ++k) D(k) = A.getval(k, k);
    factor_rows(L, D, 2, [&A](unsigned int i, double* w) {
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            const element& e = A.elements[s];
            if (e.col < i) w[e.col - 1] = e.val;
        }
    });
}

// Here the leading p x p block is diagonal, so rows 1..p need no work and row p + k takes its left
// part from column k of A. The caller supplies the whole diagonal in D.
inline void ldlt_qd(CSparse& L, CSparse& A, CVec& D) {
    const unsigned int p = A.M();
    factor_rows(L, D, p + 1, [&A, p](unsigned int i, double* w) {
        for (unsigned int s = A.colhead[i - p - 1]->colnext; s != 0; s = A.elements[s].colnext)
            w[A.elements[s].row - 1] = A.elements[s].val;
    });
}

inline void ldlt_qd(CSparse& L, CMatrix& A, CVec& D) {
    const unsigned int p = A.M();
    factor_rows(L, D, p + 1, [&A, p](unsigned int i, double* w) {
        for (unsigned int r = 1; r <= p; ++r) w[r - 1] = A(r, i - p);
    });
}

// The counterpart with A itself as the lower left block: row q + k reads row k of A, and the first
// q rows are diagonal.
inline void ldlt_qdt(CSparse& L, CSparse& A, CVec& D) {
    const unsigned int q = A.N();
    factor_rows(L, D, q + 1, [&A, q](unsigned int i, double* w) {
        for (unsigned int s = A.rowhead[i - q - 1]->rownext; s != 0; s = A.elements[s].rownext)
            w[A.elements[s].col - 1] = A.elements[s].val;
    });
}

inline void ldlt_qdt(CSparse& L, CMatrix& A, CVec& D) {
    const unsigned int q = A.N();
    factor_rows(L, D, q + 1, [&A, q](unsigned int i, double* w) {
        for (unsigned int c = 1; c <= q; ++c) w[c - 1] = A(i - q, c);
    });
}

// U(k, k): the sum of row k's diagonal entries in list order, else getval.
inline double upper_diagonal(const CSparse& U, unsigned int k) {
    double d = 0.0;
    // Tells a diagonal whose entries sum to zero from one with no entry in the row list; only the
    // latter falls back to getval.
    bool found = false;
    for (unsigned int s = U.rowhead[k - 1]->rownext; s != 0; s = U.elements[s].rownext)
        if (U.elements[s].col == k) {
            d += U.elements[s].val;
            found = true;
        }
    return found ? d : U.getval(k, k);
}

// Solves L x = b in place by columns, taking the diagonal as 1 without reading it. Entries on or
// above it are skipped, so L may share its storage with U. A shape mismatch ends the process.
inline void lsolve(CVec& b, CSparse& L) {
    if (L.M() != L.N() || b.N() != L.N()) std::exit(1);
    for (unsigned int i = 1; i < b.N(); ++i) {
        const double x = b(i);
        if (x == 0.0) continue;
        for (unsigned int s = L.colhead[i - 1]->colnext; s != 0; s = L.elements[s].colnext) {
            const element& e = L.elements[s];
            if (e.row > i) b(e.row) -= e.val * x;
        }
    }
}

inline void tlsolve(CVec& b, CSparse& L) {
    if (L.M() != L.N() || b.N() != L.M()) std::exit(1);
    // Solves with L's transpose from the bottom up, each column list serving as a row, so every
    // b(e.row) used is already final. The test for N = 0 keeps the unsigned start from wrapping
    // round.
    for (unsigned int a = b.N() > 0 ? b.N() - 1 : 0; a >= 1; --a) {
        double x = b(a);
        for (unsigned int s = L.colhead[a - 1]->colnext; s != 0; s = L.elements[s].colnext) {
            const element& e = L.elements[s];
            if (e.row > a) x -= e.val * b(e.row);
        }
        b(a) = x;
    }
}

inline void usolve(CVec& b, CSparse& U) {
    if (U.M() != U.N() || b.N() != U.N()) std::exit(1);
    // Back substitution by rows. With rows (2, 1) and (0, 4) and b = (4, 8), x2 = 8 / 4 = 2 and x1
    // = (4 - 1 * 2) / 2 = 1.
    for (unsigned int k = b.N(); k >= 1; --k) {
        const double d = upper_diagonal(U, k);
        if (d == 0.0) std::exit(1);
        double x = b(k);
        for (unsigned int s = U.rowhead[k - 1]->rownext; s != 0; s = U.elements[s].rownext) {
            const element& e = U.elements[s];
            if (e.col > k) x -= e.val * b(e.col);
        }
        b(k) = x / d;
    }
}

inline void tusolve(CVec& b, CSparse& U) {
    if (U.M() != U.N() || b.N() != U.M()) std::exit(1);
    for (unsigned int i = 1; i <= b.N(); ++i) {
        const double d = upper_diagonal(U, i);
        // Checked before the shortcut for x == 0, so a zero diagonal ends the process even where
        // the right-hand side is zero.
        if (d == 0.0) std::exit(1);
        const double x = b(i) / d;
        b(i) = x;
        if (i == b.N() || x == 0.0) continue;
        // Row i of U is column i of its transpose, so x is subtracted from the later unknowns at
        // once and b(i) is complete when its turn comes.
        for (unsigned int s = U.rowhead[i - 1]->rownext; s != 0; s = U.elements[s].rownext) {
            const element& e = U.elements[s];
            if (e.col > i) b(e.col) -= e.val * x;
        }
    }
}

}  // namespace tessel_reference

#endif  // TESSEL_TESTS_SPARSE_REFERENCE_H
