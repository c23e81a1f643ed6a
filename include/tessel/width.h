// Kernel width chosen from the training data alone: K-fold cross-validation
// of the GRNN over a range of widths.
//
// The training rows are scaled as normalized_predict scales them (each
// input column of X onto [-1, 1] by its own range), so a width found here
// is the sigma to pass to normalized_predict or GRNN with the same X. A row
// is usable when its target Y(i,0) and every input X(i,k) are numbers. The
// u usable rows, in their order, are cut into blocks of L = min(block,
// floor(u / K)) rows, and block b goes to fold b mod K; the training rows
// of fold f are the usable rows of the other folds less those within G =
// min(gap, floor((K - 1) L / 4)) places (in usable-row order) of one of
// f's held-out rows. Well logs are
// sampled so densely that neighbouring rows are near copies: without the
// gap each held-out row's twin would stay in the training set and reward
// a width far too small. Nor are the folds few long depth intervals (block
// 0 gives that layout: fold f holding usable rows floor(u f / K) ..
// floor(u (f + 1) / K) - 1): a fifth of a well predicted from the rest is
// an extrapolation into other rock, where only smoothing helps, and such
// folds chose widths several times larger than the best for a test well.
//
// For a width sigma every fold is predicted by the GRNN (the sums of
// CGRNN::predict) from its training rows, and with e_i = Y(i,0) - P_i,
//     rms(sigma)      = sqrt(sum_i e_i^2 / u)
//     coverage(sigma) = (rows with a prediction) / u
// over all usable rows i. A row left without a prediction (every weight
// underflows to 0 at a small sigma) is scored as if predicted by the mean
// target of its fold's training rows: a width must not win by scoring only
// the rows it can reach. rms is in Y's own units; targets beyond 2^+-400 in
// magnitude are scaled by a power of two for the sums (exactly), so they
// score as the same targets in ordinary units would, scaled.
//
// Search: `grid` widths evenly spaced in log sigma from `low` to `high`,
// then `refine` golden-section steps in log sigma inside the bracket of
// grid points around the best one (one neighbour only at an end of the
// grid). The chosen width is the best of every width tried with coverage >
// 0 (a width that predicts no row has nothing to give a prediction): the
// lowest rms, two rms within 2^-40 max|Y| of each other counting as equal
// (they differ by the rounding of the kernel's sums, not by how the widths
// predict); on equal rms the higher coverage, then the larger width (the
// smoother model).
//
// Positions are 0-based. Options out of range end the process with exit(1)
// (see width_options); nothing else here exits.
#ifndef TESSEL_WIDTH_H
#define TESSEL_WIDTH_H

#include <vector>

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"
#include "tessel/status.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;

// What choose_width searches. Preconditions (else exit(1)): folds >= 2,
// grid >= 2, 0 < low < high, both finite, threads >= 1, and 2 low^2 a
// normal double (low >= 1.0547686614863e-154): below that every weight
// but an exact match's underflows, and the prediction refuses such a width.
struct width_options {
    unsigned int folds = 5;  // K
    // Fold layout: blocks of `block` usable rows (fewer when the rows are
    // too few for K blocks) dealt to the folds in turn, and the training
    // rows of a fold leaving out every row within `gap` places of one of
    // its held-out rows. block 0 cuts the rows into K contiguous folds
    // instead, without a gap.
    unsigned int block = 50;
    unsigned int gap = 10;
    double low = 0.005;      // smallest grid width, normalized units
    double high = 1.0;       // largest grid width
    unsigned int grid = 16;  // grid widths, log-spaced, low and high included
    // Golden-section steps after the grid. Each shrinks the bracket (about
    // a factor 2 in sigma with the default grid) by 0.618, so 8 steps leave
    // it within about 3 % of the minimum: finer than the score curve's own
    // noise on a real log.
    unsigned int refine = 8;
    // Threads the held-out rows are predicted on, the caller's included;
    // each takes pieces of a fold of at most about 2^24 kernel terms, cut
    // so that every thread gets several pieces of each width where the
    // rows allow (64 rows at least), so more threads than folds are used
    // even on a small well. The results are the same for every
    // count; a thread that cannot be started only costs time.
    unsigned int threads = 1;
};

// One width tried.
struct width_score {
    double sigma;     // normalized units
    double rms;       // cross-validated RMS error, Y's units
    double coverage;  // share of the usable rows given a prediction, 0 .. 1
};

// The outcome of a search.
struct width_search {
    double sigma = Math::NAN;     // chosen width (NaN until a search completes)
    double rms = Math::NAN;       // its score
    double coverage = Math::NAN;  // its coverage
    unsigned int rows = 0;        // usable rows scored, u
    // True when the best grid width is the first or the last: the minimum
    // may lie outside [low, high].
    bool at_edge = false;
    // Every width in the order tried: the grid first (ascending), then the
    // refinement steps.
    std::vector<width_score> tried;
};

// Scores widths by K-fold cross-validation of the GRNN on the training
// inputs X (m x n) and targets Y (m rows, column 0), and chooses one.
//
// search is cleared first (sigma NaN, no widths tried). Status:
//   1001 (kGrnnSampleCount) when Y's row count differs from X's, or Y has
//   no column; 1005 (kDensityIncomplete) when fewer usable rows than folds
//   remain. Both before any event, search.tried empty.
//   1005 (kDensityIncomplete) also when no width tried gives any row a
//   prediction (coverage 0 throughout: the range is too small for the
//   rows' spacing): search.tried and search.rows are set, sigma, rms and
//   coverage NaN, no Finish.
//   -1 (kCanceled) when the host cancels: search.tried holds the widths
//   completed so far, search.sigma stays NaN, no Finish.
//   1023 (kOutOfMemory) when the fold matrices cannot be allocated (after
//   the first message and Start, without Finish), or a fold prediction
//   reports it.
//   0 otherwise, with every field of search set.
// X and Y are read only; the search holds a scaled copy of X and, per
// fold, copies of the usable rows (about K + 1 copies of X in all). Input
// columns constant over X contribute no distance (as in
// normalized_predict); a constant target scores 0 at every width, so the
// largest grid width is chosen.
//
// Events, with a callback, all on the caller's thread:
//   Message "GRNN: Choosing the kernel width...", Start,
//   Progress(u (w + 1), u W) after width w of W = grid + refine is scored
//   (the rows predicted so far over those of the whole search), Finish at
//   the normal end. The caller's thread polls for a cancellation before
//   every piece of a fold it takes (about 2^24 kernel terms, a fraction of
//   a second) and stops the other threads at their next piece; the host's
//   flags are never read from another thread.
TESSEL_API int choose_width(CMatrix& X, CMatrix& Y, const width_options& options,
                            width_search& search, IAbsProgressEvents_AutoTime* callback);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_WIDTH_H
