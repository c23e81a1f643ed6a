// tessel density --sigma auto: the kernel width that makes the base well's
// samples most likely under their own density estimate.
//
// The width is taken in the space density works in: every input mapped
// onto [-1, 1] by its range over the base and probe rows together, and
// with four or more inputs the three principal components of largest
// variance of those mapped rows (the library's density_space, the very
// transform of pca_normalized_density, so the two agree to the bit). In that space, with d its
// dimension, N the base rows without NaN and x_i the evaluation rows (base rows without NaN, at
// most kDensityEvalRows of them, evenly spaced), the leave-one-out log-likelihood per evaluation
// row is
//
//   l(sigma) = mean_i log( 1/(N - 1) sum_{j != i} phi_sigma(x_i - x_j) ),
//   phi_sigma(v) = (2 pi sigma^2)^(-d/2) exp(-|v|^2 / (2 sigma^2)),
//
// a sum over every base row but x_i itself, evaluated with its nearest
// term factored out, so that no small width underflows to log 0. It is
// maximized over log sigma as tessel sigma searches: 16 widths evenly
// spaced from 0.005 to 1, then 8 golden-section steps between the grid
// neighbours of the best grid width; on a tie the larger width wins.
#ifndef TESSEL_TOOLS_DENSITY_WIDTH_H
#define TESSEL_TOOLS_DENSITY_WIDTH_H

#include <cstddef>
#include <string>
#include <vector>

#include <tessel/tessel.h>

namespace tessel_cli {

// Evaluation rows of the likelihood: as many as the median that scales
// "low coverage" is taken over, which keeps the search to a few passes
// over the base rows each.
constexpr std::size_t kDensityEvalRows = 500;

struct DensityWidth {
    double sigma = 0;
    double log_likelihood = 0;  // l(sigma) above
    std::size_t eval_rows = 0;
    bool at_range_end = false;  // the best grid width was the first or last
};

// Chooses sigma for density(B, P) as above, on `threads` threads. eval
// names the base rows (of B, all without NaN) the likelihood is taken at.
// The result is the same for every thread count. Returns 0;
// kDensityIncomplete when fewer than two base rows are complete;
// kOutOfMemory; kCanceled after Ctrl-C (polled once per evaluation row).
int choose_density_width(Ostrin::Algorithm::Math::CMatrix& B, Ostrin::Algorithm::Math::CMatrix& P,
                         const std::vector<unsigned>& eval, unsigned threads, DensityWidth& w);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_DENSITY_WIDTH_H
