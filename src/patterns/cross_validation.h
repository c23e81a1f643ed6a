// The K-fold cross-validation behind choose_width and choose_model.
//
// The usable rows (target and every input a number), in their order, are
// dealt to K folds in blocks (tessel/width.h gives the layout and the gap
// left around each held-out row); each fold trains on the rows of the
// others outside the gap. Each fold fits a
// trend tau_f on its training rows (patterns/trend.h: the constant mean, or
// the linear least-squares trend) and keeps the residuals r_j = y_j -
// tau_f(x_j) as the GRNN's targets. A held-out row t is predicted as
//     p = tau_f(t) + sum_j w_j r_j / sum_j w_j,   w_j = exp(-d_j / (2 sigma^2)),
// or as tau_f(t) alone where the weight sum is 0 or NaN (no support). With
// the constant trend this is the GRNN of y itself with the fold's mean
// target where it has no support. Over all usable rows, e_i = y_i - p_i:
//     rms = sqrt(sum e_i^2 / u),  coverage = (rows with support) / u.
//
// Work is cut into tasks of a fold, a trend kind and a run of held-out
// rows, short enough (about 2^24 kernel terms) that the caller's thread,
// which alone reads the host's flags and does so before every task it
// takes, notices a cancellation within a fraction of a second. Every
// row's result depends on its fold's data only, and scores are summed in
// fold and row order afterwards, so no bit depends on the thread count.
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_PATTERNS_CROSS_VALIDATION_H
#define TESSEL_SRC_PATTERNS_CROSS_VALIDATION_H

#include <limits>
#include <vector>

#include "tessel/matrix.h"
#include "tessel/progress.h"
#include "tessel/width.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace cv {

enum Kind : unsigned int { kConstant = 0, kLinear = 1 };

// A width whose 2 sigma^2 is a normal double: below 1.0547686614863e-154 the
// square is subnormal or 0, every weight but an exact match's underflows,
// and no prediction accepts the width.
inline bool usable_width(double sigma) {
    return 2.0 * sigma * sigma >= std::numeric_limits<double>::min();
}

// What one search asks of the folds.
struct Plan {
    bool kinds[2] = {true, false};  // the trend kinds scored at each grid width
    // With both kinds: the constant trend is chosen only when its best grid
    // rms is below (1 - tolerance) times the linear trend's.
    double tolerance = 0.0;
    bool calibrate = false;  // score the spread at the chosen width
};

// The outcome: one width search per kind (the kind not scored keeps an
// empty one), the kind chosen and the spread's calibration (NaN when not
// asked): the spread s is the kernel-weighted standard deviation of the
// fold's residuals around the GRNN's mean, `scale` the factor c that puts
// the median of |e| / s at 0.6745 c (the Gaussian share), and within1,
// within2 the shares of the rows with support with |e| <= c s, <= 2 c s.
struct Outcome {
    width_search search[2];
    Kind chosen = kConstant;
    double scale = Math::NAN;
    double within1 = Math::NAN;
    double within2 = Math::NAN;
};

// Validates nothing (the callers have); X, Y as for choose_width. Status:
// 1001 when Y's rows differ from X's or Y has no column, 1005 when fewer
// usable rows than folds (both before any event), 1005 when the chosen
// kind's widths all have coverage 0 (out.search filled, no Finish), -1,
// 1023 or 0, with the events of choose_width (one Progress per width
// scored, of any kind).
int run(const Math::CMatrix& X, const Math::CMatrix& Y, const width_options& options,
        const Plan& plan, Outcome& out, IAbsProgressEvents_AutoTime* callback);

}  // namespace cv
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_CROSS_VALIDATION_H
