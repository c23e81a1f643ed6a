// Products of a CSparse with a dense vector, for the library's own solvers
// (the Krylov and gradient methods, the sparse interior-point solver).
// Not part of the public interface: hosts multiply through their own code.
//
// Both walk the linked lists, so they see exactly the entries a list walk
// sees: an entry taken out of the list being walked does not count, and two
// entries at one position both count (their values add). An entry whose
// index for the vector is 0 or beyond its length (a detached entry still
// carrying a label of 0) ends the process with exit(1).
//
// A solver that multiplies by one matrix many times copies its lists once
// into a LineCopy and walks that instead: the same terms, added in the same
// order from 0, so every product has the bits of the list walk, without a
// list walk's dependent loads through the pool.
#ifndef TESSEL_SRC_SPARSE_PRODUCTS_H
#define TESSEL_SRC_SPARSE_PRODUCTS_H

#include <memory>

#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// A x, of length A.M(): y(i) = sum of x(c) * value over the entries (i, c)
// of row i's list. exit(1) unless x.N() == A.N(). A matrix with no entries
// (or with M() == 0) gives M() zeros.
CTempVec operator*(CSparse& A, CVec& x);

// y^T A, of length A.N(): z(j) = sum of y(r) * value over the entries (r, j)
// of column j's list. exit(1) unless y.N() == A.M().
CTempVec operator*(CVec& y, CSparse& A);

}  // namespace Math

namespace detail {

// The row lists (or the column lists) of a CSparse as three arrays: line k
// (0-based) holds the entries at [start[k], start[k + 1]) of index and val,
// in list order, with index the entry's 0-based column (or row). Made once,
// read many times; the CSparse is not referred to afterwards.
struct LineCopy {
    unsigned int lines = 0;
    std::unique_ptr<unsigned int[]> start;
    std::unique_ptr<unsigned int[]> index;
    std::unique_ptr<double[]> val;
};

// A's row lists. An entry whose col is 0 or above A.N() ends the process
// with exit(1), as the product would. Storage: (A.M() + 1) + A.NZ()
// unsigned integers and A.NZ() doubles (exit(1) when they cannot be had).
LineCopy copy_rows(const Math::CSparse& A);

// A's column lists; exit(1) for a row of 0 or above A.M(). Storage as
// copy_rows with A.N() lines.
LineCopy copy_cols(const Math::CSparse& A);

// True when, for every j, column j's list holds entry for entry the
// indices and the value bits of line j of rows (a copy of A's row lists):
// then y^T A is A y bit for bit, and one copy serves both products. A
// square A entered once per position, in any row- or column-major order,
// with symmetric values passes.
bool cols_repeat_rows(const Math::CSparse& A, const LineCopy& rows);

// For each line k in order: s = sum over its entries, in order, of
// x[index] * val, started from 0.0; then row(k, s). The entries are taken
// two at a time, which halves the loop's own work and leaves the order of
// the sum as it is. x must have as many
// elements as the lines' indices reach (copy_rows and copy_cols checked
// that).
template <class Row>
inline void for_each_line(const LineCopy& A, const double* x, Row row) {
    const unsigned int* start = A.start.get();
    const unsigned int* index = A.index.get();
    const double* val = A.val.get();
    for (unsigned int k = 0; k < A.lines; ++k) {
        double s = 0.0;
        unsigned int e = start[k];
        const unsigned int end = start[k + 1];
        for (; e + 1 < end; e += 2) {
            s += x[index[e]] * val[e];
            s += x[index[e + 1]] * val[e + 1];
        }
        if (e < end) s += x[index[e]] * val[e];
        row(k, s);
    }
}

// As for_each_line over two copies with the same number of lines at once:
// s = line k of A times x, t = line k of B times y, then row(k, s, t).
// When B is A, each line is read once for both sums.
template <class Row>
inline void for_each_line_pair(const LineCopy& A, const double* x, const LineCopy& B,
                               const double* y, Row row) {
    const unsigned int* start = A.start.get();
    const unsigned int* index = A.index.get();
    const double* val = A.val.get();
    if (&A == &B) {
        for (unsigned int k = 0; k < A.lines; ++k) {
            double s = 0.0, t = 0.0;
            unsigned int e = start[k];
            const unsigned int end = start[k + 1];
            for (; e + 1 < end; e += 2) {
                const unsigned int i0 = index[e], i1 = index[e + 1];
                const double v0 = val[e], v1 = val[e + 1];
                s += x[i0] * v0;
                t += y[i0] * v0;
                s += x[i1] * v1;
                t += y[i1] * v1;
            }
            if (e < end) {
                s += x[index[e]] * val[e];
                t += y[index[e]] * val[e];
            }
            row(k, s, t);
        }
        return;
    }
    const unsigned int* bstart = B.start.get();
    const unsigned int* bindex = B.index.get();
    const double* bval = B.val.get();
    for (unsigned int k = 0; k < A.lines; ++k) {
        double s = 0.0, t = 0.0;
        for (unsigned int e = start[k]; e < start[k + 1]; ++e) s += x[index[e]] * val[e];
        for (unsigned int e = bstart[k]; e < bstart[k + 1]; ++e) t += y[bindex[e]] * bval[e];
        row(k, s, t);
    }
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_SPARSE_PRODUCTS_H
