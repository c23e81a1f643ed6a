// Orthogonal transformations that read a finished factor or iterate on a
// matrix: Q^T b from the compact Householder storage, modified Gram-Schmidt
// on rows, and the power method.
//
// Qsolve reads the reflectors HouseholderQR leaves below the diagonal
// (v(1) = 1 implied) and recomputes each v^T v, since no scale factor is
// stored. Gram_Schmidt works in the target's own rows after one deep copy.
// Power_Method keeps one work vector and writes only x.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "dense/owned.h"
#include "frame/contract.h"
#include "tessel/factor.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

CVec& CVec::Qsolve(const CMatrix& QR) {
    const unsigned int m = QR.M(), n = QR.N();
    if (length != m || n > m || (m > 0 && data == nullptr)) detail::contract_exit();
    for (unsigned int i = 0; i < n; ++i) {
        // beta = v^T b and gamma = v^T v over rows i..m-1, summed from the
        // bottom up with v(i) = 1 added last.
        double beta = 0.0, gamma = 0.0;
        for (unsigned int j = m; j-- > i + 1;) {
            const double v = QR.rows[j].data[i];
            beta += v * data[j];
            gamma += v * v;
        }
        beta = data[i] + beta;
        gamma = 1.0 + gamma;
        const double f = 2.0 * beta / gamma;
        data[i] -= f;
        for (unsigned int k = m; k-- > i + 1;) data[k] -= QR.rows[k].data[i] * f;
    }
    return *this;
}

namespace {

bool all_finite(const CVec& row, unsigned int n) {
    for (unsigned int j = 0; j < n; ++j)
        if (!std::isfinite(row.data[j])) return false;
    return true;
}

}  // namespace

void Gram_Schmidt(const CMatrix& A, CMatrix& Q) {
    if (A.M() == 0) detail::contract_exit();
    // Read before CopyFrom, which renames Q, and Q may be A itself.
    const std::string name = A.GetName();
    Q.CopyFrom(A);
    Q.SetName(name + "_GRAMSCHMIDT");

    const unsigned int m = Q.M(), n = Q.N();  // 0 x 0 when CopyFrom failed
    const double nan = Math::NAN;
    // A row that cannot be normalized is marked NaN and skipped by every
    // later projection; otherwise its NaN would spread into all rows after
    // it through the coefficients c.
    bool* dropped = m > 0 ? detail::must_new_array<bool>(m) : nullptr;
    std::unique_ptr<bool[]> hold(dropped);
    for (unsigned int i = 0; i < m; ++i) {
        CVec& qi = Q.rows[i];
        for (unsigned int j = 0; j < i; ++j) {
            if (dropped[j]) continue;
            const CVec& qj = Q.rows[j];
            const double c = qi * qj;
            for (unsigned int k = 0; k < n; ++k) qi.data[k] -= c * qj.data[k];
        }
        qi *= 1.0 / euc(qi);
        dropped[i] = !all_finite(qi, n);
        if (dropped[i])
            for (unsigned int k = 0; k < n; ++k) qi.data[k] = nan;
    }
}

double Power_Method(CMatrix& A, CVec& x) {
    const unsigned int n = A.N();
    if (A.M() != n) detail::contract_exit();
    const unsigned int len = x.N();
    if (len == 0) return Math::NAN;
    if (len != n || x.data == nullptr) detail::contract_exit();

    constexpr double tol = 1e-12;
    detail::OwnedVec y(len);
    if (!y.ok()) detail::contract_exit();
    for (unsigned int k = 0; k < len; ++k) y.data[k] = x.data[k];

    double sign = 1.0, previous = 0.0, lambda = 0.0;
    // Four passes per unknown, in 64 bits so a long x cannot wrap the cap.
    const std::uint64_t passes = 4 * static_cast<std::uint64_t>(len);
    for (std::uint64_t pass = 1; pass <= passes; ++pass) {
        const double r = euc(y);
        if (r < tol) return r;
        const double scale = sign / r;
        for (unsigned int k = 0; k < len; ++k) x.data[k] = y.data[k] * scale;
        // y = A.x, each element summed from column 0 up, as the matrix
        // product sums it, without a temporary per pass.
        for (unsigned int i = 0; i < n; ++i) {
            const double* row = A.rows[i].data;
            double s = 0.0;
            for (unsigned int j = 0; j < n; ++j) s += row[j] * x.data[j];
            y.data[i] = s;
        }
        lambda = x * y;
        // The first estimate has only the 0 that previous starts at to be
        // compared with; a start vector with x^T A x near 0 would stop there.
        if (pass > 1 && std::fabs(lambda - previous) < tol) return lambda;
        previous = lambda;
        sign = lambda > 0.0 ? 1.0 : -1.0;
    }
    return lambda;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
