// Parzen density of base samples around probe samples, Gaussian kernel:
//
//     D(p) = sum_b exp(-|b - p|^2 / (2 sigma^2)) / (N c^((n+1)/2) sigma^(n+1))
//
// over the base rows b without NaN (N of them), c = 6.2831852. The kernel
// loop costs mP * mB * n terms and reads every base row for every probe;
// the complete base rows are copied once, and probe rows are summed in
// blocks by the kernel of patterns/kernel.h (one SIMD lane per probe row,
// each row's sum still in base-row order). With several threads the
// blocks are shared out among them (patterns/row_blocks.h) over the one
// copy of the base rows; a row's sum is the same whatever thread made it.
#include <cmath>
#include <cstddef>

#include "dense/owned.h"
#include "frame/cancel.h"
#include "patterns/kernel.h"
#include "patterns/row_blocks.h"
#include "tessel/density.h"
#include "tessel/status.h"
#include "tessel/toolbox.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;
using Math::isnan;
using Math::NAN;

namespace {

// 2 pi as the normalization has always used it, to eight digits; results
// are compared with values computed with this constant, not with M_PI.
constexpr double kTwoPi = 6.2831852;

// Progress is reported every this many probe rows.
constexpr unsigned int kProgressStep = 100;
// Probe rows summed together: a few kernel passes, short enough that
// progress still reaches the host at its usual pace.
constexpr unsigned int kBlockRows = 64;

bool row_has_nan(const CMatrix& X, unsigned int i) {
    for (unsigned int k = 0; k < X.n; ++k)
        if (isnan(X.rows[i].data[k])) return true;
    return false;
}

// Unnormalized sums of probe rows i0 .. i1 - 1 into D (i1 - i0 <=
// kBlockRows), from the complete base rows in set.
void density_block(kernel::TrainingSet& set, const CMatrix& P, unsigned int i0, unsigned int i1,
                   double denom, CMatrix& D) {
    const double* rows[kBlockRows] = {};
    unsigned int at[kBlockRows];
    std::size_t q = 0;
    for (unsigned int i = i0; i < i1; ++i) {
        const double* p = P.rows[i].data;
        unsigned int first_nan = 0;
        while (first_nan < P.n && !isnan(p[first_nan])) ++first_nan;
        if (first_nan == P.n) {
            rows[q] = p;
            at[q++] = i;
        } else {
            // Base values are looked at before the probe's, column by
            // column: the probe is marked missing by the first base row
            // with numbers up to and including its first NaN column. With
            // no such row no base row is complete either, so the sum is 0.
            D.rows[i].data[0] = set.max_prefix > first_nan ? NAN : 0.0;
        }
    }
    double S[kBlockRows];
    kernel::density_sums(set, rows, q, denom, S);
    for (std::size_t k = 0; k < q; ++k) D.rows[at[k]].data[0] = S[k];
}

}  // namespace

int density(CMatrix& B, CMatrix& P, CMatrix& D, double sigma,
            IAbsProgressEvents_AutoTime* callback) {
    return density(B, P, D, sigma, callback, 1);
}

int density(CMatrix& B, CMatrix& P, CMatrix& D, double sigma, IAbsProgressEvents_AutoTime* callback,
            unsigned int threads) {
    if (callback != nullptr) {
        callback->Start();
        callback->Message("Calculating data density...");
    }
    const unsigned int mB = B.m, n = B.n, mP = P.m;
    if (P.n != n) return kDensityDimension;
    if (mB == 0 || n == 0 || mP == 0 || P.n == 0) return kDensityIncomplete;

    D.Resize(mP, 1);
    if (D.error_code != 0) return kOutOfMemory;

    // A kernel of zero (or negative, or NaN) width has no density: the
    // divisor sigma^(n+1) would be 0 or meaningless.
    const bool no_width = !(sigma > 0.0);
    const double denom = -2.0 * sigma * sigma;

    kernel::TrainingSet set;
    if (!no_width && kernel::make_density_set(B, set) != kNormal) return kOutOfMemory;

    // Every row's poll and progress, in row order, before its block is
    // summed; a cancel at row i sums only the rows before it, so events and
    // D are those of a row-by-row run on every thread count.
    const bool canceled = kernel::run_row_blocks(
        threads, mP, kBlockRows, set,
        [&](unsigned int i0, unsigned int i1) {
            for (unsigned int i = i0; i < i1 && callback != nullptr; ++i) {
                // The one place per probe row where the host is heard:
                // cancellation first, so a cancelled row is never reported
                // as progress.
                if (detail::cancel_requested(callback)) return i;
                if (i > 0 && i % kProgressStep == 0) callback->Progress(i, mP);
            }
            return i1;
        },
        [&](kernel::TrainingSet& own, unsigned int i0, unsigned int i1) {
            // Without a width every row stays the NaN that Resize left.
            if (!no_width) density_block(own, P, i0, i1, denom, D);
        });
    if (canceled) {
        callback->Message("Process is canceled by user.");
        return kCanceled;
    }

    // One divisor for every probe: N counts the complete base rows, the
    // same rows the sums ran over.
    unsigned int N = 0;
    for (unsigned int j = 0; j < mB; ++j)
        if (!row_has_nan(B, j)) ++N;
    if (N > 0 && !no_width) {
        const double divisor = static_cast<double>(N) * std::pow(kTwoPi, (n + 1) / 2.0) *
                               std::pow(sigma, static_cast<double>(n + 1));
        for (unsigned int i = 0; i < mP; ++i) {
            double& d = D.rows[i].data[0];
            if (!isnan(d)) d = d / divisor;
        }
    }

    if (callback != nullptr) callback->Finish();
    return kNormal;
}

namespace {

// Rows r0 .. r0 + count - 1 and columns c0 .. X.n - 1 of X into Y; Y stays
// empty when there is nothing to cut (no rows or no columns).
void cut(CMatrix& X, unsigned int r0, unsigned int count, unsigned int c0, CMatrix& Y) {
    if (count == 0 || c0 >= X.n) return;
    Math::submatrix(X, r0, r0 + count - 1, c0, X.n - 1, Y);
}

}  // namespace

int pca_normalized_density(CMatrix& B, CMatrix& P, CMatrix& D, double sigma,
                           IAbsProgressEvents_AutoTime* callback) {
    return pca_normalized_density(B, P, D, sigma, callback, 1);
}

int density_space(CMatrix& B, CMatrix& P, CMatrix& base, CMatrix& probe,
                  IAbsProgressEvents_AutoTime* callback) {
    // Scratch of this call, released on every return path.
    detail::OwnedMatrix stacked, normalized, T, V, E;
    const int concat = Math::m_concat(B, P, stacked);
    if (concat == kMConcatSize) return kPcaDensityDimension;
    if (concat != kNormal) return concat;

    const unsigned int mB = B.m, mP = P.m, n = B.n;
    // Base and probe rows share one scale per column, so neither set's
    // range alone decides the distances.
    Math::minmax_normalization(stacked, normalized);
    if (n <= 3) {
        cut(normalized, 0, mB, 0, base);
        cut(normalized, mB, mP, 0, probe);
        return kNormal;
    }
    // The eigenvalues ascend, so the last three components carry the most
    // variance; the density is taken in those three dimensions.
    const int pca_status = Math::pca(normalized, T, V, E, callback);
    cut(T, 0, mB, n - 3, base);
    cut(T, mB, mP, n - 3, probe);
    return pca_status == kNormal ? kNormal : kPcaTransform;
}

int pca_normalized_density(CMatrix& B, CMatrix& P, CMatrix& D, double sigma,
                           IAbsProgressEvents_AutoTime* callback, unsigned int threads) {
    detail::OwnedMatrix base, probe;
    const int space = density_space(B, P, base, probe, callback);
    if (space != kNormal && space != kPcaTransform) return space;
    if (sigma < 0) return kPcaStd;

    const int st = density(base, probe, D, sigma, callback, threads);
    if (st == kCanceled) return kCanceled;
    if (space == kPcaTransform) return kPcaTransform;
    if (st != kNormal) return kPcaDensity;
    return kNormal;
}

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
