// Coverage: how densely a base set covers each probe sample, as a share of
// how densely the base covers its own samples.
//
// The density of one call is normalized over base and probe together, so
// densities are only comparable within a call. The reference rows are
// therefore up to kCoverageReferenceRows evenly spaced complete base rows,
// appended to the probe rows of the same call; with d_i the density of
// probe row i and the scale s the median of the reference rows' densities
// that are numbers,
//
//     coverage_i = d_i / s     (NaN where d_i is NaN or s is not above 0).
//
// The tool's `density` and the Python module's density(relative=True)
// report this figure, and the tool's width search evaluates at rows spaced
// the same way.
#ifndef TESSEL_WELL_COVERAGE_H
#define TESSEL_WELL_COVERAGE_H

#include <cstddef>
#include <vector>

namespace tessel::well {

// Five hundred evenly spaced rows give a stable median at a small share
// of the cost of the whole base.
constexpr std::size_t kCoverageReferenceRows = 500;

// The positions r * count / k, r = 0 .. k - 1, of k = min(most, count)
// evenly spaced rows among count rows (none when either is 0).
std::vector<std::size_t> evenly_spaced(std::size_t count, std::size_t most);

// The q-quantile (0 <= q <= 1) of v, linear between the two nearest of
// the sorted values; NaN when v is empty. v holds no NaN.
double quantile(std::vector<double> v, double q);

// d / scale, or NaN where d is NaN or scale is not above 0.
double coverage(double d, double scale);

}  // namespace tessel::well

#endif  // TESSEL_WELL_COVERAGE_H
