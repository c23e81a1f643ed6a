// Gaussian-kernel sums behind CGRNN::predict and density.
//
// For a test row t and the usable training rows x_j (in training-row
// order) the GRNN needs, with d_j = sum_k (t_k - x_jk)^2 in column order
// and w_j = exp(d_j / denom), denom = -2 sigma^2:
//     W = sum w_j,  V = sum y_j w_j,  s = sum (1 - d_j),  c = sum 1,
// over every usable row (selection off) or the rows with r > d_j strictly
// (selection on); density needs S = sum w_j over the complete base rows.
//
// The sums of each test row run over the training rows in order, exactly
// as a plain loop would; a block of test rows is computed together, one
// SIMD lane per test row, so no result depends on the vector width. The
// distances are bit-identical to the plain loop (no fused multiply-add in
// them), hence C and the selection are exact; W, V and S differ from a
// loop calling std::exp only by the exponential below (<= 2 ulp per term).
//
// Three code paths live in kernel.cpp: a portable one (plain C++, which
// the compiler may vectorize for the baseline ISA) and, on x86-64, an
// AVX2+FMA one and an AVX-512 one, each compiled for its target alone. The
// AVX-512 path is the AVX2 path's arithmetic on vectors of eight (16 test
// rows a pass), so the two give the same bits. The widest path the CPU has
// is taken, unless the library's instruction-set setting (TESSEL_ISA,
// frame/isa.h) asks for a lower one.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_PATTERNS_KERNEL_H
#define TESSEL_SRC_PATTERNS_KERNEL_H

#include <cstddef>
#include <memory>

#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace kernel {

enum class Path { kPortable, kAvx2Fma, kAvx512 };

// True when this build has the AVX2+FMA path and the CPU can run it.
bool avx2_fma_available();
// True when this build has the AVX-512 path and the CPU (and OS) can run it.
bool avx512_available();
// The path the plain entry points below use for this process: decided at
// the first call from the CPU and TESSEL_ISA, then fixed.
Path active_path();

// Test rows computed together by one kernel pass: kLanes on the AVX-512
// path (two vectors of eight), kNarrowLanes on the others (two vectors of
// four on AVX2). TrainingSet::lanes holds n * kLanes doubles, enough for
// any path. Callers may pass any count; this is only the granularity at
// which work is shared.
constexpr std::size_t kLanes = 16;
constexpr std::size_t kNarrowLanes = 8;

// The usable training rows of one call, compacted once: row j occupies
// data[j * stride .. j * stride + stride - 1], the n inputs in column order
// followed, for the GRNN, by its target. Rows keep their original order.
struct TrainingSet {
    std::unique_ptr<double[]> data;
    std::unique_ptr<double[]> lanes;  // n * kLanes scratch for the test block
    std::size_t m = 0;                // usable rows
    std::size_t n = 0;                // inputs per row
    std::size_t stride = 0;           // n + 1 (GRNN) or n (density)
    // Density only: the largest number of leading columns without NaN over
    // ALL base rows (n when some row is complete). A probe whose first NaN
    // is in column k is missing exactly when this exceeds k.
    std::size_t max_prefix = 0;
    // Whether a block of test rows may pass over a training row whose
    // weight is exactly +0 in every lane (only d, s and c are then
    // computed). make_grnn_set sets it when every target is finite, since
    // an infinite y makes y * 0 a NaN that must reach V; make_density_set
    // always sets it. Clearing it gives the same bits, only slower.
    bool zero_skip = false;
};

// Rows j of X with Y(j, 0) and every X(j, k) a number; none when Y has no
// column. Y must have at least X.M() rows. Returns 0 or kOutOfMemory (set
// left empty).
int make_grnn_set(const Math::CMatrix& X, const Math::CMatrix& Y, TrainingSet& set);
// Rows of B without NaN, plus max_prefix. Returns 0 or kOutOfMemory.
int make_density_set(const Math::CMatrix& B, TrainingSet& set);

struct GrnnSums {
    double W, V, s, c;
};

// out[i] = the sums for test row test[i] (n numbers each, no NaN: a NaN
// there propagates into that row's W, V, s and is not otherwise noticed),
// i < count. r is the selection radius, read only when select is true.
void grnn_sums(TrainingSet& set, const double* const* test, std::size_t count, double denom,
               bool select, double r, GrnnSums* out);
void grnn_sums(Path path, TrainingSet& set, const double* const* test, std::size_t count,
               double denom, bool select, double r, GrnnSums* out);

// S[i] = sum over the set's rows of exp(d / denom) for probe row probe[i]
// (no NaN), i < count.
void density_sums(TrainingSet& set, const double* const* probe, std::size_t count, double denom,
                  double* S);
void density_sums(Path path, TrainingSet& set, const double* const* probe, std::size_t count,
                  double denom, double* S);

// The kernels' exponential, element-wise y[i] = exp(x[i]) for i < count,
// through the given path, with the same per-vector choice of method the
// kernels make. Exposed for its accuracy tests.
void exp_array(Path path, const double* x, double* y, std::size_t count);

// The kernels' quotient q[i] = d[i] / denom, i < count, through the given
// path: the correctly rounded division, the plain loop's own bits (NaN
// stays NaN), for any d and denom. Exposed for its tests.
void quotient_array(Path path, const double* d, double denom, double* q, std::size_t count);

}  // namespace kernel
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_KERNEL_H
