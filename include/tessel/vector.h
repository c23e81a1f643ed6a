// Dense vectors of doubles.
//
// CVec is a light handle: a storage pointer, a length and an error code.
// Copying a CVec (copy construction, passing by value) copies the handle,
// and both copies share one storage; nothing releases it but zap(), called
// once by its owner. CTempVec is the one owning vector: the vector operators
// return their results in it, and it releases its storage when destroyed.
// To keep an operator's result, either initialize a CVec from it
// (`CVec c = a + b;` takes the temporary's storage over, and c's owner
// zaps it as with any vector) or assign it to an existing CVec (operator=
// copies the elements, allocating when the target has no storage).
//
// operator[] is 0-based, operator() is 1-based; neither checks bounds.
// Size mismatches in sum, dif, byc, Dsolve, init, the free + and - and the
// matrix-vector products end the process with exit(1), as does a failed
// allocation outside the sizing constructors.
#ifndef TESSEL_VECTOR_H
#define TESSEL_VECTOR_H

#include "tessel/export.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

class CMatrix;
class CSparse;
class CTempVec;

class TESSEL_API CVec {
public:
    double* data;         // first element, or null without storage
    unsigned int length;  // element count; zap() leaves it as it was
    int error_code;       // 0, or 1023 after a failed sizing constructor

    // No storage, length 0.
    CVec();
    // n zeros. On allocation failure: no storage, length 0, error code 1023.
    explicit CVec(unsigned int n);
    // Adopts p as storage without copying; the buffer stays the caller's,
    // but zap() releases it with delete[].
    CVec(double* p, unsigned int n);
    // n new elements, element k = src[k * stride]; stride >= 0 counts doubles.
    // On allocation failure: no storage, length 0, error code 1023.
    CVec(const double* src, unsigned int n, int stride);
    // Shallow: the copy shares the storage.
    CVec(const CVec&) = default;
    // Takes the temporary's storage over: the new vector owns it (its owner
    // releases it with zap()) and the temporary is left without storage, so
    // `CVec c = a + b;` keeps the sum after the temporary is gone.
    CVec(CTempVec&& t) noexcept;
    // No destructor releases anything; the owner calls zap().
    ~CVec() = default;

    unsigned int N() const { return length; }
    int GetErrorCode() const { return error_code; }
    double& operator[](unsigned int i) { return data[i]; }
    const double& operator[](unsigned int i) const { return data[i]; }
    double& operator()(unsigned int i) { return data[i - 1]; }
    const double& operator()(unsigned int i) const { return data[i - 1]; }

    // Releases the storage (delete[]) if there is any; returns the storage
    // pointer, now null. The length is kept.
    double* zap();

    // With n != 0 and n != length: exit(1) when the vector has storage;
    // otherwise the length becomes n and the storage p (adopted with its
    // contents when p is not null, else n new doubles). In every other case,
    // and after allocating, every element is set to 0. A vector whose length
    // is nonzero but which has no storage (as zap() leaves it) is left as it
    // is by a clearing call.
    CVec& init(unsigned int n, double* p = nullptr);

    // Copies v's first length() elements into this vector. A target without
    // storage first takes v's length and allocates (exit(1) on failure).
    // Self-assignment does nothing. v must hold at least length() elements.
    // Assigning a temporary (`c = a + b;`) copies too, into c's own storage;
    // only initialization takes a temporary's storage over (see above).
    CVec& operator=(const CVec& v);

    // Length decreases by one; the storage is untouched. Needs length > 0.
    CVec& operator--();

    // this[i] = a[i] + b[i]; a, b and this must have one length, else exit(1).
    CVec& sum(const CVec& a, const CVec& b);
    // this[i] = a[i] - b[i]; a, b and this must have one length, else exit(1).
    CVec& dif(const CVec& a, const CVec& b);
    // this[i] = a[i] * c; a must have this vector's length, else exit(1).
    CVec& byc(const CVec& a, double c);

    CVec& operator+=(double x);
    CVec& operator*=(double x);
    // this[i] += v[i] / -= v[i] for i < length(); v must hold that many.
    CVec& operator+=(const CVec& v);
    CVec& operator-=(const CVec& v);
    // Flips the sign of every element in place (NaN and zero included) and
    // returns this same vector, not a new one.
    CVec& operator-();

    // Exchanges elements i and j (0-based).
    void swapc(unsigned int i, unsigned int j);

    // For i = 1..n: element i /= d(i) when d(i) != 0 (a NaN counts as
    // nonzero), element i = 0 when d(i) == 0. d must have this length, else
    // exit(1).
    CVec& Dsolve(const CVec& d);

    // Gather by the 1-based permutation perm (n entries): element i =
    // old element perm[i] - 1. scratch: null, or n doubles of the caller's.
    CVec& Map(unsigned int* const perm, double* scratch);
    // Scatter, the inverse of Map: element perm[i] - 1 = old element i.
    CVec& Pam(unsigned int* const perm, double* scratch);

    // Debugging hook for hosts; produces no output and changes nothing.
    void DebugOutput();

    // ---- Solves with dense factors (see factor.h) ---------------------------

    // Forward substitution with the unit lower factor held below the
    // diagonal of the m x n matrix L (as Crout_LU leaves it; L's diagonal and
    // upper part are not read): for i = 1..n-1 in order, when b(i) != 0,
    // b(j) -= L(j, i) * b(i) for j = i+1..m. A zero b(i) skips its column
    // (a NaN does not). Elements after m are not touched. Returns this
    // vector. A vector shorter than m (or without storage) ends the process
    // with exit(1) before anything changes.
    CVec& Lsolve(const CMatrix& L);
    // Back substitution with the upper factor held on and above the diagonal
    // of U (n = N(U); the part below the diagonal is not read): elements
    // after n become 0, then for c = n down to 1, b(c) = (b(c) - sum over
    // i = c+1..n of U(c, i) * b(i), summed in increasing i) / U(c, c). A
    // diagonal element that is exactly 0 never divides: b(c) becomes 0 and
    // the substitution goes on with that 0 (a NaN diagonal divides). Returns
    // this vector. U with no columns or fewer rows than columns, or a vector
    // shorter than n (or without storage), ends the process with exit(1)
    // before anything changes.
    CVec& Usolve(const CMatrix& U);
    // Overwrites b with Q^T b, Q being the orthogonal factor that
    // CMatrix::HouseholderQR leaves in compact form in the m x n matrix QR:
    // for i = 1..n in order, the reflector H_i = I - 2 v v^T / (v^T v) with
    // v = (1, QR(i+1, i), ..., QR(m, i)) acts on b(i..m), its sums running
    // from row m up. R (on and above the diagonal) is not read. Returns
    // this vector. A length other than m (or no storage), or QR with more
    // columns than rows, ends the process with exit(1) before anything
    // changes.
    CVec& Qsolve(const CMatrix& QR);


    // ---- Solves with sparse factors (see sparse.h) --------------------------
    //
    // In place, in the factor convention of sparse.h: L is the entries of the
    // column lists below the diagonal (unit diagonal implied), U the entries
    // of the row lists right of the diagonal plus the diagonal as getval
    // finds it (the sum of the row list's diagonal entries when there are
    // several). The factor must be square, else exit(1). A vector of length
    // 0 is left as it is. Each list is read once, sixteen lines at a time;
    // work storage: a few kilobytes, and a copy of each line longer than
    // sixteen entries while it is being solved (exit(1) when that cannot be
    // had). The arithmetic, and so every bit of the result, is that of
    // walking the lists one after another.

    // b <- L^-1 b, by columns: b(r) -= L(r, i) b(i) for each entry (r, i),
    // r > i, of column i's list, i = 1..len-1; a column whose b(i) is
    // exactly 0 is skipped. exit(1) unless N() == L.N().
    CVec& Lsolve(CSparse& L);
    // b <- L^-T b: for a = len-1 down to 1, b(a) -= L(r, a) b(r) over the
    // entries (r, a), r > a, of column a's list. exit(1) unless N() == L.M().
    CVec& TLsolve(CSparse& L);
    // b <- U^-1 b, by rows from the last: b(k) = (b(k) - sum U(k, c) b(c)) /
    // U(k, k) over the entries (k, c), c > k, of row k's list. exit(1)
    // unless N() == U.N(), and exit(1) on reaching a diagonal element that
    // is exactly 0 or missing (rows below it are already solved then).
    CVec& Usolve(CSparse& U);
    // b <- U^-T b, forward: b(i) /= U(i, i), then b(c) -= U(i, c) b(i) over
    // the entries (i, c), c > i, of row i's list (skipped when b(i) is
    // exactly 0). exit(1) unless N() == U.M(), and exit(1) on reaching a
    // diagonal element that is exactly 0 or missing.
    CVec& TUsolve(CSparse& U);
};

// A vector that owns its storage and releases it when destroyed. Returned by
// the vector operators; passed where a CVec is expected it acts as that
// vector. It is moved, never copied, so its storage is released once.
class TESSEL_API CTempVec : public CVec {
public:
    // Takes over local's storage; local keeps its length and has no storage.
    explicit CTempVec(CVec& local);
    CTempVec(CTempVec&& other) noexcept;
    CTempVec(const CTempVec&) = delete;
    CTempVec& operator=(const CTempVec&) = delete;
    ~CTempVec();
};

// Dot product, summed from i = 0 upward; 0 when the lengths differ.
TESSEL_API double operator*(const CVec& a, const CVec& b);
// Euclidean norm: sqrt(v * v).
TESSEL_API double euc(const CVec& v);
// a[i] + b[i] and a[i] - b[i]; the lengths must agree, else exit(1).
TESSEL_API CTempVec operator+(const CVec& a, const CVec& b);
TESSEL_API CTempVec operator-(const CVec& a, const CVec& b);
// a[i] * c.
TESSEL_API CTempVec operator*(const CVec& a, double c);
TESSEL_API CTempVec operator*(double c, const CVec& a);

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_VECTOR_H
