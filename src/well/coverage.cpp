// The coverage figure's pieces (tessel/well/coverage.h): the reference
// rows' positions, the median and the quotient.
#include "tessel/well/coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel::well {

std::vector<std::size_t> evenly_spaced(std::size_t count, std::size_t most) {
    const std::size_t k = std::min(most, count);
    std::vector<std::size_t> at(k);
    // Multiplying before dividing keeps the positions distinct and spread out, as k <= count:
    // count 10, most 4 gives 0, 2, 5, 7.
    for (std::size_t r = 0; r < k; ++r) at[r] = r * count / k;
    return at;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    // The sort needs a NaN-free v, since NaN has no order.
    std::sort(v.begin(), v.end());
    // q must lie in 0..1; four values at q = 0.5 give pos 1.5, halfway between v[1] and v[2].
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

double coverage(double d, double scale) {
    // The negated test also catches a NaN scale.
    if (std::isnan(d) || !(scale > 0)) return std::numeric_limits<double>::quiet_NaN();
    return d / scale;
}

}  // namespace tessel::well
