// Triangular solves with sparse factors, in place on a CVec.
//
// They read the factor convention of sparse.h: L from the column lists
// (entries below the diagonal, unit diagonal implied), U from the row lists
// (entries right of the diagonal) and its diagonal as the sum of the row's
// diagonal entries, or through getval, which also finds a diagonal entry
// that has left its row list. Lsolve and
// TUsolve run by columns / rows of the driving element and skip the whole
// update when it is exactly 0; each stored entry is read once, U's
// diagonal on the same walk as the rest of its row.
//
// The factor must be square: each solve checks the vector against one
// dimension and indexes by the other. A zero or missing diagonal ends
// Usolve and TUsolve with exit(1); the elements solved by then stay
// written.
//
// A list is a chain of dependent loads through the pool, and a factor
// larger than the caches makes each of them a miss. The lists never depend
// on the vector, so the next few lines' lists are read side by side into
// small buffers (their misses overlap), and the arithmetic then runs over
// the buffers line by line, in the order and with the products of a walk
// of one list after another: every element gets its updates in the same
// order, and the result has the same bits.
#include <cstddef>
#include <memory>

#include "frame/contract.h"
#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

// The two kinds of list a solve reads; index is the entry's position
// across the line (the row in a column list, the column in a row list).
struct RowLists {
    static unsigned int first(const CSparse& A, unsigned int k) {
        return A.rowhead[k - 1]->rownext;
    }
    static unsigned int next(const element& x) { return x.rownext; }
    static unsigned int index(const element& x) { return x.col; }
};

struct ColLists {
    static unsigned int first(const CSparse& A, unsigned int k) {
        return A.colhead[k - 1]->colnext;
    }
    static unsigned int next(const element& x) { return x.colnext; }
    static unsigned int index(const element& x) { return x.row; }
};

// Lines read side by side: enough to keep busy the misses a core can have
// in flight (8 and 32 measured no faster on a 28 MB factor), few enough
// that their buffers stay in the first-level cache.
constexpr unsigned int kLanes = 16;

struct Item {
    unsigned int index;
    double val;
};

// One line's entries: in place up to kInline of them, so that short lines
// (a small factor's, or a sparse one's) cost no allocation; beyond that on
// the heap, grown by doubling.
class LineBuffer {
public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    void clear() { size_ = 0; }
    void push(unsigned int index, double val) {
        if (size_ == capacity_) grow();
        items_[size_++] = {index, val};
    }
    const Item* begin() const { return items_; }
    const Item* end() const { return items_ + size_; }

private:
    static constexpr std::size_t kInline = 16;
    void grow() {
        const std::size_t capacity = 2 * capacity_;
        Item* items = detail::must_new_array<Item>(capacity);
        for (std::size_t k = 0; k < size_; ++k) items[k] = items_[k];
        heap_.reset(items);
        items_ = items;
        capacity_ = capacity;
    }
    Item inline_[kInline];
    std::unique_ptr<Item[]> heap_;
    Item* items_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

// The entries of up to kLanes lines, each in its list's order. Only the
// entries a solve uses are kept: those with index beyond the line's own
// position; the entries at the position itself (U's diagonal) are summed in
// list order, as a walk for the diagonal would sum them.
struct Lines {
    unsigned int count = 0;
    unsigned int line[kLanes];
    LineBuffer beyond[kLanes];
    double diagonal[kLanes];
    bool found[kLanes];

    // Reads lines first, first + step, ... (count of them, step +1 or -1).
    template <class Lists>
    void read(const CSparse& A, unsigned int first, int step, unsigned int lines) {
        count = lines;
        unsigned int slot[kLanes];
        unsigned int open = 0;
        for (unsigned int g = 0; g < count; ++g) {
            line[g] = first + static_cast<unsigned int>(step * static_cast<int>(g));
            beyond[g].clear();
            diagonal[g] = 0.0;
            found[g] = false;
            slot[g] = Lists::first(A, line[g]);
            if (slot[g] != 0) ++open;
        }
        while (open != 0)
            for (unsigned int g = 0; g < count; ++g) {
                if (slot[g] == 0) continue;
                const element& x = A.elements[slot[g]];
                slot[g] = Lists::next(x);
                if (slot[g] == 0) --open;
                const unsigned int i = Lists::index(x);
                if (i > line[g])
                    beyond[g].push(i, x.val);
                else if (i == line[g]) {
                    diagonal[g] += x.val;
                    found[g] = true;
                }
            }
    }

    // U(k, k) for lane g: the sum of row k's diagonal entries, or getval's
    // look through the column list for one that has left its row.
    double diagonal_of(const CSparse& U, unsigned int g) const {
        return found[g] ? diagonal[g] : U.getval(line[g], line[g]);
    }
};

// Lines 1..last ascending, or last..1 descending, in groups of kLanes;
// each group is read, then handed to apply.
template <class Lists, class Apply>
void by_groups(const CSparse& A, unsigned int last, bool ascending, Apply apply) {
    Lines lines;
    for (unsigned int done = 0; done < last; done += kLanes) {
        const unsigned int count = last - done < kLanes ? last - done : kLanes;
        if (ascending)
            lines.read<Lists>(A, done + 1, 1, count);
        else
            lines.read<Lists>(A, last - done, -1, count);
        apply(lines);
    }
}

}  // namespace

CVec& CVec::Lsolve(CSparse& L) {
    if (L.M() != L.N() || length != L.N()) detail::contract_exit();
    if (length < 2) return *this;
    by_groups<ColLists>(L, length - 1, true, [this](const Lines& lines) {
        for (unsigned int g = 0; g < lines.count; ++g) {
            const double x = (*this)(lines.line[g]);
            if (x == 0.0) continue;
            for (const Item& e : lines.beyond[g]) (*this)(e.index) -= e.val * x;
        }
    });
    return *this;
}

CVec& CVec::TLsolve(CSparse& L) {
    if (L.M() != L.N() || length != L.M()) detail::contract_exit();
    if (length < 2) return *this;
    by_groups<ColLists>(L, length - 1, false, [this](const Lines& lines) {
        for (unsigned int g = 0; g < lines.count; ++g) {
            const unsigned int a = lines.line[g];
            double x = (*this)(a);
            for (const Item& e : lines.beyond[g]) x -= e.val * (*this)(e.index);
            (*this)(a) = x;
        }
    });
    return *this;
}

CVec& CVec::Usolve(CSparse& U) {
    if (U.M() != U.N() || length != U.N()) detail::contract_exit();
    by_groups<RowLists>(U, length, false, [this, &U](const Lines& lines) {
        for (unsigned int g = 0; g < lines.count; ++g) {
            const double d = lines.diagonal_of(U, g);
            if (d == 0.0) detail::contract_exit();
            const unsigned int k = lines.line[g];
            double x = (*this)(k);
            for (const Item& e : lines.beyond[g]) x -= e.val * (*this)(e.index);
            (*this)(k) = x / d;
        }
    });
    return *this;
}

CVec& CVec::TUsolve(CSparse& U) {
    if (U.M() != U.N() || length != U.M()) detail::contract_exit();
    by_groups<RowLists>(U, length, true, [this, &U](const Lines& lines) {
        for (unsigned int g = 0; g < lines.count; ++g) {
            const double d = lines.diagonal_of(U, g);
            if (d == 0.0) detail::contract_exit();
            const unsigned int i = lines.line[g];
            const double x = (*this)(i) / d;
            (*this)(i) = x;
            if (i == length || x == 0.0) continue;
            for (const Item& e : lines.beyond[g]) (*this)(e.index) -= e.val * x;
        }
    });
    return *this;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
