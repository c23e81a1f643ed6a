// Natural cubic splines: the worked example, straight lines, values at and
// outside the knots, the interval an interior knot takes, NaN and short
// inputs, and agreement with scipy's natural spline on a real well curve.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::same_bits;

constexpr double kEps = 2.220446049250313e-16;

// Knots and values with y2 fitted, natural ends.
struct Spline {
    std::vector<double> x, y, y2;
    Spline(std::vector<double> xs, std::vector<double> ys)
        : x(std::move(xs)), y(std::move(ys)), y2(x.size(), 0.0) {
        spline_fit(x.data(), y.data(), y2.data(), last());
    }
    unsigned int last() const { return static_cast<unsigned int>(x.size() - 1); }
    double at(double t) { return splind(x.data(), y.data(), y2.data(), last(), t); }
};

// The three-knot example: y2[1] = -3, and the value inside, at the middle
// knot, and constant on either side outside.
TEST(SplineTest, ThreeKnotExample) {
    Spline s({0, 1, 2}, {0, 1, 0});
    EXPECT_EQ(s.y2[0], 0.0);
    EXPECT_DOUBLE_EQ(s.y2[1], -3.0);
    EXPECT_EQ(s.y2[2], 0.0);
    struct Case {
        double t, want;
    };
    const Case cases[] = {{-1, 0}, {0.5, 0.6875}, {1, 1}, {1.5, 0.6875}, {3, 0}, {2, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_NEAR(s.at(c.t), c.want, 4 * kEps) << "t = " << c.t;
}

// Data on a line: the second derivatives vanish to rounding and the line is
// reproduced inside the knots, also with uneven spacing.
TEST(SplineTest, StraightLineReproduced) {
    const std::vector<double> x{-3, -2.5, -1, 0.25, 2, 2.125, 7, 11};
    std::vector<double> y;
    for (double v : x) y.push_back(1.5 * v - 4.0);
    Spline s(x, y);
    for (std::size_t i = 1; i + 1 < x.size(); ++i) EXPECT_NEAR(s.y2[i], 0.0, 64 * kEps) << i;
    for (double t = -3.0; t <= 11.0; t += 0.0625)
        EXPECT_NEAR(s.at(t), 1.5 * t - 4.0, 64 * kEps) << "t = " << t;
}

// At a knot the tabulated value comes back; outside the knots the end
// values, however far out.
TEST(SplineTest, KnotsAndOutside) {
    Spline s({0, 0.5, 2, 2.25, 4, 5}, {3, -1, 4, 1, -5, 9});
    for (std::size_t k = 0; k < s.x.size(); ++k)
        EXPECT_NEAR(s.at(s.x[k]), s.y[k], 16 * kEps) << "knot " << k;
    EXPECT_EQ(s.at(s.x[0]), s.y[0]);
    EXPECT_EQ(s.at(-1e300), 3.0);
    EXPECT_EQ(s.at(std::nextafter(0.0, -1.0)), 3.0);
    EXPECT_EQ(s.at(std::nextafter(5.0, 6.0)), 9.0);
    EXPECT_EQ(s.at(INFINITY), 9.0);
    EXPECT_EQ(s.at(-INFINITY), 3.0);
}

// The formula of one interval, the scan's choice of interval written out:
// the first k with t <= x[k], j = k - 1.
double scanned(const Spline& s, double t) {
    const unsigned int n = s.last();
    if (t > s.x[n]) return s.y[n];
    if (t <= s.x[0]) return s.y[0];
    unsigned int k = 1;
    while (!(t <= s.x[k])) ++k;
    const unsigned int j = k - 1;
    const double h = s.x[k] - s.x[j], u = (t - s.x[j]) / h, c = 1 - u, q = h * h / 6;
    const double B = s.y2[k] * q * u, A = s.y2[j] * q * c;
    return s.y[k] * u - B + s.y[j] * c - A + B * u * u + A * c * c;
}

// The interval search gives the left-to-right scan's interval, so the same
// bits: at every knot (the interval to its left), beside every knot, and
// at points in between, on knots of uneven spacing.
TEST(SplineTest, SameIntervalAsTheScan) {
    std::vector<double> x{0}, y{1};
    for (int i = 1; i <= 40; ++i) {
        x.push_back(x.back() + 0.1 + (i % 7) * 0.37);
        y.push_back(std::sin(0.3 * i) * 10.0);
    }
    Spline s(x, y);
    std::vector<double> points;
    for (double k : x) {
        points.push_back(k);
        points.push_back(std::nextafter(k, -1e9));
        points.push_back(std::nextafter(k, 1e9));
    }
    for (double t = -1.0; t < x.back() + 1.0; t += 0.01) points.push_back(t);
    for (double t : points) EXPECT_TRUE(same_bits(s.at(t), scanned(s, t))) << "t = " << t;
}

// A NaN abscissa lies in no interval: NaN, without reading past the knots.
TEST(SplineTest, NanAbscissaGivesNan) {
    Spline s({0, 1, 2}, {0, 1, 0});
    EXPECT_TRUE(std::isnan(s.at(NAN)));
}

// Fewer than three knots: the library's contract exit, before any array is
// touched (null pointers show nothing is read).
TEST(SplineDeathTest, FewerThanThreeKnotsExit) {
    for (unsigned int n : {0u, 1u}) {
        SCOPED_TRACE(n);
        EXPECT_EXIT(spline_fit(nullptr, nullptr, nullptr, n), testing::ExitedWithCode(1), "^$");
        EXPECT_EXIT(splind(nullptr, nullptr, nullptr, n, 0.5), testing::ExitedWithCode(1), "^$");
    }
}

// ---- Against scipy's natural spline on a real curve ----------------------------

// The GR column of the well's curves file, non-NaN rows, in increasing
// depth: the knots the reference script used.
void load_gr(std::vector<double>& x, std::vector<double>& y) {
    std::ifstream in(std::string(TESSEL_TEST_DATA_DIR) + "/L07-04_curves.txt");
    ASSERT_TRUE(in) << "curves file";
    std::string line;
    std::vector<double> depth, gr;
    while (std::getline(in, line)) {
        const char* p = line.c_str();
        char* end = nullptr;
        const double d = std::strtod(p, &end);
        const double g = std::strtod(end, nullptr);
        if (std::isnan(g)) continue;
        depth.push_back(d);
        gr.push_back(g);
    }
    x.assign(depth.rbegin(), depth.rend());
    y.assign(gr.rbegin(), gr.rend());
}

// The GR log resampled to a one-foot step (and a few knots and outside
// points) agrees with scipy within 1e-12 of the curve's range.
TEST(SplineReferenceTest, WellCurveMatchesScipy) {
    std::vector<double> x, y;
    load_gr(x, y);
    ASSERT_GT(x.size(), 5000u);
    for (std::size_t i = 1; i < x.size(); ++i) ASSERT_LT(x[i - 1], x[i]) << i;
    Spline s(x, y);
    double lo = y[0], hi = y[0];
    for (double v : y) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double tol = 1e-12 * (hi - lo);

    std::ifstream ref(std::string(TESSEL_TEST_DATA_DIR) + "/spline/gr_resampled.txt");
    ASSERT_TRUE(ref) << "reference file";
    double t, want;
    std::size_t points = 0;
    double worst = 0.0;
    while (ref >> t >> want) {
        ++points;
        const double got = s.at(t);
        worst = std::max(worst, std::fabs(got - want));
        EXPECT_NEAR(got, want, tol) << "depth " << t;
    }
    EXPECT_GT(points, 1000u);
    std::ostringstream text;
    text << worst / (hi - lo);
    RecordProperty("worst_relative_to_range", text.str());
}

}  // namespace
