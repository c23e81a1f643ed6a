// Vector kernels of the dense layer, one table per instruction-set path
// (see frame/isa.h for how the path is chosen).
//
// Each table holds the same operations compiled for one target: baseline
// x86-64 (SSE2, two doubles per vector), AVX2 with FMA (four) and AVX-512
// (eight). Reductions keep several independent partial sums, so their
// results differ from an in-order loop in the last bits; the AVX2 and
// AVX-512 tables also fuse each product with its sum (one rounding instead
// of two). Element-wise operations (axpy, rot) differ only by that fusion.
// What is computed is the same on every path; only the rounding differs.
//
// The kernels take raw pointers and counts; nothing is checked and nothing
// is allocated. NaN and infinities propagate through the arithmetic as in
// the plain loops, except that a reordered sum may meet them in another
// order (inf - inf is NaN either way).
//
// This header is included by the path-specific sources, which are compiled
// for wider targets: it must stay free of the standard library beyond
// <cstddef>, so no inline function of another header is ever instantiated
// for AVX and then shared with baseline code.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_DENSE_SIMD_H
#define TESSEL_SRC_DENSE_SIMD_H

#include <cstddef>

namespace Ostrin {
namespace Algorithm {
namespace detail {

struct DenseKernels {
    // sum x[i] y[i], i < n.
    double (*dot)(const double* x, const double* y, std::size_t n);
    // xx = sum x[i]^2, yy = sum y[i]^2, xy = sum x[i] y[i], in one pass.
    void (*dot3)(const double* x, const double* y, std::size_t n, double* xx, double* yy,
                 double* xy);
    // y[i] += a x[i].
    void (*axpy)(double a, const double* x, double* y, std::size_t n);
    // y[i] += a0 x0[i] + a1 x1[i] + a2 x2[i] + a3 x3[i], summed left to right.
    void (*axpy4)(const double* a, const double* const* x, double* y, std::size_t n);
    // r[q] = sum x[q][i] y[i] for q < 4 (four dot products sharing y).
    void (*dot4)(const double* const* x, const double* y, std::size_t n, double* r);
    // (a[i], b[i]) <- (c a[i] - s b[i], c b[i] + s a[i]).
    void (*rot)(double c, double s, double* a, double* b, std::size_t n);
    // rot on a and b, then with a and b as rotated: aa = a.a, bb = b.b and
    // xb = x.b, in the same pass. x must not overlap a or b (it may be
    // null when n is 0).
    void (*rot_dot3)(double c, double s, double* a, double* b, const double* x, std::size_t n,
                     double* aa, double* bb, double* xb);
    // rot on a and b, returning x.b with b as rotated (x as for rot_dot3).
    double (*rot_dot)(double c, double s, double* a, double* b, const double* x, std::size_t n);
    // The scaled ("fast") rotation of rows kept as scale times the stored
    // row: (a[i], b[i]) <- (a[i] + al b[i], b[i] + be a[i]), both from the
    // old values; al = be = 0 leaves the rows as they were, exactly (for
    // finite elements).
    void (*srot)(double al, double be, double* a, double* b, std::size_t n);
    // srot, returning x.b with b as rotated (x as for rot_dot3).
    double (*srot_dot)(double al, double be, double* a, double* b, const double* x, std::size_t n);
    // Two scaled rotations sharing a, in one pass: with ab = (al1, be1,
    // al2, be2), srot(al1, be1, a, b1), then srot(al2, be2, a, b2) on a as
    // rotated; then d[0] = x.b1, d[1] = x.b2 and d[2] = b1.b2 with b1 and
    // b2 as rotated (x as for rot_dot3).
    void (*srot2_dot3)(const double* ab, double* a, double* b1, double* b2, const double* x,
                       std::size_t n, double* d);
    // The two rotations of srot2_dot3 alone.
    void (*srot2)(const double* ab, double* a, double* b1, double* b2, std::size_t n);

    // The register block of gemm_packed: mr rows by nr columns.
    std::size_t mr, nr;
    // C(i, j) += alpha sum_p A(i, p) B(p, j) for i < mc, j < nc, p < kc, with
    // A packed as ceil(mc / mr) panels of kc x mr (panel q, step p, row r at
    // Ap[(q kc + p) mr + r]) and B as ceil(nc / nr) panels of kc x nr (panel
    // q, step p, column c at Bp[(q kc + p) nr + c]), both padded with zeros;
    // row i of C starts at C[i] + ccol.
    void (*gemm_packed)(const double* Ap, const double* Bp, std::size_t mc, std::size_t nc,
                        std::size_t kc, double alpha, double* const* C, std::size_t ccol);
};

extern const DenseKernels kDenseBaseline;
extern const DenseKernels kDenseAvx2;
extern const DenseKernels kDenseAvx512;

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_DENSE_SIMD_H
