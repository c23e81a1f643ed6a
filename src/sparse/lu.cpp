// Sparse LU factorizations in place on the linked lists.
//
// Gauss_LU () is right-looking Gaussian elimination in the given order;
// Gauss_LU (P) the same with a pivot chosen at every step for sparsity
// first and size second (a Markowitz-style choice restricted to the
// sparsest column, with threshold 0.1, as in Duff, Erisman and Reid,
// "Direct Methods for Sparse Matrices", ch. 7); Crout_LU is left-looking
// with a dense work column and partial pivoting by rows (Golub and Van
// Loan, 3.2.9).
//
// Storage afterwards, in the factor convention of sparse.h: the multipliers
// of the unit lower L below the diagonal in the column lists, U on and
// above it in the row lists. Gauss_LU () and Crout_LU keep every entry in
// both lists. Gauss_LU (P) keeps the active submatrix alone in the lists
// that Pivot scans: a finished pivot row leaves the column lists and each
// multiplier leaves its row list, each leaving behind the label of the line
// it left, which later exchanges do not change; the labels are turned into
// final positions once, at the end, through reset.
//
// Duplicate entries are folded into their sums first (sum_duplicates), so
// every walk below meets one entry per position. Fill-in is created in the
// matrix's own pool; a pool too small for it ends the process. Nothing is
// printed.
//
// The updates do not search a list per entry. A row (column) about to be
// updated is gathered once into a position map, column (row) to the slot
// that operator() would find, the first of the list; every update then
// goes straight to its slot, and a target without one is created where
// operator() would create it, in the same order. Values, fill, slots and
// links therefore come out exactly as with a search per update. In
// Gauss_LU (P) the gathering reads a compact copy of each row's active part
// (column label, slot) instead of the row's list, whose links are scattered
// over the pool; a multiplier leaves its row list in one sweep at the end,
// which leaves every list as the eager unlinking would.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "frame/contract.h"
#include "tessel/sparse.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// ---- Position maps ----------------------------------------------------------------

// slot_of[c] <- the first entry of row r's list in column c, for c <= N().
void gather_row(const CSparse& A, unsigned int r, unsigned int* slot_of) {
    for (unsigned int s = A.rowhead[r - 1]->rownext; s != 0; s = A.elements[s].rownext) {
        const unsigned int c = A.elements[s].col;
        if (c <= A.n && slot_of[c] == 0) slot_of[c] = s;
    }
}

void clear_row(const CSparse& A, unsigned int r, unsigned int* slot_of) {
    for (unsigned int s = A.rowhead[r - 1]->rownext; s != 0; s = A.elements[s].rownext) {
        const unsigned int c = A.elements[s].col;
        if (c <= A.n) slot_of[c] = 0;
    }
}

// A (r, c) through operator() with row r gathered: a column without an
// entry gets one where operator() would create it (stash, the same slot and
// links), and the map learns it; a column beyond the map goes to operator(),
// which refuses it.
double& target(CSparse& A, unsigned int r, unsigned int c, unsigned int* slot_of) {
    if (c == 0 || c > A.n) return A(r, c);
    if (slot_of[c] == 0) {
        A.stash(r, c);
        slot_of[c] = A.used - 1;
    }
    return A.elements[slot_of[c]].val;
}

// Every entry of a row list is in its column's list and the other way
// round, each listed under its own row and col. One pass over each list
// family, marking slots.
bool lists_agree(const CSparse& A) {
    std::unique_ptr<unsigned char[]> seen(detail::must_new_array<unsigned char>(A.used));
    for (unsigned int s = 0; s < A.used; ++s) seen[s] = 0;
    std::size_t in_rows = 0, in_cols = 0;
    for (unsigned int i = 1; i <= A.m; ++i)
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = A.elements[s].rownext) {
            if (A.elements[s].row != i || seen[s] != 0) return false;
            seen[s] = 1;
            ++in_rows;
        }
    for (unsigned int j = 1; j <= A.n; ++j)
        for (unsigned int s = A.colhead[j - 1]->colnext; s != 0; s = A.elements[s].colnext) {
            if (A.elements[s].col != j || seen[s] != 1) return false;
            seen[s] = 2;
            ++in_cols;
        }
    return in_rows == in_cols;
}

}  // namespace

unsigned int CSparse::Gauss_LU() {
    // Step i reads (i, i) for i < m and the result reads (m, m).
    if (m > n) detail::contract_exit();
    if (m == 0) return 0;
    sum_duplicates();
    // slot_of[c]: row r's first entry in column c while row r is updated.
    std::unique_ptr<unsigned int[]> slot_of(detail::must_new_array<unsigned int>(n + 1));
    for (unsigned int c = 0; c <= n; ++c) slot_of[c] = 0;
    unsigned int i = 1;
    for (; i < m; ++i) {
        const double a = (*this)(i, i);
        if (a == 0.0) break;
        for (unsigned int s = colhead[i - 1]->colnext; s != 0; s = elements[s].colnext) {
            element& e = elements[s];
            if (e.row <= i) continue;
            const unsigned int r = e.row;
            const double l = e.val / a;
            e.val = l;
            gather_row(*this, r, slot_of.get());
            // Fill-in goes to rows r > i and columns c > i, so neither list
            // being walked here changes.
            for (unsigned int t = rowhead[i - 1]->rownext; t != 0; t = elements[t].rownext) {
                const element& u = elements[t];
                if (u.col <= i) continue;
                target(*this, r, u.col, slot_of.get()) -= l * u.val;
            }
            clear_row(*this, r, slot_of.get());
        }
    }
    return (i == m && getval(m, m) != 0.0) ? m : i - 1;
}

namespace {

// The row part of Pivot (k), once column k is chosen: the first of the
// largest magnitudes among column k's entries in rows k..m, then any entry
// within a tenth of it in a strictly sparser row, exchanged into row k.
// Returns the chosen value; *chosen, when given, learns the row exchanged.
double choose_row(CSparse& A, unsigned int k, unsigned int* chosen = nullptr) {
    // First pass: the first of the largest magnitudes. The starting count
    // n + 1 is beyond any row's, so the second pass may improve on it.
    unsigned int row = k, row_count = A.n + 1;
    double value = 0.0, largest = 0.0;
    for (unsigned int s = A.colhead[k - 1]->colnext; s != 0; s = A.elements[s].colnext) {
        const element& e = A.elements[s];
        if (e.row < k || e.row > A.m) continue;
        const double a = std::fabs(e.val);
        if (a > largest) {
            largest = a;
            row = e.row;
            value = e.val;
            row_count = A.rowhead[e.row - 1]->col;
        }
    }
    // Second pass: any entry within a tenth of the largest may win by
    // sitting in a strictly sparser row, which keeps fill-in low while
    // bounding the growth of the multipliers by 10.
    const double threshold = 0.1 * largest;
    for (unsigned int s = A.colhead[k - 1]->colnext; s != 0; s = A.elements[s].colnext) {
        const element& e = A.elements[s];
        if (e.row < k || e.row > A.m) continue;
        const unsigned int c = A.rowhead[e.row - 1]->col;
        if (c >= 1 && c < row_count && std::fabs(e.val) >= threshold) {
            row = e.row;
            value = e.val;
            row_count = c;
        }
    }
    if (row != k) A.swaprows(k, row);
    if (chosen != nullptr) *chosen = row;
    return value;
}

// The sparsest column among positions k..n as Pivot scans for it, kept in a
// tournament tree instead of scanned: a leaf per position holds (count,
// position), an empty column counting as beyond every other, so the root of
// a range is its leftmost column of fewest entries, which is what the scan
// finds (the scan's stop at a count of 1 only saves time: no column beats
// 1). A leaf is refreshed whenever its column's count changes.
class SparsestColumn {
public:
    explicit SparsestColumn(const CSparse& A) : A_(A) {
        for (width_ = 1; width_ < A.n; width_ *= 2) {
        }
        key_.assign(2 * std::size_t(width_), kEmpty);
        for (unsigned int j = 1; j <= A.n; ++j) key_[width_ + j - 1] = leaf(j);
        for (std::size_t v = width_ - 1; v >= 1; --v)
            key_[v] = std::min(key_[2 * v], key_[2 * v + 1]);
    }
    void refresh(unsigned int j) {
        std::size_t v = width_ + j - 1;
        key_[v] = leaf(j);
        for (v /= 2; v >= 1; v /= 2) key_[v] = std::min(key_[2 * v], key_[2 * v + 1]);
    }
    // The chosen position in k..n, 0 when every column there is empty.
    unsigned int in_range(unsigned int k) const {
        std::uint64_t best = kEmpty;
        std::size_t lo = width_ + k - 1, hi = width_ + A_.n - 1 + 1;
        while (lo < hi) {
            if (lo & 1) best = std::min(best, key_[lo++]);
            if (hi & 1) best = std::min(best, key_[--hi]);
            lo /= 2;
            hi /= 2;
        }
        return best == kEmpty ? 0 : static_cast<unsigned int>(best & 0xFFFFFFFFu);
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    std::uint64_t leaf(unsigned int j) const {
        const unsigned int c = A_.colhead[j - 1]->row;
        return c == 0 ? kEmpty : (std::uint64_t(c) << 32) | j;
    }
    const CSparse& A_;
    unsigned int width_ = 1;
    std::vector<std::uint64_t> key_;
};

}  // namespace

double CSparse::Pivot(unsigned int k) {
    if (k < 1 || k > m || k > n) detail::contract_exit();

    // Sparsest column: strictly fewer entries to move the choice, so ties go
    // left; a column with one entry cannot be beaten.
    unsigned int col = 0, col_count = 0;
    for (unsigned int j = k; j <= n; ++j) {
        const unsigned int c = colhead[j - 1]->row;
        if (c == 0) continue;
        if (col == 0 || c < col_count) {
            col = j;
            col_count = c;
        }
        if (col_count == 1) break;
    }
    if (col == 0) return 0.0;
    if (col != k) swapcols(k, col);
    return choose_row(*this, k);
}

unsigned int CSparse::Gauss_LU(pivot& P) {
    // Refused before anything is read or written: the label bookkeeping is
    // defined for square matrices only, and P's arrays are indexed by
    // position and by label.
    if (m != n) detail::contract_exit();
    if (P.m != m || P.n != n) detail::contract_exit();
    for (unsigned int k = 0; k < m; ++k)
        if (P.rowperm[k] < 1 || P.rowperm[k] > m || P.colperm[k] < 1 || P.colperm[k] > n)
            detail::contract_exit();
    if (m == 0) return 0;
    sum_duplicates();

    // Work arrays for the pivot row. A row holds at most one entry per
    // column plus the duplicates stash made before the call (fill-in never
    // duplicates), so n plus the longest row bounds every pivot row.
    unsigned int longest = 0;
    for (unsigned int k = 0; k < m; ++k)
        if (rowhead[k]->col > longest) longest = rowhead[k]->col;
    const std::size_t room = std::size_t(n) + longest;
    std::unique_ptr<double[]> u(detail::must_new_array<double>(room));
    std::unique_ptr<unsigned int[]> ucol(detail::must_new_array<unsigned int>(room));
    std::unique_ptr<unsigned int[]> slot_of(detail::must_new_array<unsigned int>(n + 1));
    for (unsigned int c = 0; c <= n; ++c) slot_of[c] = 0;

    // Labels: which input row / column each line is.
    for (unsigned int k = 0; k < m; ++k) rowhead[k]->row = P.rowperm[k];
    for (unsigned int k = 0; k < n; ++k) colhead[k]->col = P.colperm[k];

    // When every entry is in both its lists (the state operator(), stash and
    // unlink leave), a pivot row's entries are exactly the entries of the
    // column lists that col_unlink (i, c) would find, so they are only
    // marked as gone (the count drops at once) and spliced out the next
    // time a walk passes them with its predecessor in hand: in column i's
    // walk below, or in one sweep at the end. Walks that meet them first
    // skip them anyway, since their row i lies above every later step.
    // Lists that disagree are unlinked entry by entry, as written.
    // The marks cover the slots in use, grown with the fill, not the whole
    // pool: a pool sized for the worst case can be many times the factors.
    const bool lazy = lists_agree(*this);
    std::vector<unsigned char> gone(lazy ? used : 0, 0);
    // In the same state a multiplier leaves its row list lazily too: it is
    // marked (the row's count drops at once) and spliced out in one sweep at
    // the end. Only two walks meet it before: swaprows, whose row numbers
    // the sweep overwrites with the label, and the pivot row's, which skips
    // it as lying left of the pivot. Removing an entry later instead of
    // sooner leaves the same sequence of the others, so the lists end alike.
    std::vector<unsigned char> left(lazy ? used : 0, 0);
    // The active part of each row (by position) as (column label, slot)
    // pairs beside its list: the update of a row reads this compact array
    // instead of chasing the list's links, and labels, unlike positions,
    // survive column exchanges. stamp_of and slot_of are then indexed by
    // label.
    std::vector<std::vector<std::pair<unsigned int, unsigned int>>> active(lazy ? m : 0);
    std::vector<unsigned int> ulab(lazy ? room : 0);
    if (lazy)
        for (unsigned int k = 0; k < m; ++k) {
            auto& row = active[k];
            row.reserve(rowhead[k]->col);
            for (unsigned int s = rowhead[k]->rownext; s != 0; s = elements[s].rownext)
                row.emplace_back(colhead[elements[s].col - 1]->col, s);
        }
    auto splice_gone = [&](element* head) {
        element* prev = head;
        for (unsigned int s = head->colnext; s != 0;) {
            element& e = elements[s];
            const unsigned int next = e.colnext;
            if (gone[s]) {
                prev->colnext = next;
                e.colnext = 0;
                e.col = head->col;
                gone[s] = 0;
            } else {
                prev = &e;
            }
            s = next;
        }
    };
    SparsestColumn sparsest(*this);
    // swapcols (k, c), with the marked entries of the two lists spliced out
    // on the way instead of renumbered.
    auto swap_columns = [&](unsigned int a, unsigned int c) {
        element* t = colhead[a - 1];
        colhead[a - 1] = colhead[c - 1];
        colhead[c - 1] = t;
        for (unsigned int j : {c, a}) {
            element* const h = colhead[j - 1];
            element* prev = h;
            for (unsigned int s = h->colnext; s != 0;) {
                element& e = elements[s];
                const unsigned int next = e.colnext;
                if (gone[s]) {
                    prev->colnext = next;
                    e.colnext = 0;
                    e.col = h->col;
                    gone[s] = 0;
                } else {
                    e.col = j;
                    prev = &e;
                }
                s = next;
            }
        }
    };
    // Row r's first entry in column c, as operator() finds it, while row r
    // is updated: valid where stamp_of[c] is the update's stamp, so the map
    // needs no clearing between rows.
    std::vector<unsigned int> stamp_of(std::size_t(n) + 1, 0);
    unsigned int stamp = 0;

    unsigned int i = 1;
    for (; i < m; ++i) {
        // Every slot a walk of this step can meet already exists: the fill
        // made below goes to rows and columns after i, walked from the next
        // step on.
        if (lazy && gone.size() < used) {
            gone.resize(std::max<std::size_t>(used, 2 * gone.size()), 0);
            left.resize(gone.size(), 0);
        }
        // Pivot (i), with the column from the tree.
        const unsigned int col = sparsest.in_range(i);
        if (col == 0) break;
        if (col != i) {
            if (lazy)
                swap_columns(i, col);
            else
                swapcols(i, col);
            sparsest.refresh(i);
            sparsest.refresh(col);
        }
        unsigned int chosen = i;
        if (choose_row(*this, i, &chosen) == 0.0) break;
        if (lazy && chosen != i) std::swap(active[i - 1], active[chosen - 1]);

        // The pivot row, recorded before any entry leaves its column, so
        // each recorded entry is taken out exactly once.
        double b = 0.0;
        std::size_t count = 0;
        for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext) {
            const element& e = elements[s];
            if (e.col < i) continue;
            if (e.col == i) b = e.val;
            u[count] = e.val;
            ucol[count] = e.col;
            if (lazy) {
                ulab[count] = colhead[e.col - 1]->col;
                gone[s] = 1;
                --colhead[e.col - 1]->row;
            }
            ++count;
        }
        if (!lazy)
            for (std::size_t t = 0; t < count; ++t) col_unlink(i, ucol[t]);
        if (b == 0.0) break;
        if (lazy) std::vector<std::pair<unsigned int, unsigned int>>().swap(active[i - 1]);

        // Column i holds, besides the entries below the pivot, only entries
        // of pivot rows (rows up to i), which leave it here.
        element* const head = colhead[i - 1];
        element* prev = head;
        for (unsigned int s = head->colnext; s != 0;) {
            element& e = elements[s];
            const unsigned int next = e.colnext;
            if (lazy && gone[s]) {
                prev->colnext = next;
                e.colnext = 0;
                e.col = head->col;
                gone[s] = 0;
                s = next;
                continue;
            }
            prev = &e;
            s = next;
            if (e.row <= i) continue;
            const unsigned int r = e.row;
            const double l = e.val / b;
            e.val = l;
            if (lazy) {
                if (++stamp == 0) {
                    std::fill(stamp_of.begin(), stamp_of.end(), 0u);
                    stamp = 1;
                }
                // e is row r's only entry in column i: it leaves the row.
                const unsigned int lab_i = head->col;
                auto& row = active[r - 1];
                for (std::size_t k = 0; k < row.size();) {
                    if (row[k].first == lab_i) {
                        row[k] = row.back();
                        row.pop_back();
                        continue;
                    }
                    stamp_of[row[k].first] = stamp;
                    slot_of[row[k].first] = row[k].second;
                    ++k;
                }
                left[static_cast<std::size_t>(&e - elements)] = 1;
                --rowhead[r - 1]->col;
                for (std::size_t t = 0; t < count; ++t) {
                    const unsigned int c = ucol[t];
                    if (c == i) continue;
                    const unsigned int lab = ulab[t];
                    if (stamp_of[lab] != stamp) {
                        stash(r, c);
                        stamp_of[lab] = stamp;
                        slot_of[lab] = used - 1;
                        row.emplace_back(lab, used - 1);
                    }
                    elements[slot_of[lab]].val -= l * u[t];
                }
                continue;
            }
            // row_unlink (r, i) and the gathering of row r in one walk: the
            // first entry in column i leaves (its row becomes the row's
            // label), the first of every other column is mapped.
            if (++stamp == 0) {
                std::fill(stamp_of.begin(), stamp_of.end(), 0u);
                stamp = 1;
            }
            element* const rhead = rowhead[r - 1];
            element* rprev = rhead;
            bool unlinked = false;
            for (unsigned int t = rhead->rownext; t != 0;) {
                element& f = elements[t];
                const unsigned int next = f.rownext;
                const unsigned int c = f.col;
                if (c == i && !unlinked) {
                    rprev->rownext = next;
                    f.rownext = 0;
                    --rhead->col;
                    f.row = rhead->row;
                    unlinked = true;
                } else {
                    if (c <= n && stamp_of[c] != stamp) {
                        stamp_of[c] = stamp;
                        slot_of[c] = t;
                    }
                    rprev = &f;
                }
                t = next;
            }
            for (std::size_t t = 0; t < count; ++t) {
                const unsigned int c = ucol[t];
                if (c == i) continue;
                if (stamp_of[c] != stamp) {
                    stash(r, c);
                    stamp_of[c] = stamp;
                    slot_of[c] = used - 1;
                    sparsest.refresh(c);
                }
                elements[slot_of[c]].val -= l * u[t];
            }
        }
        // The pivot row's columns lost an entry and may have gained fill:
        // the tree is read next at the following step's choice.
        for (std::size_t t = 0; t < count; ++t) sparsest.refresh(ucol[t]);
    }
    if (lazy) {
        gone.resize(std::max<std::size_t>(used, gone.size()), 0);
        left.resize(gone.size(), 0);
        for (unsigned int k = 0; k < n; ++k) splice_gone(colhead[k]);
        for (unsigned int k = 0; k < m; ++k) {
            element* const h = rowhead[k];
            element* prev = h;
            for (unsigned int s = h->rownext; s != 0;) {
                element& f = elements[s];
                const unsigned int next = f.rownext;
                if (left[s]) {
                    prev->rownext = next;
                    f.rownext = 0;
                    f.row = h->row;
                    left[s] = 0;
                } else {
                    prev = &f;
                }
                s = next;
            }
        }
    }
    // The last diagonal entry (or the stopping step's) leaves its column.
    col_unlink(i, i);

    // Labels to positions: P maps each label to where it now stands, which
    // is what reset needs to renumber the detached entries.
    for (unsigned int k = 0; k < m; ++k) P.rowperm[rowhead[k]->row - 1] = k + 1;
    for (unsigned int k = 0; k < n; ++k) P.colperm[colhead[k]->col - 1] = k + 1;
    reset(P);
    for (unsigned int k = 0; k < m; ++k) P.rowperm[k] = rowhead[k]->row;
    for (unsigned int k = 0; k < n; ++k) P.colperm[k] = colhead[k]->col;

    return (i == m && getval(m, m) != 0.0) ? m : i - 1;
}

unsigned int CSparse::Crout_LU(pivot& P) {
    // The work column has m places and is read up to n; P is written at
    // row positions up to m.
    if (m < n) detail::contract_exit();
    if (P.m != m || P.n != n) detail::contract_exit();
    if (n == 0) return 0;
    sum_duplicates();
    std::unique_ptr<double[]> w(detail::must_new_array<double>(m));
    for (unsigned int r = 0; r < m; ++r) w[r] = 0.0;
    // slot_of[r]: the first entry of column i's list in row r, which is the
    // entry getval and operator() find through row r's list when every
    // entry is in both lists or in neither (both lists run newest first).
    // A matrix whose lists disagree is served by the searches themselves.
    std::unique_ptr<unsigned int[]> slot_of(detail::must_new_array<unsigned int>(m + 1));
    for (unsigned int r = 0; r <= m; ++r) slot_of[r] = 0;
    const bool mapped = lists_agree(*this);
    auto stored = [&](unsigned int j, unsigned int i) {
        if (!mapped) return getval(j, i);
        return slot_of[j] != 0 ? elements[slot_of[j]].val : 0.0;
    };
    auto store = [&](unsigned int j, unsigned int i) -> double& {
        if (!mapped) return (*this)(j, i);
        if (slot_of[j] == 0) {
            stash(j, i);
            slot_of[j] = used - 1;
        }
        return elements[slot_of[j]].val;
    };

    for (unsigned int i = 1; i <= n; ++i) {
        for (unsigned int s = colhead[i - 1]->colnext; s != 0; s = elements[s].colnext) {
            const element& e = elements[s];
            w[e.row - 1] = e.val;
            if (mapped && slot_of[e.row] == 0) slot_of[e.row] = s;
        }

        // w(j) is final as U(j, i) when column j's update is applied.
        for (unsigned int j = 1; j < i; ++j) {
            const double a = w[j - 1];
            if (a == 0.0) continue;
            for (unsigned int s = colhead[j - 1]->colnext; s != 0; s = elements[s].colnext) {
                const element& e = elements[s];
                if (e.row > j) w[e.row - 1] -= e.val * a;
            }
        }

        // A stored entry whose value became 0 is overwritten, not left stale.
        for (unsigned int j = 1; j < i; ++j) {
            if (w[j - 1] != 0.0 || stored(j, i) != 0.0) store(j, i) = w[j - 1];
            w[j - 1] = 0.0;
            slot_of[j] = 0;
        }

        // Strictly larger to move: the upper row keeps the pivot on a tie.
        unsigned int p = i;
        double b = w[i - 1];
        for (unsigned int r = i + 1; r <= m; ++r)
            if (std::fabs(w[r - 1]) > std::fabs(b)) {
                p = r;
                b = w[r - 1];
            }
        if (b == 0.0) return i - 1;
        if (p != i) {
            swaprows(i, p);
            const double t = w[i - 1];
            w[i - 1] = w[p - 1];
            w[p - 1] = t;
            const unsigned int u = slot_of[i];
            slot_of[i] = slot_of[p];
            slot_of[p] = u;
            P.rowswap(i, p);
        }
        store(i, i) = b;
        w[i - 1] = 0.0;
        slot_of[i] = 0;

        for (unsigned int j = i + 1; j <= m; ++j) {
            if (w[j - 1] != 0.0 || stored(j, i) != 0.0) store(j, i) = w[j - 1] / b;
            w[j - 1] = 0.0;
            slot_of[j] = 0;
        }
    }
    return n;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
