// The least-squares trend under the trend model: shared by the width
// search's folds and by model_predict.
//
// For training rows j (inputs x_j, already scaled, target y_j) the trend is
//     constant:  tau(x) = mean_j y_j
//     linear:    tau(x) = b_0 + sum_k b_k x_k,  b = argmin sum_j (y_j - tau(x_j))^2
// the linear one solved with the library's Householder QR of the rows
// [1, x_j] (u x (n + 1)), Q^T y and back substitution. A coefficient whose
// R diagonal falls below eps * max(u, n + 1) * max |R_jj| is set to 0
// (a constant or collinear input adds nothing to the trend).
//
// Internal to the library: nothing here is exported.
#ifndef TESSEL_SRC_PATTERNS_TREND_H
#define TESSEL_SRC_PATTERNS_TREND_H

#include <vector>

#include "tessel/matrix.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace trend {

// beta = (b_0, b_1, .., b_n) of the trend over rows `rows` of X (scaled
// inputs, n columns, no NaN in those rows) and column 0 of Y; a constant
// trend has b_k = 0 for k >= 1. Returns 0 or kOutOfMemory. No rows give
// beta all 0.
int fit(const Math::CMatrix& X, const Math::CMatrix& Y, const std::vector<unsigned int>& rows,
        bool linear, std::vector<double>& beta);

// tau(x) for the n inputs at x.
inline double at(const std::vector<double>& beta, const double* x) {
    double t = beta[0];
    for (std::size_t k = 1; k < beta.size(); ++k) t += beta[k] * x[k - 1];
    return t;
}

}  // namespace trend
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_PATTERNS_TREND_H
