// The Euclidean norm accumulated with scaling, for the Householder and
// Jacobi kernels. Not part of the public interface.
#ifndef TESSEL_SRC_FACTOR_SCALED_NORM_H
#define TESSEL_SRC_FACTOR_SCALED_NORM_H

#include <cmath>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// sqrt(sum x^2) kept as scale * sqrt(ssq), the way LAPACK's norms keep it:
// the plain sum of squares overflows for elements of order 1e155 and
// underflows to 0 below 1e-160. A NaN element makes the norm NaN; an
// infinite one makes it infinite.
class ScaledNorm {
public:
    void add(const double* x, unsigned int n) {
        for (unsigned int i = 0; i < n; ++i) add(x[i]);
    }
    void add(double x) {
        if (std::isnan(x)) {
            nan_ = true;
            return;
        }
        if (x == 0.0) return;
        const double a = std::fabs(x);
        if (std::isinf(a)) {
            scale_ = a;
            ssq_ = 1.0;
            inf_ = true;
            return;
        }
        if (inf_) return;
        if (scale_ < a) {
            ssq_ = 1.0 + ssq_ * (scale_ / a) * (scale_ / a);
            scale_ = a;
        } else {
            ssq_ += (a / scale_) * (a / scale_);
        }
    }
    double value() const {
        if (nan_) return std::nan("");
        return scale_ * std::sqrt(ssq_);
    }

private:
    double scale_ = 0.0;
    double ssq_ = 1.0;
    bool nan_ = false;
    bool inf_ = false;
};

inline double scaled_norm(const double* x, unsigned int n) {
    ScaledNorm s;
    s.add(x, n);
    return s.value();
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_FACTOR_SCALED_NORM_H
