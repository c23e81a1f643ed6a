// Dense matrices of doubles, views onto them, and the matrix text file.
//
// A CMatrix is an array of m CVec rows of n doubles each, with a name, an
// optional progress-events pointer and an error code. Like CVec it is a
// handle: the copy constructor and copy assignment are shallow (the copies
// share one row array), the destructor releases only the name, and the
// owner releases the rows once with zap(), through whichever copy. Resize
// and CopyFrom reallocate; CopyFrom is the deep copy.
//
// operator[] and element() are 0-based, operator() is 1-based; none checks
// bounds. A function that fills an output matrix resizes it itself, so any
// element it does not write is NaN.
//
// An allocation failure in a constructor, Resize or CopyFrom leaves the
// matrix empty (no rows, m = n = 0) with error code 1023 and releases what
// had been allocated; Resize and CopyFrom also send "Memory allocation
// failure." to the matrix's callback. Sizes are computed in 64 bits, so no
// m * n can wrap into a small allocation.
#ifndef TESSEL_MATRIX_H
#define TESSEL_MATRIX_H

#include <string>
#include <utility>
#include <vector>

#include "tessel/export.h"
#include "tessel/progress.h"
#include "tessel/status.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

class TESSEL_API CMatrix {
public:
    CVec* rows;             // m row handles, each owning n doubles; null without rows
    unsigned int m;         // row count
    unsigned int n;         // column count
    unsigned int count;     // m * n after sizing, 0 after zap(); informational only
    std::string name;       // empty for a new matrix
    IAbsProgressEvents_AutoTime* callback;  // not owned; null for a new matrix
    int error_code;         // 0, or 1023 after a failed allocation

    // No rows, m = n = 0.
    CMatrix();
    // m x n zeros.
    CMatrix(unsigned int m, unsigned int n);
    // m x n, element (i, j) = data[i * n + j].
    CMatrix(const double* data, unsigned int m, unsigned int n);
    // As the previous, named `name`.
    CMatrix(const char* name, const double* data, unsigned int m, unsigned int n);
    // One row holding the values of v in order.
    explicit CMatrix(const std::vector<double>& v);
    // Adopts the caller's rows without copying. zap() releases them, so the
    // array must come from `new CVec[m]` and each row's storage from
    // `new double[n]`.
    CMatrix(CVec* rows, unsigned int m, unsigned int n);
    // Shallow: shares the rows, copies counts, name, callback, error code.
    CMatrix(const CMatrix&) = default;
    CMatrix& operator=(const CMatrix&) = default;
    // Releases the name only; rows are released by zap().
    ~CMatrix() = default;

    unsigned int M() const { return m; }
    unsigned int N() const { return n; }
    bool isempty() const { return m == 0 || n == 0; }
    int GetErrorCode() const { return error_code; }
    void SetCallBack(IAbsProgressEvents_AutoTime* cb) { callback = cb; }
    void SetName(const char* s) { name = s != nullptr ? s : ""; }
    void SetName(std::string s) { name = std::move(s); }
    std::string GetName() const { return name; }

    CVec& operator[](unsigned int i) { return rows[i]; }
    const CVec& operator[](unsigned int i) const { return rows[i]; }
    double& element(unsigned int i, unsigned int j) { return rows[i].data[j]; }
    const double& element(unsigned int i, unsigned int j) const { return rows[i].data[j]; }
    double& operator()(unsigned int i, unsigned int j) { return rows[i - 1].data[j - 1]; }
    const double& operator()(unsigned int i, unsigned int j) const {
        return rows[i - 1].data[j - 1];
    }

    // Releases the rows, then allocates m x n elements, all NaN; error code
    // 0. Name and callback stay. Old contents are never kept.
    void Resize(unsigned int m, unsigned int n);
    // Deep copy of src, named src's name + "_COPY"; the callback stays.
    // Copying a matrix into itself changes nothing.
    CMatrix& CopyFrom(const CMatrix& src);
    // Releases every row's storage and the row array; m = n = count = 0.
    // Name, callback and error code stay. Harmless on a matrix without rows.
    void zap();
    // In-place transpose (through a deep copy); the name is kept.
    CMatrix& Transpose();

    // Every element equal to a becomes b; a NaN a matches nothing.
    void ReplaceAtoB(double a, double b);
    // Every NaN element becomes x.
    void ReplaceNAN(double x);
    // (i, j) += u[i] * v[j]; u must have length m and v length n, else exit(1).
    CMatrix& plus_outer(const CVec& u, const CVec& v);
    CMatrix& operator+=(double x);
    CMatrix& operator++();
    // (i, j) += / -= B(i, j) over this matrix's m x n; B must be at least as large.
    CMatrix& operator+=(const CMatrix& B);
    CMatrix& operator-=(const CMatrix& B);
    // isequal(*this, B) with tolerance 0.0001.
    bool operator==(const CMatrix& B) const;
    // Exchanges rows i and j (1-based) by exchanging their handles.
    void swaprows(unsigned int i, unsigned int j);

    // ---- Text forms ----------------------------------------------------

    // Writes one line per row: each element as " " + value (6 significant
    // digits, the stream's default notation) or " NaN", tab-separated, and
    // the row ended by a carriage return and the line end. An empty matrix
    // gives an empty file. Returns 0, or 1013 when the file cannot be opened.
    int SaveToTextFile(const char* filename);

    // Reads an m x n matrix from a tab-separated text file; see textfile
    // rules in the README. status receives 0, 1011 (cannot open), 1012 (m or
    // n is 0), 1023 (allocation failure) or -1 (cancelled via the callback).
    CMatrix& LoadFromTextFile(const char* filename, unsigned int m, unsigned int n,
                              int& status);

    // "name=\r\n" (or "ans = \r\n" when unnamed), then each row's values
    // separated by tabs, NaN as "NAN", each row ended by "\r\n"; "[]\r\n" for
    // an empty matrix.
    std::string ToString() const;

    // Debugging hook for hosts; produces no output and changes nothing.
    void DebugOutput();
};

// A view onto the lower-right block of a matrix, or onto the tail of a
// vector. Writes through the view change the viewed elements. The view owns
// only its own array of row handles; a copied view gets its own array
// (pointing into the same elements), so each destructor releases exactly
// its own. Never pass a view to zap, Resize or CopyFrom.
class TESSEL_API CSubMatrix : public CMatrix {
public:
    // Rows r..M(A) and columns c..N(A) of A, 1-based: (M-r+1) x (N-c+1).
    // Needs 1 <= r <= M(A) and 1 <= c <= N(A).
    CSubMatrix(CMatrix& A, unsigned int r, unsigned int c);
    // Elements k..length of v as one column, 1-based. Needs 1 <= k <= length.
    CSubMatrix(CVec& v, unsigned int k);
    CSubMatrix(const CSubMatrix& other);
    CSubMatrix& operator=(const CSubMatrix& other);
    ~CSubMatrix();

    // Drops the last row and the last column.
    CSubMatrix& operator--();
};

// True when X and Y are one object, or have one shape and every element
// pair agrees: both NaN, or |X(i,j) - Y(i,j)| <= tolerance.
TESSEL_API bool isequal(const CMatrix& X, const CMatrix& Y, double tolerance);
// isequal with tolerance 0.0001.
TESSEL_API bool isequal(const CMatrix& X, const CMatrix& Y);

// A * x, length M(A); N(A) must equal x's length, else exit(1).
TESSEL_API CTempVec operator*(const CMatrix& A, const CVec& x);
// x^T * A, length N(A); M(A) must equal x's length, else exit(1).
TESSEL_API CTempVec operator*(const CVec& x, const CMatrix& A);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_MATRIX_H
