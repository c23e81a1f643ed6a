// Fill, element-wise exponential, replication, selection, products,
// concatenation and transpose of dense matrices.
//
// Every function that fills a target resizes it first (all NaN), so an
// element it does not write stays NaN, and stops without writing when that
// resize fails (the target is then empty with error code 1023). Sources that
// share the target's storage are read through a deep copy taken before the
// resize (see working_copy.h). The fill functions and exp(X) keep X's shape
// and do no checks.
#include <cmath>
#include <cstddef>
#include <limits>
#include <list>
#include <memory>
#include <string>

#include "dense/working_copy.h"
#include "frame/contract.h"
#include "tessel/toolbox.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::fail_out_of_memory;
using detail::resize_target;
using detail::try_new_array;
using detail::WorkingSource;

namespace {

// The library's own pseudo-random generator behind select_random_rows: the
// linear congruential step of the runtime the library was first built on,
// x <- x * 214013 + 2531011 (mod 2^32), draw = bits 16..30 of x (0..32767).
// Keeping it here rather than using std::rand makes a seed pick the same
// rows on every platform. Process-wide, as that runtime's generator was.
unsigned int random_state = 1u;

void seed_random(int seed) { random_state = static_cast<unsigned int>(seed); }

int draw_random() {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

constexpr double kRandomMax = 32767.0;

// count rows, each a copy of the n doubles at p, into Y. p may point
// into Y's own storage, which the resize releases: the row is copied
// first. On allocation failure Y is left empty with 1023.
void fill_rows_with(const double* p, unsigned int n, unsigned int count, CMatrix& Y) {
    std::unique_ptr<double[]> row;
    if (n != 0) {
        row.reset(try_new_array<double>(n));
        if (!row) {
            fail_out_of_memory(Y);
            return;
        }
        for (unsigned int j = 0; j < n; ++j) row[j] = p[j];
    }
    if (!resize_target(Y, count, n)) return;
    for (unsigned int i = 0; i < Y.m; ++i)
        for (unsigned int j = 0; j < Y.n; ++j) Y.rows[i].data[j] = row[j];
}

// a + b, or false when the sum does not fit in an unsigned int: the target
// could never be sized for it, which is reported as an allocation failure.
bool add_counts(unsigned int a, unsigned int b, unsigned int& out) {
    if (b > std::numeric_limits<unsigned int>::max() - a) return false;
    out = a + b;
    return true;
}

}  // namespace

// ---- Fill -------------------------------------------------------------

void AssignAllValue(double value, CMatrix& X) {
    for (unsigned int i = 0; i < X.m; ++i)
        for (unsigned int j = 0; j < X.n; ++j) X.rows[i].data[j] = value;
}

void zeros(CMatrix& X) { AssignAllValue(0.0, X); }

void ones(CMatrix& X) { AssignAllValue(1.0, X); }

void eye(CMatrix& X) {
    AssignAllValue(0.0, X);
    const unsigned int d = X.m < X.n ? X.m : X.n;
    for (unsigned int i = 0; i < d; ++i) X.rows[i].data[i] = 1.0;
    X.SetName(X.GetName() + "_I");
}

// ---- Element-wise exponential -----------------------------------------

void exp(CMatrix& X, CMatrix& Y) {
    // When the shapes agree Y is written in place without a resize, which is
    // also what makes X and Y as one matrix (or shallow copies) safe.
    const std::string name = X.GetName() + "_exp";
    if (Y.m != X.m || Y.n != X.n) {
        if (!resize_target(Y, X.m, X.n)) return;
    }
    for (unsigned int i = 0; i < X.m; ++i) {
        for (unsigned int j = 0; j < X.n; ++j) {
            const double x = X.rows[i].data[j];
            Y.rows[i].data[j] = isnan(x) ? NAN : std::exp(x);
        }
    }
    Y.SetName(name);
}

void exp(CMatrix& X) {
    for (unsigned int i = 0; i < X.m; ++i) {
        for (unsigned int j = 0; j < X.n; ++j) {
            double& x = X.rows[i].data[j];
            if (!isnan(x)) x = std::exp(x);
        }
    }
    X.SetName(X.GetName() + "_exp");
}

// ---- Replication -------------------------------------------------------

void repmat(CVec& v, unsigned int count, CMatrix& Y) {
    // v may be a row of Y.
    fill_rows_with(v.data, v.length, count, Y);
}

void repmat(CMatrix X, unsigned int count, CMatrix& Y) {
    if (X.m == 0) {
        // No row to copy: the result is count rows of NaN.
        resize_target(Y, count, X.n);
        return;
    }
    // X is a shallow copy and may share its rows with Y.
    fill_rows_with(X.rows[0].data, X.n, count, Y);
}

// ---- Selection ---------------------------------------------------------

int select_row(CMatrix& X, unsigned int r, CMatrix& Y) {
    if (&X == &Y) return kSameMatrix;
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    // The target is sized before the index is checked, so a bad index
    // leaves a row of NaN of the expected shape.
    if (!resize_target(Y, 1, S.n)) return kOutOfMemory;
    if (r >= S.m) return kInvalidRow;
    for (unsigned int j = 0; j < S.n; ++j) Y.rows[0].data[j] = S.rows[r].data[j];
    return kNormal;
}

int select_column(CMatrix& X, unsigned int c, CMatrix& Y) {
    if (&X == &Y) return kSameMatrix;
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    if (!resize_target(Y, S.m, 1)) return kOutOfMemory;
    if (c >= S.n) return kInvalidColumn;
    for (unsigned int i = 0; i < S.m; ++i) Y.rows[i].data[0] = S.rows[i].data[c];
    return kNormal;
}

int select_random_rows(CMatrix& X, CMatrix& Y, double fraction, int seed) {
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    const double m = static_cast<double>(static_cast<int>(S.m));
    const double want = m * fraction;
    // A negative, NaN or unrepresentable count draws nothing or saturates
    // instead of converting out of range.
    unsigned int k = 0;
    if (want >= static_cast<double>(std::numeric_limits<unsigned int>::max()))
        k = std::numeric_limits<unsigned int>::max();
    else if (want > 0.0)
        k = static_cast<unsigned int>(want);
    if (!resize_target(Y, k, S.n)) return kOutOfMemory;
    seed_random(seed);
    for (unsigned int i = 0; i < k; ++i) {
        const int r = draw_random();
        unsigned int d = static_cast<unsigned int>(static_cast<double>(r) * m / kRandomMax);
        // The largest draw scales to m, one past the last row.
        if (d >= S.m) d = S.m - 1;
        for (unsigned int j = 0; j < S.n; ++j) Y.rows[i].data[j] = S.rows[d].data[j];
    }
    return kNormal;
}

int select_columns(CMatrix& X, std::list<int>& list, CMatrix& Y) {
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    if (!resize_target(Y, S.m, static_cast<unsigned int>(list.size()))) return kOutOfMemory;
    unsigned int k = 0;
    for (const int c : list) {
        // An index outside the matrix leaves its column NaN.
        if (c >= 0 && static_cast<unsigned int>(c) < S.n) {
            for (unsigned int i = 0; i < S.m; ++i) Y.rows[i].data[k] = S.rows[i].data[c];
        }
        ++k;
    }
    return kNormal;
}

int submatrix(CMatrix& X, unsigned int r1, unsigned int r2, unsigned int c1, unsigned int c2,
              CMatrix& Y) {
    if (r2 >= X.m || c2 >= X.n || r1 > r2 || c1 > c2) return kSubmatrixIndex;
    const bool same = &X == &Y;
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    if (!resize_target(Y, r2 - r1 + 1, c2 - c1 + 1)) return kOutOfMemory;
    for (unsigned int i = r1; i <= r2; ++i)
        for (unsigned int j = c1; j <= c2; ++j) Y.rows[i - r1].data[j - c1] = S.rows[i].data[j];
    // 1009 only says that source and target were one matrix; it holds the
    // block all the same.
    return same ? kSubmatrixSame : kNormal;
}

// ---- Products, concatenation, transpose --------------------------------

int cross_product(CMatrix& X, CMatrix& Y, CMatrix& Z) {
    if (X.n != Y.m) return kCrossProductSize;
    const WorkingSource xs(X, Z);
    const WorkingSource ys(Y, Z);
    if (!xs.ok() || !ys.ok()) return fail_out_of_memory(Z);
    const CMatrix& A = xs.get();
    const CMatrix& B = ys.get();
    if (!resize_target(Z, A.m, B.n)) return kOutOfMemory;
    for (unsigned int i = 0; i < A.m; ++i) {
        for (unsigned int j = 0; j < B.n; ++j) {
            double s = 0.0;
            for (unsigned int k = 0; k < A.n; ++k) {
                const double a = A.rows[i].data[k];
                const double b = B.rows[k].data[j];
                // A missing factor makes the whole element missing; the
                // remaining terms are not looked at.
                if (isnan(a) || isnan(b)) {
                    s = NAN;
                    break;
                }
                s += a * b;
            }
            Z.rows[i].data[j] = s;
        }
    }
    return kNormal;
}

int m_concat(CMatrix& X, CMatrix& Y, CMatrix& Z) {
    if (X.n != Y.n) return kMConcatSize;
    const WorkingSource xs(X, Z);
    const WorkingSource ys(Y, Z);
    if (!xs.ok() || !ys.ok()) return fail_out_of_memory(Z);
    const CMatrix& A = xs.get();
    const CMatrix& B = ys.get();
    unsigned int m = 0;
    if (!add_counts(A.m, B.m, m)) return fail_out_of_memory(Z);
    if (!resize_target(Z, m, A.n)) return kOutOfMemory;
    for (unsigned int i = 0; i < A.m; ++i)
        for (unsigned int j = 0; j < A.n; ++j) Z.rows[i].data[j] = A.rows[i].data[j];
    for (unsigned int i = 0; i < B.m; ++i)
        for (unsigned int j = 0; j < B.n; ++j) Z.rows[A.m + i].data[j] = B.rows[i].data[j];
    return kNormal;
}

int n_concat(CMatrix& X, CMatrix& Y, CMatrix& Z) {
    if (X.m != Y.m) return kNConcatSize;
    const WorkingSource xs(X, Z);
    const WorkingSource ys(Y, Z);
    if (!xs.ok() || !ys.ok()) return fail_out_of_memory(Z);
    const CMatrix& A = xs.get();
    const CMatrix& B = ys.get();
    unsigned int n = 0;
    if (!add_counts(A.n, B.n, n)) return fail_out_of_memory(Z);
    if (!resize_target(Z, A.m, n)) return kOutOfMemory;
    for (unsigned int i = 0; i < A.m; ++i) {
        for (unsigned int j = 0; j < A.n; ++j) Z.rows[i].data[j] = A.rows[i].data[j];
        for (unsigned int j = 0; j < B.n; ++j) Z.rows[i].data[A.n + j] = B.rows[i].data[j];
    }
    return kNormal;
}

void transpose(CMatrix& X, CMatrix& Y) {
    const std::string name = X.GetName() + "_TRANSPOSE";
    const WorkingSource src(X, Y);
    if (!src.ok()) {
        fail_out_of_memory(Y);
        return;
    }
    const CMatrix& S = src.get();
    if (!resize_target(Y, S.n, S.m)) return;
    for (unsigned int i = 0; i < S.n; ++i)
        for (unsigned int j = 0; j < S.m; ++j) Y.rows[i].data[j] = S.rows[j].data[i];
    Y.SetName(name);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
