// The dense layer's vector kernels as the library calls them: the table
// of this process's instruction-set path, and a blocked matrix product
// over row-held matrices built on its register-block kernel.
//
// Results of the kernels differ from plain in-order loops in the last bits
// (several partial sums, and fused multiply-adds on the AVX2 and AVX-512
// paths), and so differ between paths; see simd.h.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_DENSE_KERNELS_H
#define TESSEL_SRC_DENSE_KERNELS_H

#include <cstddef>
#include <memory>

#include "dense/simd.h"
#include "frame/isa.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// The table of the given path, and of active_isa().
const DenseKernels& dense_kernels(Isa isa);
const DenseKernels& dense_kernels();

// One operand of gemm: element (i, p) is rows[i][col + p], or rows[p][col
// + i] when trans is set.
struct GemmOperand {
    const double* const* rows;
    std::size_t col;
    bool trans;
};

// Packing storage for gemm, allocated once by a caller that makes many
// products; must_new_array semantics (a failure ends the process).
class GemmWork {
public:
    explicit GemmWork(const DenseKernels& k);
    const DenseKernels& kernels() const { return k_; }

private:
    friend void gemm(std::size_t, std::size_t, std::size_t, double, GemmOperand, GemmOperand,
                     double* const*, std::size_t, GemmWork&);
    const DenseKernels& k_;
    std::size_t mc_, kc_, nc_;
    std::unique_ptr<double[]> a_, b_;
};

// C(i, j) += alpha sum_p A(i, p) B(p, j), i < m, j < n, p < k; row i of C
// starts at C[i] + ccol. Blocked for the caches (Goto's scheme: a block of
// B packed once for every block of A); the sum over p runs in blocks of
// the cache depth, each block's partial sum added to C in turn. C must not
// overlap A or B. B.trans is not supported (ignored).
void gemm(std::size_t m, std::size_t n, std::size_t k, double alpha, GemmOperand A, GemmOperand B,
          double* const* C, std::size_t ccol, GemmWork& work);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_DENSE_KERNELS_H
