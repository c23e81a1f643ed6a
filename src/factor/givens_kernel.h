// The Givens rotation of the bulge-chasing sweep on the vector-held
// tridiagonal matrix, inline, for the exported givens and for the sweeps
// of alg_822/alg_823, which call it once per rotation (a call through the
// library's symbol table per rotation cost more than the rotation).
// Not part of the public interface; see factor.h for the contract.
#ifndef TESSEL_SRC_FACTOR_GIVENS_KERNEL_H
#define TESSEL_SRC_FACTOR_GIVENS_KERNEL_H

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ostrin {
namespace Algorithm {
namespace detail {

// (c, s) from (x, z); false when z is exactly 0 and nothing is to be done.
// |tau| <= 1 in the order taken, so 1 + tau^2 cannot overflow there.
// The two orders (tau = -z/x or -x/z, the one with the larger divisor
// chosen) are one computation on swapped operands. A sweep's rotations are
// one dependent chain of division, square root and division, and which
// order a rotation takes is data-dependent (about three in ten swap in a
// sweep): computed after the comparison, the chain waits for it and pays
// for every mispredicted guess. So on x86-64 both orders are computed at
// once in the two lanes of one vector, each lane exactly as the scalar
// code would, and the comparison only picks a lane at the end; the lane
// not taken may divide by zero or overflow, harmlessly. The results are
// those of the scalar branches bit for bit.
inline bool givens_rotation(double x, double z, double& c, double& s) {
    if (z == 0.0) return false;
    const bool swap = std::fabs(z) > std::fabs(x);
#if defined(__SSE2__)
    // Lane 0: num = z, den = x; lane 1: num = x, den = z.
    const __m128d num = _mm_set_pd(x, z), den = _mm_set_pd(z, x);
    const __m128d tau = _mm_div_pd(_mm_xor_pd(num, _mm_set1_pd(-0.0)), den);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d h = _mm_div_pd(one, _mm_sqrt_pd(_mm_add_pd(one, _mm_mul_pd(tau, tau))));
    const __m128d ht = _mm_mul_pd(h, tau);
    double hv[2], htv[2];
    _mm_storeu_pd(hv, h);
    _mm_storeu_pd(htv, ht);
    c = swap ? htv[1] : hv[0];
    s = swap ? hv[1] : htv[0];
#else
    const double num = swap ? x : z, den = swap ? z : x;
    const double tau = -num / den;
    const double h = 1.0 / std::sqrt(1.0 + tau * tau);
    const double ht = h * tau;
    c = swap ? ht : h;
    s = swap ? h : ht;
#endif
    return true;
}

// The rotated 2 x 2 diagonal block [[d1, e], [e, d2]]: the new d1, e, d2.
inline void givens_block(double c, double s, double d1, double e, double d2, double& nd1,
                         double& ne, double& nd2) {
    const double p = c * d1 - s * e;
    const double q = s * d1 + c * e;
    const double r = s * e + c * d2;
    nd1 = c * p - s * (c * e - s * d2);
    ne = c * q - s * r;
    nd2 = s * q + c * r;
}

// givens (D, E, n, k, x, z) on the raw arrays, 0-based: D[k-1] is D(k),
// E[k-1] is E(k), E[0] the bulge slot. Nothing is checked.
inline void givens_step(double* D, double* E, unsigned int n, unsigned int k, double x, double z) {
    double c, s;
    if (!givens_rotation(x, z, c, s)) return;
    // Row k's subdiagonal absorbs the bulge; the slot itself is rewritten
    // below, or kept when this is the last rotation of the sweep.
    if (k > 1) E[k - 1] = c * E[k - 1] - s * E[0];
    givens_block(c, s, D[k - 1], E[k], D[k], D[k - 1], E[k], D[k]);
    if (k + 1 < n) {
        E[0] = -s * E[k + 1];
        E[k + 1] = c * E[k + 1];
    }
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FACTOR_GIVENS_KERNEL_H
