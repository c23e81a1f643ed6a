// Column statistics, covariance, absolute correlation and min-max
// normalization. One sample per row, one variable per column; NaN marks a
// missing value and each function has its own rule for it (propagate in sum
// and mean, skip in nan_mean, stddev and the normalization ranges, pairwise
// deletion in cov, skip or count as 0 in the correlation matrix).
//
// The normalization formulas are evaluated in the written order,
// 2 (x - lo) / (hi - lo) - 1 and (x + 1) (hi - lo) / 2 + lo, because the GRNN
// drivers compare normalized and denormalized data bit for bit.
//
// The correlations sum squares: a column whose largest magnitude lies beyond
// 2^+-400 enters them times a power of two that brings it near 1. That is
// exact and leaves the quotient unchanged, so such columns correlate as the
// same columns in ordinary units, which keep their bits.
#include <cmath>
#include <memory>
#include <string>

#include "dense/owned.h"
#include "dense/working_copy.h"
#include "frame/contract.h"
#include "tessel/toolbox.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

using detail::fail_out_of_memory;
using detail::OwnedMatrix;
using detail::resize_target;
using detail::WorkingSource;

namespace {

// Beyond it the squares of a column's numbers, summed over up to 2^32
// rows, could overflow, or a part in 2^52 of its largest underflow.
constexpr int kScaleBeyond = 400;

// The power of two a column whose largest magnitude is `top` is scaled by
// (as 2^-e): 0 for an ordinary, empty or infinite column.
int scale_exponent(double top) {
    if (!(top > 0.0) || !std::isfinite(top)) return 0;
    const int e = std::ilogb(top);
    return e > kScaleBeyond || e < -kScaleBeyond ? e : 0;
}

// The five sums of a correlation over the rows counted in k, turned into
// means once every row is in (with one row the sums already are the means).
// add() takes each value times 2^-ex (2^-ey), the exponents of the columns.
struct PairMoments {
    double x = 0.0, y = 0.0, xx = 0.0, yy = 0.0, xy = 0.0;
    unsigned int k = 0;
    int ex = 0, ey = 0;

    void add(double a, double b) {
        if (ex != 0) a = std::ldexp(a, -ex);
        if (ey != 0) b = std::ldexp(b, -ey);
        x += a;
        y += b;
        xx += a * a;
        yy += b * b;
        xy += a * b;
        ++k;
    }
    void to_means() {
        if (k <= 1) return;
        const double kk = static_cast<double>(k);
        x /= kk;
        y /= kk;
        xx /= kk;
        yy /= kk;
        xy /= kk;
    }
    // Both columns have a positive variance.
    bool both_vary() const { return xx > x * x && yy > y * y; }
    double abs_corr() const {
        return std::fabs((xy - x * y) / (std::sqrt(xx - x * x) * std::sqrt(yy - y * y)));
    }
};

// NaN-free minimum and maximum of every column of R. A column is usable
// when lo < hi, which is false for a constant column and for one without
// any number (lo and hi then stay NaN).
struct ColumnRange {
    double lo;
    double hi;
    bool usable() const { return lo < hi; }
};

using Ranges = std::unique_ptr<ColumnRange[]>;

// Fills ranges with one entry per column of R; false when the working
// array cannot be allocated.
bool column_ranges(const CMatrix& R, Ranges& ranges) {
    ranges.reset(detail::try_new_array<ColumnRange>(R.n));
    if (!ranges) return false;
    for (unsigned int j = 0; j < R.n; ++j) {
        ColumnRange& c = ranges[j];
        c = ColumnRange{NAN, NAN};
        for (unsigned int i = 0; i < R.m; ++i) {
            const double x = R.rows[i].data[j];
            if (isnan(x)) continue;
            if (isnan(c.lo)) {
                c.lo = x;
                c.hi = x;
            } else if (x < c.lo) {
                c.lo = x;
            } else if (x > c.hi) {
                c.hi = x;
            }
        }
    }
    return true;
}

// The checks and setup shared by minmax_normalization and denormalization:
// the ranges of R are taken before Y is resized, since R may be Y.
int prepare_mapping(CMatrix& R, CMatrix& X, CMatrix& Y, Ranges& ranges) {
    if (&X == &Y) return kSameMatrix;
    if (R.m == 0 || R.n != X.n) return kInvalidExpected;
    if (!column_ranges(R, ranges)) return fail_out_of_memory(Y);
    return kNormal;
}

}  // namespace

// ---- Column statistics -------------------------------------------------

namespace {

// Y = one row holding column(S, j) for every column j of X, named X's name
// + suffix; S is X or, when X shares Y's storage, a copy of it.
template <typename Column>
void column_row(CMatrix& X, CMatrix& Y, const char* suffix, Column column) {
    const std::string name = X.GetName() + suffix;
    const WorkingSource src(X, Y);
    if (!src.ok()) {
        fail_out_of_memory(Y);
        return;
    }
    const CMatrix& S = src.get();
    if (!resize_target(Y, 1, S.n)) return;
    for (unsigned int j = 0; j < S.n; ++j) Y.rows[0].data[j] = column(S, j);
    Y.SetName(name);
}

}  // namespace

void sum(CMatrix& X, CMatrix& Y) {
    column_row(X, Y, "_SUM", [](const CMatrix& S, unsigned int j) {
        // Plain addition in row order: a NaN carries through to the sum.
        double s = 0.0;
        for (unsigned int i = 0; i < S.m; ++i) s += S.rows[i].data[j];
        return s;
    });
}

void mean(CMatrix& X, CMatrix& Y) {
    const std::string name = X.GetName() + "_MEAN";
    const unsigned int m = X.m;
    sum(X, Y);
    if (Y.error_code != 0) return;
    for (unsigned int j = 0; j < Y.n; ++j) {
        // Population mean; a matrix without rows has no mean (0 / 0).
        double& y = Y.rows[0].data[j];
        y = m == 0 ? NAN : y / static_cast<double>(m);
    }
    Y.SetName(name);
}

void nan_mean(CMatrix& X, CMatrix& Y) {
    column_row(X, Y, "_MEAN", [](const CMatrix& S, unsigned int j) {
        double s = 0.0;
        unsigned int k = 0;
        for (unsigned int i = 0; i < S.m; ++i) {
            const double x = S.rows[i].data[j];
            if (isnan(x)) continue;
            s += x;
            ++k;
        }
        return k > 0 ? s / static_cast<double>(k) : NAN;
    });
}

double stddev(CMatrix& X) {
    // Only column 0 counts; a matrix without columns has no number in it.
    if (X.n == 0) return NAN;
    double s = 0.0;
    unsigned int k = 0;
    for (unsigned int i = 0; i < X.m; ++i) {
        const double x = X.rows[i].data[0];
        if (isnan(x)) continue;
        s += x;
        ++k;
    }
    if (k == 0) return NAN;
    if (k == 1) return 0.0;
    const double mu = s / static_cast<double>(k);
    double ss = 0.0;
    for (unsigned int i = 0; i < X.m; ++i) {
        const double x = X.rows[i].data[0];
        if (isnan(x)) continue;
        ss += (x - mu) * (x - mu);
    }
    // Sample deviation, divisor k - 1.
    return std::sqrt(ss / static_cast<double>(k - 1));
}

// ---- Normalization -----------------------------------------------------

namespace {

// Y(i, j) = map(X(i, j), range of column j of R) for a usable column, 0 for
// one that is not, NaN for a NaN; the checks, the working copy and the
// resize shared by the normalization and its inverse.
template <typename Map>
int map_by_ranges(CMatrix& R, CMatrix& X, CMatrix& Y, Map map) {
    Ranges ranges;
    const int status = prepare_mapping(R, X, Y, ranges);
    if (status != kNormal) return status;
    const WorkingSource src(X, Y);
    if (!src.ok()) return fail_out_of_memory(Y);
    const CMatrix& S = src.get();
    if (!resize_target(Y, S.m, S.n)) return kOutOfMemory;
    for (unsigned int j = 0; j < S.n; ++j) {
        const ColumnRange c = ranges[j];
        for (unsigned int i = 0; i < S.m; ++i) {
            const double x = S.rows[i].data[j];
            double y = NAN;
            if (!isnan(x)) y = c.usable() ? map(x, c) : 0.0;
            Y.rows[i].data[j] = y;
        }
    }
    return kNormal;
}

}  // namespace

int minmax_normalization(CMatrix& R, CMatrix& X, CMatrix& Y) {
    return map_by_ranges(R, X, Y, [](double x, const ColumnRange& c) {
        return 2.0 * (x - c.lo) / (c.hi - c.lo) - 1.0;
    });
}

int minmax_normalization(CMatrix& X, CMatrix& Y) { return minmax_normalization(X, X, Y); }

int global_minmax_normalization(CMatrix& X, double low, double high) {
    // Written as !(low < high) so that a NaN bound is refused as well: it
    // would otherwise turn every element into NaN.
    if (!(low < high)) return kGlobalMinMax;
    for (unsigned int i = 0; i < X.m; ++i) {
        for (unsigned int j = 0; j < X.n; ++j) {
            double& x = X.rows[i].data[j];
            if (isnan(x)) continue;
            if (x > high)
                x = 1.0;
            else if (x < low)
                x = 0.0;
            else
                x = (x - low) / (high - low);
        }
    }
    return kNormal;
}

int denormalization(CMatrix& R, CMatrix& X, CMatrix& Y) {
    // An unusable column maps to 0, not to R's constant: its normalized
    // values carry no information about the level.
    return map_by_ranges(R, X, Y, [](double x, const ColumnRange& c) {
        return (x + 1.0) * (c.hi - c.lo) / 2.0 + c.lo;
    });
}

// ---- Covariance and correlation ----------------------------------------

int cov(CMatrix& X, CMatrix& C) {
    if (&X == &C) return kSameMatrix;
    const std::string name = X.GetName() + "_cov";
    // The centred copy D is the working copy as well, so nothing below
    // reads X after C is resized, even when X shares C's rows.
    OwnedMatrix mu;
    OwnedMatrix D;
    nan_mean(X, mu);
    if (!mu.ok()) return fail_out_of_memory(C);
    D.CopyFrom(X);
    if (!D.ok()) return fail_out_of_memory(C);
    const unsigned int m = D.m, n = D.n;
    for (unsigned int i = 0; i < m; ++i) {
        for (unsigned int j = 0; j < n; ++j) {
            double& d = D.rows[i].data[j];
            const double u = mu.rows[0].data[j];
            d = isnan(d) || isnan(u) ? NAN : d - u;
        }
    }

    if (!resize_target(C, n, n)) return kOutOfMemory;
    for (unsigned int a = 0; a < n; ++a) {
        for (unsigned int b = 0; b < n; ++b) {
            // Pairwise deletion: each entry uses the rows where both of its
            // columns hold numbers, although the means used all numbers.
            double s = 0.0;
            unsigned int c = 0;
            for (unsigned int i = 0; i < m; ++i) {
                const double da = D.rows[i].data[a];
                const double db = D.rows[i].data[b];
                if (isnan(da) || isnan(db)) continue;
                s += da * db;
                ++c;
            }
            C.rows[a].data[b] = c > 1 ? s / static_cast<double>(c - 1) : s;
        }
    }
    C.SetName(name);
    return kNormal;
}

int abs_corrcoef(CMatrix& X, CMatrix& Y, double& r) {
    r = 0.0;
    if (X.m != Y.m) return kCorrLength;
    if (&X == &Y) {
        r = 1.0;
        return kNormal;
    }
    PairMoments z;
    // A matrix without columns has no column 0: no row qualifies.
    if (X.n > 0 && Y.n > 0) {
        double tx = 0.0, ty = 0.0;
        for (unsigned int i = 0; i < X.m; ++i) {
            const double x = X.rows[i].data[0];
            const double y = Y.rows[i].data[0];
            if (isnan(x) || isnan(y)) continue;
            tx = std::fmax(tx, std::fabs(x));
            ty = std::fmax(ty, std::fabs(y));
        }
        z.ex = scale_exponent(tx);
        z.ey = scale_exponent(ty);
        for (unsigned int i = 0; i < X.m; ++i) {
            const double x = X.rows[i].data[0];
            const double y = Y.rows[i].data[0];
            if (isnan(x) || isnan(y)) continue;
            z.add(x, y);
        }
    }
    z.to_means();
    if (z.both_vary()) {
        r = z.abs_corr();
    } else if (z.xx == 0.0 && z.yy == 0.0) {
        // Two columns of zeros are taken as perfectly correlated.
        r = 1.0;
    } else {
        r = NAN;
    }
    if (z.k == 0) r = NAN;
    return kNormal;
}

int abs_corrcoef(CMatrix& X, CMatrix& C, bool flag) {
    // P is taken before C is resized, so X may be C. Only P is read: with
    // the flag true P never changes, so its NaN are exactly X's; with the
    // flag false its NaN become 0 as they are met and stay 0 for later pairs.
    OwnedMatrix P;
    P.CopyFrom(X);
    if (!P.ok()) return fail_out_of_memory(C);
    const unsigned int m = P.m, n = P.n;
    if (!resize_target(C, n, n)) return kOutOfMemory;

    // Each column's scale from all its numbers (a NaN read as 0 changes no
    // maximum).
    std::unique_ptr<int[]> e(n > 0 ? detail::try_new_array<int>(n) : nullptr);
    if (n > 0 && !e) return fail_out_of_memory(C);
    for (unsigned int a = 0; a < n; ++a) {
        double top = 0.0;
        for (unsigned int i = 0; i < m; ++i) {
            const double v = P.rows[i].data[a];
            if (!isnan(v)) top = std::fmax(top, std::fabs(v));
        }
        e[a] = scale_exponent(top);
    }
    for (unsigned int a = 0; a < n; ++a) C.rows[a].data[a] = 1.0;
    for (unsigned int a = 1; a < n; ++a) {
        for (unsigned int b = 0; b < a; ++b) {
            PairMoments z;
            z.ex = e[a];
            z.ey = e[b];
            for (unsigned int i = 0; i < m; ++i) {
                double& pa = P.rows[i].data[a];
                double& pb = P.rows[i].data[b];
                if (flag && (isnan(pa) || isnan(pb))) continue;
                if (isnan(pa)) pa = 0.0;
                if (isnan(pb)) pb = 0.0;
                z.add(pa, pb);
            }
            z.to_means();
            const double v = z.both_vary() && z.k > 0 ? z.abs_corr() : NAN;
            C.rows[a].data[b] = v;
            C.rows[b].data[a] = v;
        }
    }
    return kNormal;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
