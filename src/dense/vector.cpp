// CVec and CTempVec: handles to arrays of doubles, and the vector operators.
//
// A CVec never frees implicitly; zap() releases with delete[]. The operators
// build their result in a local CVec and hand its storage to a CTempVec,
// which is the only vector that releases storage in its destructor.
#include <cmath>
#include <cstring>

#include "frame/contract.h"
#include "tessel/matrix.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::contract_exit;
using detail::must_new_array;
using detail::try_new_array;

CVec::CVec() : data(nullptr), length(0), error_code(0) {}

// On failure length stays 0, so loops over the vector do nothing and error_code is the only sign
// that storage was refused.
CVec::CVec(unsigned int n) : data(nullptr), length(0), error_code(0) {
    data = try_new_array<double>(n);
    if (data == nullptr) {
        error_code = kOutOfMemory;
        return;
    }
    length = n;
    for (unsigned int i = 0; i < n; ++i) data[i] = 0.0;
}

// Adopts p as it stands, without copying or clearing; the caller must supply at least n doubles.
CVec::CVec(double* p, unsigned int n) : data(p), length(n), error_code(0) {}

CVec::CVec(CTempVec&& t) noexcept : data(t.data), length(t.length), error_code(t.error_code) {
    // The temporary's destructor still runs, so it must be left with a null pointer or it would
    // delete the storage taken over here.
    t.data = nullptr;
}

CVec::CVec(const double* src, unsigned int n, int stride)
    : data(nullptr), length(0), error_code(0) {
    data = try_new_array<double>(n);
    if (data == nullptr) {
        error_code = kOutOfMemory;
        return;
    }
    length = n;
    const std::size_t step = static_cast<std::size_t>(stride);
    // Gathers every stride-th element into contiguous storage: n = 3 and stride = 4 read src[0],
    // src[4] and src[8], which is how a column of a row-major array can be picked out.
    for (std::size_t k = 0; k < n; ++k) data[k] = src[k * step];
}

// Always returns null. Clearing data makes a second call harmless, and length is deliberately
// untouched because init() compares against it.
double* CVec::zap() {
    delete[] data;
    data = nullptr;
    return data;
}

// Sizes an empty handle, or clears a vector in place when n is 0 or equals the current length; in
// that second case p is not looked at.
CVec& CVec::init(unsigned int n, double* p) {
    if (n != 0 && n != length) {
        // A vector that still holds storage cannot change size: overwriting data would lose the
        // old buffer, so zap() has to come first.
        if (data != nullptr) contract_exit();
        length = n;
        data = p;
        // An adopted buffer keeps its contents.
        if (p != nullptr) return *this;
        data = must_new_array<double>(n);
    }
    // A zapped vector keeps its length but has nothing to clear.
    if (data != nullptr) {
        for (unsigned int i = 0; i < length; ++i) data[i] = 0.0;
    }
    return *this;
}

CVec& CVec::operator=(const CVec& v) {
    if (&v == this) return *this;
    if (data == nullptr) {
        length = v.length;
        data = must_new_array<double>(length);
    }
    // memcpy requires valid pointers even for zero bytes, and an empty vector may hold null.
    if (length != 0) std::memcpy(data, v.data, sizeof(double) * length);
    return *this;
}

// Drops the last element from view without touching the storage; delete[] does not need the
// length. The vector must not be empty, as the unsigned count would wrap.
CVec& CVec::operator--() {
    --length;
    return *this;
}

// Writes into storage this vector already has, so it must be sized beforehand. Either operand may
// be the target itself, because element i is read before it is written and no other element is
// involved.
CVec& CVec::sum(const CVec& a, const CVec& b) {
    if (a.length != length || b.length != length) contract_exit();
    for (unsigned int i = 0; i < length; ++i) data[i] = a.data[i] + b.data[i];
    return *this;
}

CVec& CVec::dif(const CVec& a, const CVec& b) {
    if (a.length != length || b.length != length) contract_exit();
    for (unsigned int i = 0; i < length; ++i) data[i] = a.data[i] - b.data[i];
    return *this;
}

CVec& CVec::byc(const CVec& a, double c) {
    if (a.length != length) contract_exit();
    for (unsigned int i = 0; i < length; ++i) data[i] = a.data[i] * c;
    return *this;
}

CVec& CVec::operator+=(double x) {
    for (unsigned int i = 0; i < length; ++i) data[i] += x;
    return *this;
}

CVec& CVec::operator*=(double x) {
    for (unsigned int i = 0; i < length; ++i) data[i] *= x;
    return *this;
}

// Lengths are not compared here: v must hold at least as many elements as this vector.
CVec& CVec::operator+=(const CVec& v) {
    for (unsigned int i = 0; i < length; ++i) data[i] += v.data[i];
    return *this;
}

CVec& CVec::operator-=(const CVec& v) {
    for (unsigned int i = 0; i < length; ++i) data[i] -= v.data[i];
    return *this;
}

// Negates in place and returns the same object, so evaluating -v changes v.
CVec& CVec::operator-() {
    for (unsigned int i = 0; i < length; ++i) data[i] = -data[i];
    return *this;
}

void CVec::swapc(unsigned int i, unsigned int j) {
    const double t = data[i];
    data[i] = data[j];
    data[j] = t;
}

// Divides element by element, as a solve with a diagonal matrix: (6, 5) with d = (2, 0) becomes
// (3, 0).
CVec& CVec::Dsolve(const CVec& d) {
    if (d.length != length) contract_exit();
    for (unsigned int i = 0; i < length; ++i) {
        // A NaN divisor is not zero: it propagates.
        if (d.data[i] != 0.0)
            data[i] /= d.data[i];
        else
            data[i] = 0.0;
    }
    return *this;
}

namespace {

// Copies the n elements into scratch, or into a temporary when the caller
// gave none; the holder releases the temporary on every path.
struct Scratch {
    double* p;
    bool owned;
    // A caller's buffer must hold n doubles and must not overlap src, since memcpy does not allow
    // overlap.
    Scratch(double* caller, const double* src, unsigned int n)
        : p(caller), owned(caller == nullptr) {
        if (owned) p = must_new_array<double>(n);
        if (n != 0) std::memcpy(p, src, sizeof(double) * n);
    }
    ~Scratch() {
        if (owned) delete[] p;
    }
    // A copied holder would delete the same temporary twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

// Gathers by 1-based indices: (10, 20, 30) with perm = (3, 1, 2) becomes (30, 10, 20). The old
// values are read from the scratch copy because data is overwritten along the way.
CVec& CVec::Map(unsigned int* const perm, double* scratch) {
    Scratch s(scratch, data, length);
    for (unsigned int i = 0; i < length; ++i) data[i] = s.p[perm[i] - 1];
    return *this;
}

// Scatters instead of gathering, so it undoes Map for the same permutation: (30, 10, 20) with perm
// = (3, 1, 2) returns to (10, 20, 30).
CVec& CVec::Pam(unsigned int* const perm, double* scratch) {
    Scratch s(scratch, data, length);
    for (unsigned int i = 0; i < length; ++i) data[perm[i] - 1] = s.p[i];
    return *this;
}

// ---- CTempVec ----------------------------------------------------------

CTempVec::CTempVec(CVec& local) : CVec() {
    data = local.data;
    length = local.length;
    error_code = local.error_code;
    // Ownership passes to the temporary; the local handle keeps its length but no longer reaches
    // the storage.
    local.data = nullptr;
}

CTempVec::CTempVec(CTempVec&& other) noexcept : CVec() {
    data = other.data;
    length = other.length;
    error_code = other.error_code;
    other.data = nullptr;
}

CTempVec::~CTempVec() { zap(); }

// ---- Free operators ----------------------------------------------------

double operator*(const CVec& a, const CVec& b) {
    // Unequal lengths give 0.0 here, whereas the other binary operators exit.
    if (a.length != b.length) return 0.0;
    double s = 0.0;
    for (unsigned int i = 0; i < a.length; ++i) s += a.data[i] * b.data[i];
    return s;
}

// The squares are summed unscaled, so an element of order 1e200 yields infinity.
double euc(const CVec& v) { return std::sqrt(v * v); }

namespace {

// The local result vector of an operator; no storage ends the process.
CVec make_local(unsigned int n) {
    CVec r(n);
    if (r.error_code != 0) contract_exit();
    return r;
}

}  // namespace

CTempVec operator+(const CVec& a, const CVec& b) {
    if (a.length != b.length) contract_exit();
    CVec r = make_local(a.length);
    for (unsigned int i = 0; i < a.length; ++i) r.data[i] = a.data[i] + b.data[i];
    return CTempVec(r);
}

CTempVec operator-(const CVec& a, const CVec& b) {
    if (a.length != b.length) contract_exit();
    CVec r = make_local(a.length);
    for (unsigned int i = 0; i < a.length; ++i) r.data[i] = a.data[i] - b.data[i];
    return CTempVec(r);
}

CTempVec operator*(const CVec& a, double c) {
    CVec r = make_local(a.length);
    for (unsigned int i = 0; i < a.length; ++i) r.data[i] = a.data[i] * c;
    return CTempVec(r);
}

CTempVec operator*(double c, const CVec& a) { return a * c; }

// Each result element is the dot product of one row with x: rows (1, 2) and (3, 4) with x = (1,
// 10) give (21, 43).
CTempVec operator*(const CMatrix& A, const CVec& x) {
    if (A.n != x.length) contract_exit();
    CVec r = make_local(A.m);
    for (unsigned int i = 0; i < A.m; ++i) {
        double s = 0.0;
        const double* row = A.rows[i].data;
        for (unsigned int j = 0; j < A.n; ++j) s += row[j] * x.data[j];
        r.data[i] = s;
    }
    return CTempVec(r);
}

CTempVec operator*(const CVec& x, const CMatrix& A) {
    if (A.m != x.length) contract_exit();
    CVec r = make_local(A.n);
    for (unsigned int i = 0; i < A.m; ++i) {
        const double* row = A.rows[i].data;
        // Adds x(i) times row i to the result, so A is read along its rows; this relies on r
        // starting at zero. Rows (1, 2) and (3, 4) with x = (1, 10) give (1, 2) + (30, 40) = (31,
        // 42).
        for (unsigned int j = 0; j < A.n; ++j) r.data[j] += x.data[i] * row[j];
    }
    return CTempVec(r);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
