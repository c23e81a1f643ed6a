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
    CVec* rows;          // m row handles, each owning n doubles; null without rows
    unsigned int m;      // row count
    unsigned int n;      // column count
    unsigned int count;  // m * n after sizing, 0 after zap(); informational only
    std::string name;    // empty for a new matrix
    IAbsProgressEvents_AutoTime* callback;  // not owned; null for a new matrix
    int error_code;                         // 0, or 1023 after a failed allocation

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
    // Copying a matrix into itself changes nothing. src may be a shallow
    // copy of this matrix: its elements are copied before the old rows are
    // released. On allocation failure the matrix is empty with 1023 and
    // still takes the new name.
    CMatrix& CopyFrom(const CMatrix& src);
    // Releases every row's storage and the row array; m = n = count = 0.
    // Name, callback and error code stay. Harmless on a matrix without rows.
    void zap();
    // In-place transpose (through a deep copy); the name is kept. When the
    // copy or the new rows cannot be allocated the matrix ends empty with
    // 1023, as a failed Resize leaves it.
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

    // Writes the matrix text file, replacing the file: one line per row,
    // rows in order; each element is " " + value or " NaN", with a tab
    // between elements and none after the last; the row ends with '\r' and
    // the text-mode line end ("\r\n" here, CR CR LF where text mode turns
    // '\n' into CR LF). A value is written as an ostream with default flags
    // writes a double in the "C" locale: 6 significant digits, %g form
    // (exponent form below 1e-4 and from 1e6, two exponent digits here),
    // trailing zeros dropped, '.' as the decimal point whatever the host's
    // locale. No header: m, n and the name are not stored. A matrix with no
    // rows or no columns gives an empty file.
    // Returns 0, or 1013 when the file cannot be opened or not be written
    // in full. Never reports through the callback.
    int SaveToTextFile(const char* filename);

    // Reads an m x n matrix from a matrix text file. Line k (from 1) fills
    // row k - 1; lines after the m-th are not used, rows the file does not
    // reach stay NaN. Lines end at LF; LF, CR LF and CR CR LF files read
    // alike, and a line may be of any length. Within a line tab and CR
    // separate tokens and the line end ends the last one; a space is not a
    // separator, and NUL bytes are ignored. Every separator ends a token,
    // which is stored even when empty, into columns 0, 1, ... up to n - 1;
    // later tokens are ignored, and columns a line does not reach stay NaN
    // (so "1\t2\r" read with n = 3 gives 1, 2, 0, and "1\t2" gives 1, 2,
    // NaN). A token's value is what strtod reads at its start in the "C"
    // locale (leading white space skipped; 0 when no number is there, the
    // empty token included; two- or three-digit exponents; overflow gives
    // +-inf), except that a token holding "NAN" or "NaN" anywhere is NaN.
    // Spellings outside the format ("inf", lowercase "nan", hexadecimal)
    // read as strtod reads them.
    // status receives:
    //   1011 when the file cannot be opened, or opens but cannot be read
    //        at all (a directory); the matrix is unchanged;
    //   1012 when m or n is 0; the matrix is unchanged;
    //   1023 when the m x n matrix cannot be allocated (Resize leaves it
    //        empty with error code 1023), or needs more memory than is left
    //        (the available memory, the control group's limit, the
    //        address-space and data limits, as far as the system tells them;
    //        checked for matrices of 64 MiB or more before anything is
    //        allocated, with the same result and the same message as a
    //        failed Resize), or a line cannot be held in memory (the rows
    //        read so far stay). An m beyond the file's lines is allowed: the
    //        rows the file has no line for are NaN;
    //   -1   when the callback asks for cancellation; the rows read so far
    //        stay, the rest are NaN;
    //   0    otherwise, also when the file has fewer than m lines.
    // Events on the matrix's callback, when one is set: Message("Loading
    // matrix from file...") first; on 1011 Message("ERROR: File cannot be
    // found or bad file name.") and nothing more; on 1012 nothing more;
    // then Start, and for each line k read (up to and including line m + 1)
    // Progress(k, m) when k is a multiple of 1000, then a cancellation poll;
    // Finish only when status is 0.
    CMatrix& LoadFromTextFile(const char* filename, unsigned int m, unsigned int n, int& status);

    // The printed form: the name + "=\r\n" (or "ans = \r\n" when unnamed),
    // then each row's values separated by single tabs with no leading
    // space, NaN as "NAN", each row ended by "\r\n"; "[]\r\n" instead of the
    // rows for a matrix with no rows or no columns. Values in the same
    // notation as SaveToTextFile. An empty string when the text cannot be
    // allocated (every printed matrix has at least its first line).
    std::string ToString() const;

    // Debugging hook for hosts; produces no output and changes nothing.
    void DebugOutput();

    // ---- Householder reductions (see factor.h) ------------------------------
    // Positions are 1-based; the reflector convention is factor.h's. None of
    // these touches the name or the callback.

    // A <- H A for the reflector of v (length m), then A(i, 1) <- v(i) for
    // i = 2..m: row 1 keeps the reflected values, the cleared part of column
    // 1 holds the tail of v. One product w = v^T A scaled by -2/(v^T v) and
    // one rank-one update. v^T v exactly 0 (an empty or zero v) ends the
    // process with exit(1) before anything else, as does a v whose length is
    // not m, or a matrix with no columns. Returns this matrix.
    CMatrix& row_house(CVec& v);
    // A <- A H for the reflector of v (length n), then A(1, j) <- v(j) for
    // j = 2..n. exit(1) when v^T v is exactly 0, v's length is not n, or the
    // matrix has no rows. Returns this matrix.
    CMatrix& col_house(CVec& v);
    // In-place QR for m >= n: for j = 1..n the reflector of column j of the
    // trailing block A(j..m, j..n) is applied to that block (a view of this
    // matrix's storage). Afterwards R is on and above the diagonal and v(2..)
    // of the j-th reflector below the diagonal of column j (v(1) = 1
    // implied). The last column is reduced too, so for m = n the last
    // diagonal of R is negated by its one-element reflector; R(j, j) =
    // -alpha_j. n > m ends the process with exit(1) before anything changes
    // (the step for column m + 1 would find an empty block). Returns this
    // matrix.
    // Rounding: below 64 columns every element is what the column-by-column
    // loop with row_house gives, bit for bit. From 64 columns on, blocks of
    // 32 columns are reduced that way, and each block's reflectors reach the
    // columns right of it together, as I - Y T Y^T applied with matrix
    // products of the CPU's vector kernels: the first 32 columns keep the
    // loop's bits, later ones may differ in the last bits (also between
    // instruction sets, TESSEL_ISA). Work storage beyond the matrix, about
    // 33 m + 64 n doubles and 2 MB of packing space, that cannot be
    // allocated ends the process with exit(1).
    CMatrix& HouseholderQR();
    // In-place upper bidiagonalization for m >= n: step j applies the left
    // reflector as HouseholderQR does and, for j <= n-2, the right reflector
    // u of row j, columns j+1..n, to the block A(j..m, j+1..n). Afterwards B
    // is on the diagonal and first superdiagonal, the left reflectors below
    // the diagonal as in HouseholderQR, and u(2..) of the j-th right
    // reflector in row j, columns j+2..n (u(1) = 1 implied; it acts on
    // columns j+1..n). One or two columns take left steps only. So A = U B
    // V^T with U = H1..Hn and V = G1..G(n-2). n > m: exit(1) before anything
    // changes. Returns this matrix.
    CMatrix& HouseBidiag();
    // In-place reduction of a symmetric matrix to tridiagonal T = Q^T A Q:
    // for j = 1..n-2, sym_house on A(j..n, j..n) (keep false) and the two
    // rank-one updates that give H B H on the trailing block B = A(j+1..n,
    // j+1..n). T ends in both triangles, every element outside the band is
    // 0, the reflectors are not kept; orders 1 and 2 are left as they are.
    // Symmetry is assumed, not checked. A non-square matrix ends the process
    // with exit(1) before anything changes. Returns this matrix.
    CMatrix& HouseTridiag();


    // ---- Triangular factors (see factor.h) ----------------------------------

    // Rank of a triangular factor by its diagonal, for m >= n: each
    // diagonal element whose magnitude is strictly below tol is set to 0
    // (so later solves give 0 for its unknown); returns n less the number
    // set. A NaN diagonal element is neither set nor discounted, and a NaN
    // tol sets nothing. Nothing else is read or written. m < n ends the
    // process with exit(1) before anything changes.
    unsigned int col_rank(double tol);
};

// A view onto the lower-right block of a matrix, or onto the tail of a
// vector. Writes through the view change the viewed elements. The view owns
// only its own array of row handles; a copied view gets its own array
// (pointing into the same elements), so each destructor releases exactly
// its own. Never pass a view to zap, Resize or CopyFrom. A view's handle
// array that cannot be allocated ends the process with exit(1).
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
// pair agrees: both NaN, or |X(i,j) - Y(i,j)| <= tolerance. Only a
// difference that exceeds the tolerance makes elements unequal, so two
// infinities of the same sign (whose difference is NaN) count as equal.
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
