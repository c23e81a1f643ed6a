// The trend model: a least-squares trend of the target on the inputs with
// a GRNN on its residuals, its choice by cross-validation, and with every
// prediction its coverage, an extrapolation flag and a spread.
//
// Inputs are scaled as normalized_predict scales them: each column of the
// training inputs X onto [-1, 1] by its own range over X's rows, the test
// inputs T by the same ranges; x below is a row so scaled. The target is
// used in its own units. With a trend tau fitted on the usable training
// rows j (target and every input a number),
//     constant:  tau(x) = mean_j y_j
//     linear:    tau(x) = b_0 + sum_k b_k x_k   (least squares, Householder QR)
// and residuals r_j = y_j - tau(x_j), a test row t is predicted as
//     w_j  = exp(-|t - x_j|^2 / (2 sigma^2))
//     W    = sum_j w_j
//     g    = sum_j w_j r_j / W
//     P    = tau(t) + g                 where W > 0 (a GRNN with support)
//     P    = tau(t)                     where W is 0 or NaN: the trend alone
//     STD  = c sqrt(sum_j w_j (r_j - g)^2 / W)  (NaN without support)
//     COV  = W / median_i W(x_i)        the density of the training rows at t
//                                       relative to their own median density
// c being the spread's calibration factor (model_settings), and where
// median_i W(x_i) is taken at the training rows themselves (at most
// 1024 of them, evenly spaced in row order, when there are more). With the
// constant trend, P is the plain GRNN's prediction wherever that has one.
// A test row is extrapolated when one of its inputs lies outside the range
// of that input over the usable training rows.
//
// Matrices hold one sample per row, NaN for a missing value; positions
// are 0-based. Options out of range end the process with exit(1) (see
// model_options); nothing else here exits.
#ifndef TESSEL_MODEL_H
#define TESSEL_MODEL_H

#include <vector>

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/progress.h"
#include "tessel/status.h"
#include "tessel/width.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::CMatrix;

// The trend under the GRNN. kTrendAuto is a request to choose_model only.
constexpr int kTrendNone = 0;    // the constant trend: the plain GRNN
constexpr int kTrendLinear = 1;  // the linear least-squares trend
constexpr int kTrendAuto = 2;    // chosen by cross-validation with sigma

// Bits of the flags model_predict writes.
constexpr int kFlagExtrapolated = 1;  // an input outside the training range
constexpr int kFlagTrendOnly = 2;     // no GRNN support: the trend alone

// What choose_model searches. Preconditions (else exit(1)): trend one of
// the three constants above, width as choose_width requires, 0 <=
// tolerance < 1.
struct model_options {
    int trend = kTrendAuto;
    width_options width;
    // With kTrendAuto the linear trend is kept unless the constant one's
    // best cross-validated rms is below (1 - tolerance) times the linear
    // one's. Within a few per cent the folds cannot tell the two apart,
    // while outside the training range only the linear trend follows the
    // inputs; the GRNN alone predicts a weighted mean of targets it has
    // seen.
    double tolerance = 0.02;
};

// The outcome of choose_model.
struct model_search {
    int trend = kTrendNone;       // the trend chosen: kTrendNone or kTrendLinear
    double sigma = Math::NAN;     // the width chosen (NaN until a search completes)
    double rms = Math::NAN;       // its cross-validated rms, Y's units
    double coverage = Math::NAN;  // its share of usable rows with GRNN support
    bool at_edge = false;         // the chosen kind's best grid width is an end of the grid
    unsigned int rows = 0;        // usable rows scored
    // Calibration of the spread at the chosen trend and width, over the
    // held-out rows with GRNN support. spread_scale is the factor c that
    // makes the median of |y - P| / STD equal 0.6745 c, the median of a
    // Gaussian error in its standard deviations (1 when it cannot be
    // told); pass it to model_predict. within1 and within2 are the shares
    // of those rows with |y - P| at most c STD and 2 c STD: about 0.68 and
    // 0.95 when the errors are Gaussian with that standard deviation; a
    // heavier tail shows as lower shares.
    double spread_scale = Math::NAN;
    double within1 = Math::NAN;
    double within2 = Math::NAN;
    // The score curves: none[] of the constant trend, linear[] of the
    // linear one, each in the order tried (its grid widths ascending, then
    // the refinement of the chosen kind only). A kind not searched is
    // empty.
    std::vector<width_score> none;
    std::vector<width_score> linear;
};

// Chooses the trend and the width by the K-fold cross-validation of
// choose_width (the same folds), scoring each held-out row with
// the prediction the model would make for it: tau_f(t) + g, or tau_f(t)
// alone without support, tau_f being the trend fitted on the fold's
// training rows. With kTrendAuto the linear trend is scored at every grid
// width and the constant one at every other (the first, third, ..., and
// the last), the kind is chosen as model_options says, and only the chosen
// kind's bracket (between the grid widths scored around its best) is
// refined; with kTrendNone (which gives choose_width's
// search) or kTrendLinear only that kind is scored. Then the spread is
// calibrated at the chosen width.
//
// search is cleared first. Status and events as choose_width (Progress
// after every width of either kind, of the widths of both grids plus
// refine in all); 0 with every field set. Cancellation is polled on the caller's thread
// between pieces of work of at most about 2^24 kernel terms each.
TESSEL_API int choose_model(CMatrix& X, CMatrix& Y, const model_options& options,
                            model_search& search, IAbsProgressEvents_AutoTime* callback);

// How model_predict predicts. Preconditions (else exit(1)): trend
// kTrendNone or kTrendLinear, sigma > 0 and finite, threads >= 1.
struct model_settings {
    int trend = kTrendLinear;
    double sigma = 0.1;  // normalized units
    // STD is multiplied by this (choose_model's spread_scale); > 0, finite.
    double spread_scale = 1.0;
    bool selection = false;    // sample selection: use training rows with d < n theta only
    double threshold = 0.0;    // theta
    unsigned int threads = 1;  // the same results for every count
};

// The prediction of the trend model on the test inputs T (t x n) from X (m
// x n) and Y (m rows, column 0), with the formulas above. With selection,
// only training rows with |t - x_j|^2 < n theta enter W, g, STD and COV
// (the median density too); a row with none is predicted by the trend
// alone.
//
// Outputs, each resized to t x 1:
//   P         the prediction (NaN where a test input is NaN, or no training
//             row is usable);
//   spread    STD (NaN without GRNN support);
//   coverage  COV (NaN where P is NaN; 0 without support);
//   flags     kFlagExtrapolated + kFlagTrendOnly as they hold, NaN where
//             a test input is NaN.
// Status, before anything is written or sent unless said otherwise:
//   1000 (kGrnnDimension) when T's column count differs from X's;
//   1001 (kGrnnSampleCount) when Y's rows differ from X's or Y has no
//   column; 1010 (kSameMatrix) when an output is an input or another
//   output; -1 (kCanceled) after Start, outputs partly written, no Finish;
//   1023 (kOutOfMemory); 0.
// Events: Message "GRNN: Predicting with the trend model...", Start,
// Progress(i, t) as the test rows are done, Finish. Polled on the caller's
// thread between blocks of at most about 2^24 kernel terms.
TESSEL_API int model_predict(CMatrix& X, CMatrix& Y, CMatrix& T, const model_settings& settings,
                             CMatrix& P, CMatrix& spread, CMatrix& coverage, CMatrix& flags,
                             IAbsProgressEvents_AutoTime* callback);

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_MODEL_H
