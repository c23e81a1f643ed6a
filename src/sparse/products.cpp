// A x by row lists and y^T A by column lists, each touching every linked
// entry once. The sums run in list order (newest entry first), which is the
// order every caller inside the library sees; no sorting is done.
//
// An entry detached from the other list carries that line's label as its
// index (0 in a matrix no factorization has labelled), so an index outside
// the vector is possible: it ends the process rather than reading outside
// the caller's storage.
//
// The line copies are filled by the same walks, entry for entry, so a sum
// over a line of a copy meets the terms the walk meets in the same order.
#include "sparse/products.h"

#include <cstdint>
#include <cstring>

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// n zeros for a product's result; storage that cannot be had is a contract
// exit, as in the dense operators.
CVec zero_result(unsigned int n) {
    CVec r(n);
    if (r.GetErrorCode() != 0) detail::contract_exit();
    return r;
}

// An entry index outside the vector: release the partial result, then the
// contract exit.
[[noreturn]] void fail(CVec& partial) {
    partial.zap();
    detail::contract_exit();
}

}  // namespace

CTempVec operator*(CSparse& A, CVec& x) {
    if (A.N() != x.N()) detail::contract_exit();
    CVec y = zero_result(A.M());
    for (unsigned int i = 1; i <= A.M(); ++i) {
        double s = 0.0;
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext) {
            const element& e = A.elements[k];
            if (e.col == 0 || e.col > x.N()) fail(y);
            s += x(e.col) * e.val;
        }
        y(i) = s;
    }
    return CTempVec(y);
}

CTempVec operator*(CVec& y, CSparse& A) {
    if (A.M() != y.N()) detail::contract_exit();
    CVec z = zero_result(A.N());
    for (unsigned int j = 1; j <= A.N(); ++j) {
        double s = 0.0;
        for (unsigned int k = A.colhead[j - 1]->colnext; k != 0; k = A.elements[k].colnext) {
            const element& e = A.elements[k];
            if (e.row == 0 || e.row > y.N()) fail(z);
            s += y(e.row) * e.val;
        }
        z(j) = s;
    }
    return CTempVec(z);
}

}  // namespace Math

namespace detail {

namespace {

using Math::CSparse;
using Math::element;

// The two directions a copy can read. count is what the head record says
// the list holds; the walks below trust it only after checking it.
struct RowLists {
    static unsigned int lines(const CSparse& A) { return A.M(); }
    static unsigned int bound(const CSparse& A) { return A.N(); }
    static unsigned int first(const CSparse& A, unsigned int k) { return A.rowhead[k]->rownext; }
    static unsigned int count(const CSparse& A, unsigned int k) { return A.rowhead[k]->col; }
    static unsigned int next(const element& x) { return x.rownext; }
    static unsigned int index(const element& x) { return x.col; }
};

struct ColLists {
    static unsigned int lines(const CSparse& A) { return A.N(); }
    static unsigned int bound(const CSparse& A) { return A.M(); }
    static unsigned int first(const CSparse& A, unsigned int k) { return A.colhead[k]->colnext; }
    static unsigned int count(const CSparse& A, unsigned int k) { return A.colhead[k]->row; }
    static unsigned int next(const element& x) { return x.colnext; }
    static unsigned int index(const element& x) { return x.row; }
};

// Lists walked side by side. One list is a chain of dependent loads, each
// waiting for the slot number the one before brings, and a pool larger
// than the caches makes each of them a miss; walking several lists in turn
// lets their misses overlap. Eight covers the misses a core keeps in
// flight.
constexpr unsigned int kLanes = 8;

// Walks lines 0..lines-1 in groups of kLanes, every list in its own order:
// begin(g, k) when line k takes lane g, entry(g, k, x) for each of its
// entries, end(g, k) after its last. entry or end returning false stops
// the walk, which then returns false.
template <class Lists, class Begin, class Entry, class End>
bool walk_lanes(const CSparse& A, Begin begin, Entry entry, End end) {
    const unsigned int lines = Lists::lines(A);
    for (unsigned int k0 = 0; k0 < lines; k0 += kLanes) {
        const unsigned int m = lines - k0 < kLanes ? lines - k0 : kLanes;
        unsigned int slot[kLanes];
        unsigned int open = 0;
        for (unsigned int g = 0; g < m; ++g) {
            begin(g, k0 + g);
            slot[g] = Lists::first(A, k0 + g);
            if (slot[g] != 0)
                ++open;
            else if (!end(g, k0 + g))
                return false;
        }
        while (open != 0)
            for (unsigned int g = 0; g < m; ++g) {
                if (slot[g] == 0) continue;
                const element& x = A.elements[slot[g]];
                if (!entry(g, k0 + g, x)) return false;
                slot[g] = Lists::next(x);
                if (slot[g] == 0) {
                    --open;
                    if (!end(g, k0 + g)) return false;
                }
            }
    }
    return true;
}

// Room for every entry the lists can hold: they link only slots handed
// out, so NZ() bounds them.
LineCopy make_copy(unsigned int lines, unsigned int room) {
    LineCopy c;
    c.lines = lines;
    c.start.reset(must_new_array<unsigned int>(static_cast<std::size_t>(lines) + 1));
    c.index.reset(must_new_array<unsigned int>(room + 1u));
    c.val.reset(must_new_array<double>(room + 1u));
    return c;
}

template <class Lists>
unsigned int checked_index(const CSparse& A, const element& x) {
    const unsigned int i = Lists::index(x);
    if (i == 0 || i > Lists::bound(A)) contract_exit();
    return i - 1;
}

// The copy with each line placed from the head's count, the lists walked
// side by side. False, with the copy unfinished, when a count is not the
// length of its list (the counts are public fields).
template <class Lists>
bool copy_by_counts(const CSparse& A, LineCopy& c) {
    const unsigned int lines = Lists::lines(A);
    unsigned long long total = 0;
    for (unsigned int k = 0; k < lines; ++k) {
        c.start[k] = static_cast<unsigned int>(total);
        total += Lists::count(A, k);
        if (total > A.NZ()) return false;
    }
    c.start[lines] = static_cast<unsigned int>(total);
    unsigned int at[kLanes];
    return walk_lanes<Lists>(
        A, [&](unsigned int g, unsigned int k) { at[g] = c.start[k]; },
        [&](unsigned int g, unsigned int k, const element& x) {
            const unsigned int i = checked_index<Lists>(A, x);
            if (at[g] == c.start[k + 1]) return false;
            c.index[at[g]] = i;
            c.val[at[g]] = x.val;
            ++at[g];
            return true;
        },
        [&](unsigned int g, unsigned int k) { return at[g] == c.start[k + 1]; });
}

// The copy by one list after another, whatever the counts say.
template <class Lists>
void copy_in_turn(const CSparse& A, LineCopy& c) {
    const unsigned int lines = Lists::lines(A);
    unsigned int e = 0;
    for (unsigned int k = 0; k < lines; ++k) {
        c.start[k] = e;
        for (unsigned int s = Lists::first(A, k); s != 0; s = Lists::next(A.elements[s])) {
            const element& x = A.elements[s];
            c.index[e] = checked_index<Lists>(A, x);
            c.val[e] = x.val;
            ++e;
        }
    }
    c.start[lines] = e;
}

template <class Lists>
LineCopy copy_lists(const CSparse& A) {
    LineCopy c = make_copy(Lists::lines(A), A.NZ());
    if (!copy_by_counts<Lists>(A, c)) copy_in_turn<Lists>(A, c);
    return c;
}

std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

LineCopy copy_rows(const CSparse& A) { return copy_lists<RowLists>(A); }

LineCopy copy_cols(const CSparse& A) { return copy_lists<ColLists>(A); }

bool cols_repeat_rows(const CSparse& A, const LineCopy& rows) {
    if (A.N() != rows.lines) return false;
    unsigned int at[kLanes];
    return walk_lanes<ColLists>(
        A, [&](unsigned int g, unsigned int j) { at[g] = rows.start[j]; },
        [&](unsigned int g, unsigned int j, const element& x) {
            const unsigned int e = at[g];
            // Bits, not ==: a NaN never equals itself, and equal bits are
            // what makes the two sums equal.
            if (e == rows.start[j + 1] || x.row != rows.index[e] + 1 ||
                bits_of(x.val) != bits_of(rows.val[e]))
                return false;
            ++at[g];
            return true;
        },
        [&](unsigned int g, unsigned int j) { return at[g] == rows.start[j + 1]; });
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
