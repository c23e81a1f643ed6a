// CMatrix: an array of m row handles (CVec) of n doubles each.
//
// Every sizing path goes through allocate_rows(), which either gives m rows
// of n doubles or releases whatever it got and reports failure, so an
// out-of-memory matrix is always left empty with error code 1023 and
// nothing leaks. Copies are shallow; only zap() releases rows.
#include <cstring>
#include <utility>

#include "dense/owned.h"
#include "frame/contract.h"
#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::contract_exit;
using detail::try_new_array;

namespace {

// Releases rows[0..m) and the array itself.
void release_rows(CVec* rows, unsigned int m) {
    if (rows == nullptr) return;
    for (unsigned int i = 0; i < m; ++i) rows[i].zap();
    delete[] rows;
}

// m rows of n uninitialised doubles, or null with nothing left allocated.
CVec* allocate_rows(unsigned int m, unsigned int n) {
    CVec* rows = try_new_array<CVec>(m);
    if (rows == nullptr) return nullptr;
    for (unsigned int i = 0; i < m; ++i) {
        double* p = try_new_array<double>(n);
        if (p == nullptr) {
            release_rows(rows, i);
            return nullptr;
        }
        rows[i].data = p;
        rows[i].length = n;
    }
    return rows;
}

void fill_rows(CVec* rows, unsigned int m, unsigned int n, double value) {
    for (unsigned int i = 0; i < m; ++i) {
        double* p = rows[i].data;
        for (unsigned int j = 0; j < n; ++j) p[j] = value;
    }
}

// Gives a matrix without rows m x n uninitialised elements; on failure it
// stays empty with error code 1023. For the constructors, which send no
// message.
bool size_new(CMatrix& A, unsigned int m, unsigned int n) {
    A.rows = allocate_rows(m, n);
    if (A.rows == nullptr) {
        A.error_code = kOutOfMemory;
        return false;
    }
    A.m = m;
    A.n = n;
    A.count = m * n;
    return true;
}

}  // namespace

CMatrix::CMatrix() : rows(nullptr), m(0), n(0), count(0), callback(nullptr), error_code(0) {}

CMatrix::CMatrix(unsigned int m_, unsigned int n_) : CMatrix() {
    if (size_new(*this, m_, n_)) fill_rows(rows, m, n, 0.0);
}

CMatrix::CMatrix(const double* data, unsigned int m_, unsigned int n_) : CMatrix() {
    if (!size_new(*this, m_, n_) || n == 0) return;
    for (unsigned int i = 0; i < m; ++i)
        std::memcpy(rows[i].data, data + std::size_t(i) * n, sizeof(double) * n);
}

CMatrix::CMatrix(const char* name_, const double* data, unsigned int m_, unsigned int n_)
    : CMatrix(data, m_, n_) {
    SetName(name_);
}

CMatrix::CMatrix(const std::vector<double>& v) : CMatrix() {
    if (!size_new(*this, 1, static_cast<unsigned int>(v.size()))) return;
    for (unsigned int j = 0; j < n; ++j) rows[0].data[j] = v[j];
}

CMatrix::CMatrix(CVec* rows_, unsigned int m_, unsigned int n_) : CMatrix() {
    rows = rows_;
    m = m_;
    n = n_;
    count = m_ * n_;
}

void CMatrix::zap() {
    release_rows(rows, m);
    rows = nullptr;
    m = 0;
    n = 0;
    count = 0;
}

void CMatrix::Resize(unsigned int m_, unsigned int n_) {
    zap();
    CVec* fresh = allocate_rows(m_, n_);
    if (fresh == nullptr) {
        error_code = kOutOfMemory;
        if (callback != nullptr) callback->Message("Memory allocation failure.");
        return;
    }
    rows = fresh;
    m = m_;
    n = n_;
    count = m_ * n_;
    fill_rows(rows, m, n, NAN);
    error_code = 0;
}

CMatrix& CMatrix::CopyFrom(const CMatrix& src) {
    if (&src == this) return *this;
    // src may share its rows with this matrix (a shallow copy): take what is
    // needed before zap() releases them.
    const unsigned int sm = src.m, sn = src.n;
    CVec* fresh = allocate_rows(sm, sn);
    if (fresh != nullptr) {
        for (unsigned int i = 0; i < sm; ++i) {
            if (sn != 0) std::memcpy(fresh[i].data, src.rows[i].data, sizeof(double) * sn);
        }
    }
    std::string new_name = src.name + "_COPY";
    zap();
    name = std::move(new_name);
    if (fresh == nullptr) {
        error_code = kOutOfMemory;
        if (callback != nullptr) callback->Message("Memory allocation failure.");
        return *this;
    }
    rows = fresh;
    m = sm;
    n = sn;
    count = sm * sn;
    error_code = 0;
    return *this;
}

CMatrix& CMatrix::Transpose() {
    detail::OwnedMatrix copy;
    copy.CopyFrom(*this);
    if (!copy.ok()) {
        // Without the copy there is nothing to transpose from; the matrix
        // ends empty with the error code, as a failed Resize leaves it.
        zap();
        error_code = copy.error_code;
        if (callback != nullptr) callback->Message("Memory allocation failure.");
        return *this;
    }
    Resize(copy.n, copy.m);
    if (error_code == 0) {
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < n; ++j) rows[i].data[j] = copy.rows[j].data[i];
    }
    return *this;
}

void CMatrix::ReplaceAtoB(double a, double b) {
    // A NaN a compares unequal to everything, so it matches nothing.
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j)
            if (rows[i].data[j] == a) rows[i].data[j] = b;
}

void CMatrix::ReplaceNAN(double x) {
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j)
            if (isnan(rows[i].data[j])) rows[i].data[j] = x;
}

CMatrix& CMatrix::plus_outer(const CVec& u, const CVec& v) {
    if (u.length != m || v.length != n) contract_exit();
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) rows[i].data[j] += u.data[i] * v.data[j];
    return *this;
}

CMatrix& CMatrix::operator+=(double x) {
    for (unsigned int i = 0; i < m; ++i) rows[i] += x;
    return *this;
}

CMatrix& CMatrix::operator++() { return *this += 1.0; }

CMatrix& CMatrix::operator+=(const CMatrix& B) {
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) rows[i].data[j] += B.rows[i].data[j];
    return *this;
}

CMatrix& CMatrix::operator-=(const CMatrix& B) {
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) rows[i].data[j] -= B.rows[i].data[j];
    return *this;
}

bool CMatrix::operator==(const CMatrix& B) const { return isequal(*this, B); }

void CMatrix::swaprows(unsigned int i, unsigned int j) {
    // Exchange the handles, not the elements.
    std::swap(rows[i - 1].data, rows[j - 1].data);
    std::swap(rows[i - 1].length, rows[j - 1].length);
    std::swap(rows[i - 1].error_code, rows[j - 1].error_code);
}

bool isequal(const CMatrix& X, const CMatrix& Y, double tolerance) {
    if (&X == &Y) return true;
    if (X.m != Y.m || X.n != Y.n) return false;
    for (unsigned int i = 0; i < X.m; ++i) {
        for (unsigned int j = 0; j < X.n; ++j) {
            const double a = X.rows[i].data[j], b = Y.rows[i].data[j];
            const bool na = isnan(a), nb = isnan(b);
            if (na != nb) return false;
            if (na) continue;
            if (std::fabs(a - b) > tolerance) return false;
        }
    }
    return true;
}

bool isequal(const CMatrix& X, const CMatrix& Y) { return isequal(X, Y, 0.0001); }

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
