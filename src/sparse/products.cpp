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

std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

LineCopy copy_rows(const Math::CSparse& A) {
    LineCopy c = make_copy(A.M(), A.NZ());
    unsigned int e = 0;
    for (unsigned int i = 1; i <= A.M(); ++i) {
        c.start[i - 1] = e;
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext) {
            const Math::element& x = A.elements[k];
            if (x.col == 0 || x.col > A.N()) contract_exit();
            c.index[e] = x.col - 1;
            c.val[e] = x.val;
            ++e;
        }
    }
    c.start[A.M()] = e;
    return c;
}

LineCopy copy_cols(const Math::CSparse& A) {
    LineCopy c = make_copy(A.N(), A.NZ());
    unsigned int e = 0;
    for (unsigned int j = 1; j <= A.N(); ++j) {
        c.start[j - 1] = e;
        for (unsigned int k = A.colhead[j - 1]->colnext; k != 0; k = A.elements[k].colnext) {
            const Math::element& x = A.elements[k];
            if (x.row == 0 || x.row > A.M()) contract_exit();
            c.index[e] = x.row - 1;
            c.val[e] = x.val;
            ++e;
        }
    }
    c.start[A.N()] = e;
    return c;
}

bool cols_repeat_rows(const Math::CSparse& A, const LineCopy& rows) {
    if (A.N() != rows.lines) return false;
    for (unsigned int j = 1; j <= A.N(); ++j) {
        unsigned int e = rows.start[j - 1];
        const unsigned int end = rows.start[j];
        for (unsigned int k = A.colhead[j - 1]->colnext; k != 0; k = A.elements[k].colnext) {
            const Math::element& x = A.elements[k];
            // Bits, not ==: a NaN never equals itself, and equal bits are
            // what makes the two sums equal.
            if (e == end || x.row != rows.index[e] + 1 || bits_of(x.val) != bits_of(rows.val[e]))
                return false;
            ++e;
        }
        if (e != end) return false;
    }
    return true;
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
