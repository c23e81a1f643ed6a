// Linked sparse storage.
//
// One array of `slots` records: m row heads, n column heads, then the
// entries in creation order. Each entry sits in a singly linked list of its
// row (through rownext) and of its column (through colnext); a head's own
// rownext / colnext is the first slot of its list, so the head serves as the
// predecessor of the first entry and unlinking needs no special case. Slot
// numbers are 32-bit indices into the array and 0 ends a list, which works
// because slot 0 is always a head. Slots are never given back: an entry that
// leaves its lists keeps its slot, and `used` only grows.
//
// Positions are checked against m and n on entry to every member that takes
// one; nothing else is validated.
#include "tessel/sparse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

void require_row(const CSparse& A, unsigned int i) {
    if (i < 1 || i > A.m) detail::contract_exit();
}

void require_col(const CSparse& A, unsigned int j) {
    if (j < 1 || j > A.n) detail::contract_exit();
}

}  // namespace

CSparse::CSparse()
    : elements(nullptr), m(0), n(0), slots(0), used(0), rowhead(nullptr), colhead(nullptr) {}

CSparse::CSparse(unsigned int m_, unsigned int n_, unsigned int capacity) : CSparse() {
    // A wrapped sum would allocate a pool smaller than the heads alone.
    const std::uint64_t total = std::uint64_t(capacity) + m_ + n_;
    if (total > 0xFFFFFFFFu) return;
    element* pool = detail::try_new_array<element>(static_cast<std::size_t>(total));
    element** rows = detail::try_new_array<element*>(m_);
    element** cols = detail::try_new_array<element*>(n_);
    if (pool == nullptr || rows == nullptr || cols == nullptr) {
        delete[] pool;
        delete[] rows;
        delete[] cols;
        return;
    }
    std::memset(static_cast<void*>(pool), 0, sizeof(element) * static_cast<std::size_t>(total));
    for (unsigned int i = 0; i < m_; ++i) rows[i] = pool + i;
    for (unsigned int j = 0; j < n_; ++j) cols[j] = pool + m_ + j;
    elements = pool;
    rowhead = rows;
    colhead = cols;
    m = m_;
    n = n_;
    slots = static_cast<unsigned int>(total);
    used = m_ + n_;
}

void CSparse::release() {
    delete[] elements;
    delete[] rowhead;
    delete[] colhead;
    elements = nullptr;
    rowhead = colhead = nullptr;
    m = n = slots = used = 0;
}

// Same slots, same head order: the heads point into the copy's own pool at
// the offsets they have in the source, so swapped heads stay swapped.
void CSparse::copy_from(const CSparse& other) {
    if (other.elements == nullptr) return;
    element* pool = detail::try_new_array<element>(other.slots);
    element** rows = detail::try_new_array<element*>(other.m);
    element** cols = detail::try_new_array<element*>(other.n);
    if (pool == nullptr || rows == nullptr || cols == nullptr) {
        delete[] pool;
        delete[] rows;
        delete[] cols;
        return;
    }
    std::memcpy(static_cast<void*>(pool), other.elements,
                sizeof(element) * std::size_t(other.slots));
    for (unsigned int i = 0; i < other.m; ++i) rows[i] = pool + (other.rowhead[i] - other.elements);
    for (unsigned int j = 0; j < other.n; ++j) cols[j] = pool + (other.colhead[j] - other.elements);
    elements = pool;
    rowhead = rows;
    colhead = cols;
    m = other.m;
    n = other.n;
    slots = other.slots;
    used = other.used;
}

CSparse::CSparse(const CSparse& other) : CSparse() { copy_from(other); }

CSparse::CSparse(CSparse&& other) noexcept
    : elements(other.elements), m(other.m), n(other.n), slots(other.slots), used(other.used),
      rowhead(other.rowhead), colhead(other.colhead) {
    other.elements = nullptr;
    other.rowhead = other.colhead = nullptr;
    other.m = other.n = other.slots = other.used = 0;
}

CSparse& CSparse::operator=(const CSparse& other) {
    if (this == &other) return *this;
    release();
    copy_from(other);
    return *this;
}

CSparse& CSparse::operator=(CSparse&& other) noexcept {
    if (this == &other) return *this;
    release();
    elements = other.elements;
    m = other.m;
    n = other.n;
    slots = other.slots;
    used = other.used;
    rowhead = other.rowhead;
    colhead = other.colhead;
    other.elements = nullptr;
    other.rowhead = other.colhead = nullptr;
    other.m = other.n = other.slots = other.used = 0;
    return *this;
}

CSparse::~CSparse() { release(); }

unsigned int& CSparse::rowcount(unsigned int i) {
    require_row(*this, i);
    return rowhead[i - 1]->col;
}

unsigned int& CSparse::colcount(unsigned int j) {
    require_col(*this, j);
    return colhead[j - 1]->row;
}

element& CSparse::nonz(unsigned int k) {
    if (k >= inspect()) detail::contract_exit();
    return elements[m + n + k];
}

// Row list first, then column list, each new entry at the front. The pool
// is checked before anything is linked, so a full pool changes nothing.
double& CSparse::create(unsigned int i, unsigned int j) {
    if (used >= slots) {
        dumpall(0);
        detail::contract_exit();
    }
    const unsigned int s = used;
    element& e = elements[s];
    e.row = i;
    e.col = j;
    element* rh = rowhead[i - 1];
    ++rh->col;
    e.rownext = rh->rownext;
    rh->rownext = s;
    ++used;
    element* ch = colhead[j - 1];
    ++ch->row;
    e.colnext = ch->colnext;
    ch->colnext = s;
    return e.val;
}

double& CSparse::operator()(unsigned int i, unsigned int j) {
    require_row(*this, i);
    require_col(*this, j);
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext)
        if (elements[s].col == j) return elements[s].val;
    return create(i, j);
}

double& CSparse::stash(unsigned int i, unsigned int j) {
    require_row(*this, i);
    require_col(*this, j);
    return create(i, j);
}

double CSparse::getval(unsigned int i, unsigned int j) const {
    require_row(*this, i);
    require_col(*this, j);
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext)
        if (elements[s].col == j) return elements[s].val;
    // An entry taken out of its row list (a multiplier of the pivoting LU)
    // can still be found through its column.
    for (unsigned int s = colhead[j - 1]->colnext; s != 0; s = elements[s].colnext)
        if (elements[s].row == i) return elements[s].val;
    return 0.0;
}

namespace {

// Finds the first entry of the row list headed by `head` whose col is j and
// splices it out; returns it, or null when there is none.
element* splice_from_row(element* pool, element* head, unsigned int j) {
    element* prev = head;
    for (unsigned int s = head->rownext; s != 0; s = pool[s].rownext) {
        element* e = pool + s;
        if (e->col == j) {
            prev->rownext = e->rownext;
            e->rownext = 0;
            --head->col;
            return e;
        }
        prev = e;
    }
    return nullptr;
}

element* splice_from_col(element* pool, element* head, unsigned int i) {
    element* prev = head;
    for (unsigned int s = head->colnext; s != 0; s = pool[s].colnext) {
        element* e = pool + s;
        if (e->row == i) {
            prev->colnext = e->colnext;
            e->colnext = 0;
            --head->row;
            return e;
        }
        prev = e;
    }
    return nullptr;
}

}  // namespace

void CSparse::sum_duplicates() {
    if (used == m + n) return;
    // first[c]: the slot of column c's first entry in the row being folded.
    std::unique_ptr<unsigned int[]> first(detail::must_new_array<unsigned int>(std::size_t(n) + 1));
    for (unsigned int c = 0; c <= n; ++c) first[c] = 0;
    // gone[s]: slot s was folded into another; made at the first fold.
    std::unique_ptr<unsigned char[]> gone;
    for (unsigned int i = 1; i <= m; ++i) {
        element* head = rowhead[i - 1];
        element* prev = head;
        for (unsigned int s = head->rownext; s != 0;) {
            element& e = elements[s];
            const unsigned int next = e.rownext;
            const unsigned int c = e.col;
            if (c >= 1 && c <= n && first[c] != 0) {
                elements[first[c]].val += e.val;
                prev->rownext = next;
                --head->col;
                e.rownext = 0;
                e.col = 0;
                e.val = 0.0;
                if (!gone) {
                    gone.reset(detail::must_new_array<unsigned char>(used));
                    std::memset(gone.get(), 0, used);
                }
                gone[s] = 1;
            } else {
                if (c >= 1 && c <= n) first[c] = s;
                prev = &e;
            }
            s = next;
        }
        for (unsigned int s = head->rownext; s != 0; s = elements[s].rownext) {
            const unsigned int c = elements[s].col;
            if (c >= 1 && c <= n) first[c] = 0;
        }
    }
    if (!gone) return;
    for (unsigned int j = 1; j <= n; ++j) {
        element* head = colhead[j - 1];
        element* prev = head;
        for (unsigned int s = head->colnext; s != 0;) {
            element& e = elements[s];
            const unsigned int next = e.colnext;
            if (gone[s] != 0) {
                prev->colnext = next;
                --head->row;
                e.colnext = 0;
                e.row = 0;
            } else {
                prev = &e;
            }
            s = next;
        }
    }
}

void CSparse::unlink(unsigned int i, unsigned int j) {
    require_row(*this, i);
    require_col(*this, j);
    if (element* e = splice_from_row(elements, rowhead[i - 1], j)) e->col = 0;
    if (element* e = splice_from_col(elements, colhead[j - 1], i)) e->row = 0;
}

void CSparse::row_unlink(unsigned int i, unsigned int j) {
    require_row(*this, i);
    require_col(*this, j);
    element* head = rowhead[i - 1];
    if (element* e = splice_from_row(elements, head, j)) e->row = head->row;
}

void CSparse::col_unlink(unsigned int i, unsigned int j) {
    require_row(*this, i);
    require_col(*this, j);
    element* head = colhead[j - 1];
    if (element* e = splice_from_col(elements, head, i)) e->col = head->col;
}

void CSparse::reset(pivot& P) {
    if (P.m != m || P.n != n) detail::contract_exit();
    // Every index must name an entry of P's arrays; checked in a pass of its
    // own so that a bad index leaves the matrix as it was.
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int s = rowhead[i]->rownext; s != 0; s = elements[s].rownext)
            if (elements[s].col < 1 || elements[s].col > n) detail::contract_exit();
    for (unsigned int j = 0; j < n; ++j)
        for (unsigned int s = colhead[j]->colnext; s != 0; s = elements[s].colnext)
            if (elements[s].row < 1 || elements[s].row > m) detail::contract_exit();

    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int s = rowhead[i]->rownext; s != 0; s = elements[s].rownext)
            elements[s].col = P.colperm[elements[s].col - 1];
    // All n columns: the last one is empty after the pivoting LU, but not
    // for every caller of this member.
    for (unsigned int j = 0; j < n; ++j)
        for (unsigned int s = colhead[j]->colnext; s != 0; s = elements[s].colnext)
            elements[s].row = P.rowperm[elements[s].row - 1];
}

double CSparse::row_maxab(unsigned int i) const {
    require_row(*this, i);
    double best = 0.0;
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext) {
        const double a = std::fabs(elements[s].val);
        if (a > best) best = a;
    }
    return best;
}

void CSparse::row_scale(unsigned int i, double x) {
    require_row(*this, i);
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext)
        elements[s].val *= x;
}

void CSparse::rowneg(unsigned int i) {
    require_row(*this, i);
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext)
        elements[s].val = -elements[s].val;
}

void CSparse::swaprows(unsigned int a, unsigned int b) {
    require_row(*this, a);
    require_row(*this, b);
    if (a == b) return;
    element* t = rowhead[a - 1];
    rowhead[a - 1] = rowhead[b - 1];
    rowhead[b - 1] = t;
    for (unsigned int s = rowhead[b - 1]->rownext; s != 0; s = elements[s].rownext)
        elements[s].row = b;
    for (unsigned int s = rowhead[a - 1]->rownext; s != 0; s = elements[s].rownext)
        elements[s].row = a;
}

void CSparse::swapcols(unsigned int a, unsigned int b) {
    require_col(*this, a);
    require_col(*this, b);
    if (a == b) return;
    element* t = colhead[a - 1];
    colhead[a - 1] = colhead[b - 1];
    colhead[b - 1] = t;
    for (unsigned int s = colhead[b - 1]->colnext; s != 0; s = elements[s].colnext)
        elements[s].col = b;
    for (unsigned int s = colhead[a - 1]->colnext; s != 0; s = elements[s].colnext)
        elements[s].col = a;
}

unsigned int CSparse::rowpop(unsigned int i, unsigned int c) const {
    require_row(*this, i);
    unsigned int count = 0;
    for (unsigned int s = rowhead[i - 1]->rownext; s != 0; s = elements[s].rownext)
        if (elements[s].col >= c) ++count;
    return count;
}

unsigned int CSparse::colpop(unsigned int a, unsigned int j) const {
    require_col(*this, j);
    unsigned int count = 0;
    for (unsigned int s = colhead[j - 1]->colnext; s != 0; s = elements[s].colnext)
        if (elements[s].row >= a) ++count;
    return count;
}

void CSparse::dumprow(unsigned int) const {}
void CSparse::dumpcol(unsigned int) const {}
void CSparse::dumpall(unsigned int) const {}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
