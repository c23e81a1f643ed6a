// Sparse LU factorizations in place on the linked lists.
//
// Gauss_LU () is right-looking Gaussian elimination in the given order;
// Gauss_LU (P) the same with a pivot chosen at every step for sparsity
// first and size second (a Markowitz-style choice restricted to the
// sparsest column, with threshold 0.1, as in Duff, Erisman and Reid,
// "Direct Methods for Sparse Matrices", ch. 7); Crout_LU is left-looking
// with a dense work column and partial pivoting by rows (Golub and Van
// Loan, 3.2.9), its column's pattern followed as in Gilbert and Peierls,
// "Sparse partial pivoting in time proportional to arithmetic operations"
// (1988), with a heap in place of their depth-first order.
//
// Storage afterwards, in the factor convention of sparse.h: the multipliers
// of the unit lower L below the diagonal in the column lists, U on and
// above it in the row lists. Gauss_LU () and Crout_LU keep every entry in
// both lists. Gauss_LU (P) keeps the active submatrix alone in the lists
// that Pivot scans: a finished pivot row leaves the column lists and each
// multiplier leaves its row list, each leaving behind the label of the line
// it left, which later exchanges do not change; the labels are turned into
// final positions once, at the end, through reset (or a pass over the slots
// that renumbers exactly as reset would).
//
// Duplicate entries are folded into their sums first (sum_duplicates), so
// every walk below meets one entry per position. Fill-in is created in the
// matrix's own pool; a pool too small for it ends the process. Nothing is
// printed.
//
// The updates do not search a list per entry. In Gauss_LU () a row about
// to be updated is gathered once into a position map, column to the slot
// that operator() would find, the first of the list; every update then
// goes straight to its slot, and a target without one is created where
// operator() would create it, in the same order. Gauss_LU (P), on lists
// that agree (every entry in both of its lists, every count its list's
// length), runs the elimination in compact row and column arrays and
// writes each finished line into the pool as the lists would hold it;
// Crout_LU visits only the places its work column can be nonzero at. In
// every case values, fill, slots and links come out exactly as with a
// search per update; lists that disagree are served by walks on the lists.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The row rule of Pivot over one column's candidates, visited in list
// order by walk(f), which calls f(key, value, row_count) for each. First
// pass: the first of the largest magnitudes. Second pass: any entry within
// a tenth of it in a strictly sparser row, each new choice lowering the
// count to beat, which keeps fill-in low while bounding the growth of the
// multipliers by 10. The starting count n + 1 is beyond any row's, so the
// second pass may improve on it. Returns whether a candidate was chosen;
// *key and *value learn it (value 0 when every candidate is 0).
template <class Key, class Walk>
bool choose_in_column(Walk walk, unsigned int n, Key* key, double* value) {
    bool chosen = false;
    unsigned int row_count = n + 1;
    double largest = 0.0;
    *value = 0.0;
    walk([&](Key k, double v, unsigned int c) {
        const double a = std::fabs(v);
        if (a > largest) {
            largest = a;
            chosen = true;
            *key = k;
            *value = v;
            row_count = c;
        }
    });
    const double threshold = 0.1 * largest;
    walk([&](Key k, double v, unsigned int c) {
        if (c >= 1 && c < row_count && std::fabs(v) >= threshold) {
            chosen = true;
            *key = k;
            *value = v;
            row_count = c;
        }
    });
    return chosen;
}

// The row part of Pivot (k) on the lists, once column k is chosen: the
// choice among column k's entries in rows k..m, exchanged into row k.
// Returns the chosen value; *chosen, when given, learns the row exchanged.
double choose_row(CSparse& A, unsigned int k, unsigned int* chosen = nullptr) {
    auto walk = [&](auto&& f) {
        for (unsigned int s = A.colhead[k - 1]->colnext; s != 0; s = A.elements[s].colnext) {
            const element& e = A.elements[s];
            if (e.row < k || e.row > A.m) continue;
            f(e.row, e.val, A.rowhead[e.row - 1]->col);
        }
    };
    unsigned int row = k;
    double value = 0.0;
    if (!choose_in_column(walk, A.n, &row, &value)) row = k;
    if (row != k) A.swaprows(k, row);
    if (chosen != nullptr) *chosen = row;
    return value;
}

// The sparsest column among positions k..n as Pivot scans for it, kept in a
// tournament tree instead of scanned: a leaf per position holds (count,
// position), an empty column counting as beyond every other, so the root of
// a range is its leftmost column of fewest entries, which is what the scan
// finds (the scan's stop at a count of 1 only saves time: no column beats
// 1). A leaf is refreshed with its column's count whenever that changes.
class SparsestColumn {
public:
    template <class Count>
    SparsestColumn(unsigned int n, Count count_at) : n_(n) {
        for (width_ = 1; width_ < n; width_ *= 2) {
        }
        key_.assign(2 * std::size_t(width_), kEmpty);
        for (unsigned int j = 1; j <= n; ++j) key_[width_ + j - 1] = leaf(j, count_at(j));
        for (std::size_t v = width_ - 1; v >= 1; --v)
            key_[v] = std::min(key_[2 * v], key_[2 * v + 1]);
    }
    void refresh(unsigned int j, unsigned int count) {
        std::size_t v = width_ + j - 1;
        const std::uint64_t key = leaf(j, count);
        if (key_[v] == key) return;
        key_[v] = key;
        // Up to the first node whose minimum stays as it was.
        for (v /= 2; v >= 1; v /= 2) {
            const std::uint64_t low = std::min(key_[2 * v], key_[2 * v + 1]);
            if (key_[v] == low) break;
            key_[v] = low;
        }
    }
    // The chosen position in k..n, 0 when every column there is empty.
    unsigned int in_range(unsigned int k) const {
        std::uint64_t best = kEmpty;
        std::size_t lo = width_ + k - 1, hi = width_ + n_ - 1 + 1;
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
    static std::uint64_t leaf(unsigned int j, unsigned int count) {
        return count == 0 ? kEmpty : (std::uint64_t(count) << 32) | j;
    }
    unsigned int n_;
    unsigned int width_ = 1;
    std::vector<std::uint64_t> key_;
};

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Every head's count is the length of its list (what create and the unlinks
// keep); Pivot's choices read the counts, the work arrays the lengths.
bool counts_match(const CSparse& A) {
    for (unsigned int i = 0; i < A.m; ++i) {
        unsigned int k = 0;
        for (unsigned int s = A.rowhead[i]->rownext; s != 0; s = A.elements[s].rownext) ++k;
        if (k != A.rowhead[i]->col) return false;
    }
    for (unsigned int j = 0; j < A.n; ++j) {
        unsigned int k = 0;
        for (unsigned int s = A.colhead[j]->colnext; s != 0; s = A.elements[s].colnext) ++k;
        if (k != A.colhead[j]->row) return false;
    }
    return true;
}

// Gauss_LU (P) on lists that agree, from the labels on, run in work arrays
// instead of the pool. Every list only ever gains entries at its front and
// loses them from anywhere, so a list is its entries in an order that never
// changes; each active row is kept as an array of (column, slot, value) in
// reverse list order (fill-in is appended), and each column as an array of
// (row, slot) in reverse list order, whose entries of finished rows are
// skipped when it is read (it is read once, as the pivot column, and at the
// end); place[] holds every entry's place in its row's array. Rows and
// columns are named by their position at the start, so an exchange only
// swaps two numbers. The values live in the row arrays, which an update
// reads in sequence where the pool would be scattered.
//
// A finished step's entries are final, and are written into the pool as
// the lists would hold them: the pivot row (U) in its row list with the
// labels of its columns, the multipliers (L) in the column list with the
// labels of their rows. When the loop ends, at the step reached, the rest
// is written as the active lists would stand at that moment, with the last
// diagonal entry taken out of its column. The pool's slots are handed out
// in the same order, and each value sees the same operations in the same
// order, so nothing differs by a bit from the walks on the lists.
//
// reset's renumbering is then one pass over the slots in use instead of a
// walk of every list: each slot knows which lists it ended in (an entry is
// in each list at most once when the lists agree).
//
// Returns the step i at which the loop ended (m when it ran through).
unsigned int gauss_lu_in_arrays(CSparse& A, pivot& P) {
    struct Entry {
        unsigned int col;  // column, by its position at the start (0-based)
        unsigned int slot;
        double val;
    };
    struct Below {
        unsigned int row;  // row, by its position at the start (0-based)
        unsigned int slot;
    };
    struct Candidate {
        unsigned int row;
        unsigned int at;  // the entry's place in the row's array
        double val;
    };
    // Which lists a slot ended in, for the renumbering.
    enum : unsigned char { kNone = 0, kInRow = 1, kInCol = 2, kInBoth = 3 };
    const unsigned int m = A.m, n = A.n;
    element* const pool = A.elements;
    const unsigned int base = m + n;
    std::vector<unsigned char> lists(A.used - base, kNone);
    std::vector<element*> rhead(A.rowhead, A.rowhead + m), chead(A.colhead, A.colhead + n);
    // The labels, read for every finished entry, at hand instead of in the
    // heads scattered over the pool's first slots.
    std::vector<unsigned int> rlabel(m), clabel(n);
    for (unsigned int k = 0; k < m; ++k) rlabel[k] = rhead[k]->row;
    for (unsigned int k = 0; k < n; ++k) clabel[k] = chead[k]->col;
    // rid_at[k] / cid_at[k]: the row / column now at position k; rpos / cpos
    // the other way.
    std::vector<unsigned int> rid_at(std::size_t(m) + 1), rpos(m), cid_at(std::size_t(n) + 1),
        cpos(n);
    for (unsigned int k = 0; k < m; ++k) {
        rid_at[k + 1] = k;
        rpos[k] = k + 1;
    }
    for (unsigned int k = 0; k < n; ++k) {
        cid_at[k + 1] = k;
        cpos[k] = k + 1;
    }
    std::vector<std::vector<Entry>> rows(m);
    std::vector<std::vector<Below>> cols(n);
    std::vector<unsigned int> count(n);  // active entries of each column
    // A multiplier leaves its row's array as a gap (column kGap) that the
    // row's walks skip, and the row is closed up once its gaps pass an
    // eighth of its entries: shifting the row at every multiplier cost more
    // than the gaps' share of the walks. live[r] counts the entries.
    const unsigned int kGap = n;
    std::vector<unsigned int> live(m);
    for (unsigned int r = 0; r < m; ++r) {
        auto& row = rows[r];
        row.reserve(rhead[r]->col);
        for (unsigned int s = rhead[r]->rownext; s != 0; s = pool[s].rownext)
            row.push_back({pool[s].col - 1, s, pool[s].val});
        std::reverse(row.begin(), row.end());
        live[r] = static_cast<unsigned int>(row.size());
    }
    // place[s - base]: where slot s sits in its row's array, kept as rows
    // are closed up, so that a column's entry is found in its row at once.
    std::vector<unsigned int> place(A.used - base);
    for (const auto& row : rows)
        for (std::size_t k = 0; k < row.size(); ++k)
            place[row[k].slot - base] = static_cast<unsigned int>(k);
    for (unsigned int c = 0; c < n; ++c) {
        auto& col = cols[c];
        col.reserve(chead[c]->row);
        for (unsigned int s = chead[c]->colnext; s != 0; s = pool[s].colnext)
            col.push_back({pool[s].row - 1, s});
        std::reverse(col.begin(), col.end());
        count[c] = static_cast<unsigned int>(col.size());
    }
    SparsestColumn sparsest(n, [&](unsigned int j) { return count[j - 1]; });

    std::vector<Candidate> cand;
    std::vector<double> u, u1;  // u1[t + 1] = u[t], for the map's 1-based places
    std::vector<unsigned int> ucol, uslot;
    // mark[c] = 1 + place in u for the pivot row's columns but its own
    // during a step, else 0 (the gap column included);
    // hit[t + 1] = the stamp of the last row whose update found u's entry t.
    std::vector<unsigned int> mark(std::size_t(n) + 1, 0u);
    std::vector<unsigned int> hit;
    unsigned int hit_stamp = 0;

    unsigned int i = 1;
    for (; i < m; ++i) {
        const unsigned int col = sparsest.in_range(i);
        if (col == 0) break;
        if (col != i) {
            std::swap(cid_at[i], cid_at[col]);
            cpos[cid_at[i]] = i;
            cpos[cid_at[col]] = col;
            sparsest.refresh(i, count[cid_at[i]]);
            sparsest.refresh(col, count[cid_at[col]]);
        }
        const unsigned int ci = cid_at[i];

        // Column i's active entries in list order, with their values, which
        // live in the rows.
        cand.clear();
        {
            const auto& below = cols[ci];
            for (std::size_t k = below.size(); k-- > 0;) {
                const Below& e = below[k];
                if (rpos[e.row] < i) continue;
                const unsigned int at = place[e.slot - base];
                cand.push_back({e.row, at, rows[e.row][at].val});
            }
        }
        auto walk = [&](auto&& f) {
            for (const Candidate& c : cand) f(c.row, c.val, live[c.row]);
        };
        unsigned int pr = 0;
        double b = 0.0;
        if (!choose_in_column(walk, n, &pr, &b)) break;
        if (rpos[pr] != i) {
            const unsigned int p = rpos[pr];
            std::swap(rid_at[i], rid_at[p]);
            rpos[rid_at[i]] = i;
            rpos[rid_at[p]] = p;
        }
        // The chosen entry is the pivot row's entry in column i (one entry
        // per position), so b is also the pivot the row walk would record.
        if (b == 0.0) break;

        // The pivot row, in list order; it leaves every column, and is final.
        {
            auto& prow = rows[pr];
            const std::size_t count_u = live[pr];
            u.resize(count_u);
            ucol.resize(count_u);
            uslot.resize(count_u);
            if (hit.size() < count_u + 1) hit.resize(count_u + 1, 0);
            u1.resize(count_u + 1);
            std::size_t from = prow.size();
            for (std::size_t t = 0; t < count_u; ++t) {
                while (prow[--from].col == kGap) {
                }
                const Entry& e = prow[from];
                u[t] = e.val;
                u1[t + 1] = e.val;
                ucol[t] = e.col;
                uslot[t] = e.slot;
                --count[e.col];
                if (e.col != ci) mark[e.col] = static_cast<unsigned int>(t) + 1;
            }
            for (std::size_t t = 0; t < count_u; ++t) {
                element& f = pool[uslot[t]];
                f.row = i;
                f.col = clabel[ucol[t]];
                f.val = u[t];
                f.rownext = t + 1 < count_u ? uslot[t + 1] : 0;
                f.colnext = 0;
                lists[uslot[t] - base] = kInRow;
            }
            rhead[pr]->col = static_cast<unsigned int>(count_u);
            rhead[pr]->rownext = count_u != 0 ? uslot[0] : 0;
            std::vector<Entry>().swap(prow);
        }
        const std::size_t count_u = u.size();

        // The rows below the pivot, in column i's list order: each entry
        // there becomes its multiplier and leaves its row, and the row is
        // updated; fill-in takes the next slots in the pivot row's order.
        element* last = chead[ci];
        unsigned int below_count = 0;
        for (std::size_t q = 0; q < cand.size(); ++q) {
            const Candidate& c = cand[q];
            if (c.row == pr) continue;
            if (q + 1 < cand.size()) {
                // The next row's start: its walk would begin with a miss.
                const Entry* const next = rows[cand[q + 1].row].data();
                prefetch(next);
                prefetch(next + 4);
            }
            auto& row = rows[c.row];
            const double l = c.val / b;
            const unsigned int s = row[c.at].slot;
            element& f = pool[s];
            f.row = rlabel[c.row];
            f.col = i;
            f.val = l;
            f.rownext = 0;
            f.colnext = 0;
            lists[s - base] = kInCol;
            last->colnext = s;
            last = &f;
            ++below_count;

            if (++hit_stamp == 0) {
                std::fill(hit.begin(), hit.end(), 0u);
                hit_stamp = 1;
            }
            row[c.at].col = kGap;
            --live[c.row];
            // The update. The work arrays are read through locals so that
            // the stores into the row need not be assumed to change them.
            const unsigned int* const mk = mark.data();
            const double* const uv = u1.data();
            unsigned int* const seen = hit.data();
            const unsigned int stamp = hit_stamp;
            std::size_t hits = 0;
            Entry* const e = row.data();
            const std::size_t len = row.size();
            auto one = [&](Entry& x) {
                const unsigned int q = mk[x.col];
                if (q == 0) return;
                x.val -= l * uv[q];
                seen[q] = stamp;
                ++hits;
            };
            if (8 * (len - live[c.row]) > live[c.row]) {
                // Enough gaps: the walk closes them up on the way.
                std::size_t w = 0;
                for (std::size_t k = 0; k < len; ++k) {
                    Entry x = e[k];
                    if (x.col == kGap) continue;
                    one(x);
                    place[x.slot - base] = static_cast<unsigned int>(w);
                    e[w++] = x;
                }
                row.resize(w);
            } else {
                // Four entries a round: the body is a handful of
                // instructions, and the loop's own count and test weigh on
                // it. A gap's column is never marked.
                std::size_t k = 0;
                for (; k + 4 <= len; k += 4) {
                    one(e[k]);
                    one(e[k + 1]);
                    one(e[k + 2]);
                    one(e[k + 3]);
                }
                for (; k < len; ++k) one(e[k]);
            }
            if (hits + 1 == count_u) continue;
            for (std::size_t t = 0; t < count_u; ++t) {
                const unsigned int c2 = ucol[t];
                if (c2 == ci || hit[t + 1] == hit_stamp) continue;
                if (A.used >= A.slots) {
                    A.dumpall(0);
                    detail::contract_exit();
                }
                const unsigned int slot = A.used++;
                cols[c2].push_back({c.row, slot});
                place.push_back(static_cast<unsigned int>(row.size()));
                row.push_back({c2, slot, pool[slot].val - l * u[t]});
                ++live[c.row];
                lists.push_back(kNone);
                ++count[c2];
            }
        }
        if (last == chead[ci]) chead[ci]->colnext = 0;
        chead[ci]->row = below_count;
        std::vector<Below>().swap(cols[ci]);
        // The pivot row's columns lost an entry and may have gained fill:
        // the tree is read next at the following step's choice.
        for (std::size_t t = 0; t < count_u; ++t) {
            mark[ucol[t]] = 0;
            sparsest.refresh(cpos[ucol[t]], count[ucol[t]]);
        }
    }

    // The active part, positions i on, as its lists stand now.
    for (unsigned int k = i; k <= m; ++k) {
        const unsigned int r = rid_at[k];
        const auto& row = rows[r];
        unsigned int next = 0;
        for (const Entry& e : row) {
            if (e.col == kGap) continue;
            element& f = pool[e.slot];
            f.row = k;
            f.col = cpos[e.col];
            f.val = e.val;
            f.rownext = next;
            next = e.slot;
            lists[e.slot - base] = kInBoth;
        }
        rhead[r]->col = live[r];
        rhead[r]->rownext = next;
    }
    for (unsigned int k = i; k <= n; ++k) {
        const unsigned int c = cid_at[k];
        const auto& col = cols[c];
        // col_unlink (i, i): the first entry of column i's list in row i
        // leaves the column and takes its label.
        std::size_t diagonal = col.size();
        if (k == i)
            for (std::size_t q = col.size(); q-- > 0;)
                if (rpos[col[q].row] == i) {
                    diagonal = q;
                    break;
                }
        unsigned int next = 0, listed = 0;
        for (std::size_t q = 0; q < col.size(); ++q) {
            const Below& e = col[q];
            if (rpos[e.row] < i) continue;
            element& f = pool[e.slot];
            if (q == diagonal) {
                f.col = chead[c]->col;
                f.colnext = 0;
                lists[e.slot - base] = kInRow;
                continue;
            }
            f.colnext = next;
            next = e.slot;
            ++listed;
        }
        chead[c]->row = listed;
        chead[c]->colnext = next;
    }
    for (unsigned int k = 1; k <= m; ++k) A.rowhead[k - 1] = rhead[rid_at[k]];
    for (unsigned int k = 1; k <= n; ++k) A.colhead[k - 1] = chead[cid_at[k]];

    // Labels to positions, then reset (P) as one pass over the slots.
    for (unsigned int k = 0; k < m; ++k) P.rowperm[A.rowhead[k]->row - 1] = k + 1;
    for (unsigned int k = 0; k < n; ++k) P.colperm[A.colhead[k]->col - 1] = k + 1;
    for (std::size_t q = 0; q < lists.size(); ++q) {
        const unsigned char in = lists[q];
        if (in == kNone) continue;
        element& f = pool[base + q];
        if (in & kInRow) f.col = P.colperm[f.col - 1];
        if (in & kInCol) f.row = P.rowperm[f.row - 1];
    }
    return i;
}

// The same elimination on the lists themselves, for lists that disagree
// (an entry in one list only, or listed under another line) or counts that
// are not their lists' lengths: the walks of the algorithm as written, with
// the target row gathered once into a position map per update. Returns the
// step at which the loop ended.
unsigned int eliminate_on_lists(CSparse& A) {
    const unsigned int m = A.m, n = A.n;
    element* const elements = A.elements;
    // Work arrays for the pivot row. A row holds at most one entry per
    // column plus the duplicates stash made before the call (fill-in never
    // duplicates), so n plus the longest row bounds every pivot row.
    unsigned int longest = 0;
    for (unsigned int k = 0; k < m; ++k)
        if (A.rowhead[k]->col > longest) longest = A.rowhead[k]->col;
    const std::size_t room = std::size_t(n) + longest;
    std::unique_ptr<double[]> u(detail::must_new_array<double>(room));
    std::unique_ptr<unsigned int[]> ucol(detail::must_new_array<unsigned int>(room));
    std::unique_ptr<unsigned int[]> slot_of(detail::must_new_array<unsigned int>(n + 1));
    for (unsigned int c = 0; c <= n; ++c) slot_of[c] = 0;
    SparsestColumn sparsest(n, [&](unsigned int j) { return A.colhead[j - 1]->row; });
    auto refresh = [&](unsigned int j) { sparsest.refresh(j, A.colhead[j - 1]->row); };
    // Row r's first entry in column c, as operator() finds it, while row r
    // is updated: valid where stamp_of[c] is the update's stamp, so the map
    // needs no clearing between rows.
    std::vector<unsigned int> stamp_of(std::size_t(n) + 1, 0);
    unsigned int stamp = 0;

    unsigned int i = 1;
    for (; i < m; ++i) {
        // Pivot (i), with the column from the tree.
        const unsigned int col = sparsest.in_range(i);
        if (col == 0) break;
        if (col != i) {
            A.swapcols(i, col);
            refresh(i);
            refresh(col);
        }
        if (choose_row(A, i) == 0.0) break;

        double b = 0.0;
        std::size_t count = 0;
        for (unsigned int s = A.rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext) {
            const element& e = elements[s];
            if (e.col < i) continue;
            if (e.col == i) b = e.val;
            u[count] = e.val;
            ucol[count] = e.col;
            ++count;
        }
        for (std::size_t t = 0; t < count; ++t) A.col_unlink(i, ucol[t]);
        if (b == 0.0) break;

        for (unsigned int s = A.colhead[i - 1]->colnext; s != 0; s = elements[s].colnext) {
            element& e = elements[s];
            if (e.row <= i) continue;
            const unsigned int r = e.row;
            const double l = e.val / b;
            e.val = l;
            // row_unlink (r, i) and the gathering of row r in one walk: the
            // first entry in column i leaves (its row becomes the row's
            // label), the first of every other column is mapped.
            if (++stamp == 0) {
                std::fill(stamp_of.begin(), stamp_of.end(), 0u);
                stamp = 1;
            }
            element* const rhead = A.rowhead[r - 1];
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
                    A.stash(r, c);
                    stamp_of[c] = stamp;
                    slot_of[c] = A.used - 1;
                }
                elements[slot_of[c]].val -= l * u[t];
            }
        }
        // The pivot row's columns lost an entry and may have gained fill:
        // the tree is read next at the following step's choice.
        for (std::size_t t = 0; t < count; ++t) refresh(ucol[t]);
    }
    return i;
}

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

    // Labels: which input row / column each line is.
    for (unsigned int k = 0; k < m; ++k) rowhead[k]->row = P.rowperm[k];
    for (unsigned int k = 0; k < n; ++k) colhead[k]->col = P.colperm[k];

    unsigned int i = 0;
    if (lists_agree(*this) && counts_match(*this)) {
        i = gauss_lu_in_arrays(*this, P);
    } else {
        i = eliminate_on_lists(*this);
        // The last diagonal entry (or the stopping step's) leaves its column.
        col_unlink(i, i);
        // Labels to positions: P maps each label to where it now stands,
        // which is what reset needs to renumber the detached entries.
        for (unsigned int k = 0; k < m; ++k) P.rowperm[rowhead[k]->row - 1] = k + 1;
        for (unsigned int k = 0; k < n; ++k) P.colperm[colhead[k]->col - 1] = k + 1;
        reset(P);
    }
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

    // With the map, the column's pattern is kept beside w, so that the steps
    // below visit the places w can be nonzero at instead of all m: rows
    // above i wait in a min-heap, taken in increasing order as the update
    // needs (an update from column j only reaches rows below j), rows from
    // i down are sorted once for the pivot and the L part. Every other
    // place holds 0 and no stored entry, which the full scans would skip.
    std::vector<unsigned int> touched(mapped ? std::size_t(m) + 1 : 0, 0), heap, upper, lower;
    auto touch = [&](unsigned int r, unsigned int i) {
        if (touched[r] == i) return;
        touched[r] = i;
        if (r < i) {
            heap.push_back(r);
            std::push_heap(heap.begin(), heap.end(), std::greater<unsigned int>());
        } else {
            lower.push_back(r);
        }
    };

    for (unsigned int i = 1; i <= n; ++i) {
        upper.clear();
        lower.clear();
        for (unsigned int s = colhead[i - 1]->colnext; s != 0; s = elements[s].colnext) {
            const element& e = elements[s];
            w[e.row - 1] = e.val;
            if (mapped) {
                if (slot_of[e.row] == 0) slot_of[e.row] = s;
                touch(e.row, i);
            }
        }

        // w(j) is final as U(j, i) when column j's update is applied.
        auto apply = [&](unsigned int j) {
            const double a = w[j - 1];
            if (a == 0.0) return;
            for (unsigned int s = colhead[j - 1]->colnext; s != 0; s = elements[s].colnext) {
                const element& e = elements[s];
                if (e.row > j) {
                    w[e.row - 1] -= e.val * a;
                    if (mapped) touch(e.row, i);
                }
            }
        };
        if (mapped) {
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), std::greater<unsigned int>());
                const unsigned int j = heap.back();
                heap.pop_back();
                upper.push_back(j);
                apply(j);
            }
        } else {
            for (unsigned int j = 1; j < i; ++j) upper.push_back(j);
            for (unsigned int j = 1; j < i; ++j) apply(j);
        }

        // A stored entry whose value became 0 is overwritten, not left stale.
        for (const unsigned int j : upper) {
            if (w[j - 1] != 0.0 || stored(j, i) != 0.0) store(j, i) = w[j - 1];
            w[j - 1] = 0.0;
            slot_of[j] = 0;
        }

        if (mapped)
            std::sort(lower.begin(), lower.end());
        else
            for (unsigned int r = i; r <= m; ++r) lower.push_back(r);
        // Strictly larger to move: the upper row keeps the pivot on a tie.
        unsigned int p = i;
        double b = w[i - 1];
        for (const unsigned int r : lower)
            if (r > i && std::fabs(w[r - 1]) > std::fabs(b)) {
                p = r;
                b = w[r - 1];
            }
        if (b == 0.0) return i - 1;
        // After the exchange row p holds what row i held: when that was
        // nothing, p's place is 0 with no stored entry, skipped below.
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

        for (const unsigned int j : lower) {
            if (j <= i) continue;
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
