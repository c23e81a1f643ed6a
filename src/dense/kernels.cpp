// Path selection for the dense kernels and the blocked matrix product.
//
// gemm follows Goto and van de Geijn ("Anatomy of high-performance matrix
// multiplication", 2008): for each block of nc columns of B and kc steps of
// the sum, B's block is packed into slivers of nr columns (kc x nr, small
// enough for the first-level cache); for each block of mc rows of A, A's
// block is packed into slivers of mr rows (the block sized for the second
// level); the register-block kernel then sweeps the slivers. Packing pads
// the last sliver with zeros, so the kernel never reads outside its
// buffers; only the valid part of C is written.
#include "dense/kernels.h"

#include <algorithm>
#include <cstring>

#include "frame/contract.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

const DenseKernels& dense_kernels(Isa isa) {
    switch (isa) {
    case Isa::kAvx512: return kDenseAvx512;
    case Isa::kAvx2: return kDenseAvx2;
    case Isa::kBaseline: break;
    }
    return kDenseBaseline;
}

const DenseKernels& dense_kernels() {
    static const DenseKernels& k = dense_kernels(active_isa());
    return k;
}

namespace {

// Steps of the sum per block: kc x nr doubles of B (32 KB at nr = 16) fit
// the first-level cache beside a sliver of A.
constexpr std::size_t kKc = 256;
// Rows of A per block: mc x kc doubles stay in a 1 MB second-level cache
// with room for C's rows.
constexpr std::size_t kMcRows = 168;
// Columns of B per block (its packed block lives in the third level).
constexpr std::size_t kNc = 2048;

std::size_t round_up(std::size_t x, std::size_t q) { return (x + q - 1) / q * q; }

void pack_a(const GemmOperand& A, std::size_t i0, std::size_t mc, std::size_t p0, std::size_t kc,
            std::size_t mr, double* out) {
    for (std::size_t q = 0; q * mr < mc; ++q) {
        double* panel = out + q * kc * mr;
        const std::size_t r0 = i0 + q * mr;
        const std::size_t rows = std::min(mr, mc - q * mr);
        if (A.trans) {
            for (std::size_t p = 0; p < kc; ++p) {
                const double* src = A.rows[p0 + p] + A.col + r0;
                double* dst = panel + p * mr;
                std::memcpy(dst, src, rows * sizeof(double));
                for (std::size_t r = rows; r < mr; ++r) dst[r] = 0.0;
            }
        } else {
            for (std::size_t r = 0; r < rows; ++r) {
                const double* src = A.rows[r0 + r] + A.col + p0;
                for (std::size_t p = 0; p < kc; ++p) panel[p * mr + r] = src[p];
            }
            for (std::size_t r = rows; r < mr; ++r)
                for (std::size_t p = 0; p < kc; ++p) panel[p * mr + r] = 0.0;
        }
    }
}

void pack_b(const GemmOperand& B, std::size_t p0, std::size_t kc, std::size_t j0, std::size_t nc,
            std::size_t nr, double* out) {
    for (std::size_t q = 0; q * nr < nc; ++q) {
        double* panel = out + q * kc * nr;
        const std::size_t c0 = j0 + q * nr;
        const std::size_t cols = std::min(nr, nc - q * nr);
        for (std::size_t p = 0; p < kc; ++p) {
            const double* src = B.rows[p0 + p] + B.col + c0;
            double* dst = panel + p * nr;
            std::memcpy(dst, src, cols * sizeof(double));
            for (std::size_t c = cols; c < nr; ++c) dst[c] = 0.0;
        }
    }
}

}  // namespace

GemmWork::GemmWork(const DenseKernels& k)
    : k_(k), mc_(round_up(kMcRows, k.mr)), kc_(kKc), nc_(round_up(kNc, k.nr)),
      a_(must_new_array<double>(mc_ * kc_)), b_(must_new_array<double>(kc_ * nc_)) {}

void gemm(std::size_t m, std::size_t n, std::size_t k, double alpha, GemmOperand A, GemmOperand B,
          double* const* C, std::size_t ccol, GemmWork& work) {
    const DenseKernels& kern = work.k_;
    for (std::size_t j0 = 0; j0 < n; j0 += work.nc_) {
        const std::size_t nc = std::min(work.nc_, n - j0);
        for (std::size_t p0 = 0; p0 < k; p0 += work.kc_) {
            const std::size_t kc = std::min(work.kc_, k - p0);
            pack_b(B, p0, kc, j0, nc, kern.nr, work.b_.get());
            for (std::size_t i0 = 0; i0 < m; i0 += work.mc_) {
                const std::size_t mc = std::min(work.mc_, m - i0);
                pack_a(A, i0, mc, p0, kc, kern.mr, work.a_.get());
                kern.gemm_packed(work.a_.get(), work.b_.get(), mc, nc, kc, alpha, C + i0,
                                 ccol + j0);
            }
        }
    }
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
