// The triangular factor of a block of Householder reflectors (Schreiber and
// Van Loan's compact WY form): H_0 H_1 ... H_(kw-1) = I - Y T Y^T, which the
// blocked QR and the SVD's application of Q share so that both round alike.
// Not part of the public interface.
#ifndef TESSEL_SRC_FACTOR_BLOCK_REFLECTOR_H
#define TESSEL_SRC_FACTOR_BLOCK_REFLECTOR_H

#include <cstddef>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// The widest block the callers make.
constexpr unsigned int kReflectorBlock = 32;

// T (row-major, stride nb, kw <= kReflectorBlock) a column at a time:
// T(0..k-1, k) = -tau_k T Y^T y_k and T(k, k) = tau_k = 2 / q[k], the rest of
// column k zero; yrows[i] is row i (0..mr-1) of Y, y_k's implied unit and
// zeros included, and q[k] = y_k . y_k.
inline void block_reflector_t(double* const* yrows, unsigned int mr, unsigned int kw,
                              const double* q, double* T, std::size_t nb) {
    for (unsigned int k = 0; k < kw; ++k) {
        const double tau = 2.0 / q[k];
        double z[kReflectorBlock];
        for (unsigned int l = 0; l < k; ++l) z[l] = 0.0;
        for (unsigned int i = k; i < mr; ++i) {
            const double* y = yrows[i];
            for (unsigned int l = 0; l < k; ++l) z[l] += y[l] * y[k];
        }
        for (unsigned int l = 0; l < k; ++l) {
            double sum = 0.0;
            for (unsigned int p = l; p < k; ++p) sum += T[l * nb + p] * z[p];
            T[l * nb + k] = -tau * sum;
        }
        T[k * nb + k] = tau;
        for (unsigned int l = k + 1; l < kw; ++l) T[l * nb + k] = 0.0;
    }
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FACTOR_BLOCK_REFLECTOR_H
