// Tests of the trend model: the trend under the GRNN, its choice by
// cross-validation, coverage, the extrapolation flag and the spread, on
// synthetic data whose answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "support.h"

namespace {

using Ostrin::Algorithm::kGrnnDimension;
using Ostrin::Algorithm::kGrnnSampleCount;
using Ostrin::Algorithm::kNormal;
using Ostrin::Algorithm::kSameMatrix;
using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::isnan;
namespace Tsl = Ostrin::Algorithm::Tessel;
using tessel_test::Owned;
using tessel_test::Rows;

using tessel_test::kNaN;

// Uniform and Gaussian draws from one seeded stream (Box-Muller, so the
// same numbers on every standard library).
struct Draw {
    std::mt19937_64 gen;
    explicit Draw(std::uint64_t seed) : gen(seed) {}
    double uniform(double a, double b) {
        return a + (b - a) * static_cast<double>(gen() >> 11) * 0x1.0p-53;
    }
    double gauss() {
        const double u1 = 1.0 - uniform(0.0, 1.0), u2 = uniform(0.0, 1.0);
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
};

using Box = std::vector<std::pair<double, double>>;

// Inputs drawn in a box, the noiseless target f(x) and the measured one.
struct Samples {
    Rows x, truth, y;
    template <class F>
    void add(Draw& d, std::size_t count, const Box& box, F f, double noise) {
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<double> v;
            for (const auto& b : box) v.push_back(d.uniform(b.first, b.second));
            const double t = f(v);
            x.push_back(v);
            truth.push_back({t});
            y.push_back({t + noise * d.gauss()});
        }
    }
};

// The outputs of one model_predict.
struct Prediction {
    Owned P, S, C, F;
    int status = -2;
    Prediction(CMatrix& X, CMatrix& Y, CMatrix& T, const Tsl::model_settings& s) {
        status = Tsl::model_predict(X, Y, T, s, P, S, C, F, nullptr);
    }
};

// rms of P - want over the rows from `first` to `last` - 1.
double rms(const CMatrix& P, const Rows& want, std::size_t first, std::size_t last) {
    double sq = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        const double e = P[static_cast<unsigned int>(i)][0] - want[i][0];
        sq += e * e;
    }
    return std::sqrt(sq / static_cast<double>(last - first));
}

Tsl::model_settings settings(int trend, double sigma, unsigned int threads = 1) {
    Tsl::model_settings s;
    s.trend = trend;
    s.sigma = sigma;
    s.threads = threads;
    return s;
}

// A linear target with a local bump: trend + GRNN recovers it to its noise
// level, in the training range and beyond it, where the GRNN alone can only
// repeat the targets it has seen; auto cross-validation chooses the trend.
TEST(TrendModelTest, LinearPlusBumpIsRecoveredBeyondTheTrainingRange) {
    const double noise = 0.05;
    auto f = [](const std::vector<double>& x) {
        const double b = x[0] - 0.5;
        return 3.0 * x[0] - x[1] + 0.5 * std::exp(-b * b / (2 * 0.05 * 0.05));
    };
    Draw d(7);
    Samples train, test;
    train.add(d, 1500, {{0, 1}, {0, 1}}, f, noise);
    test.add(d, 200, {{0.02, 0.98}, {0.02, 0.98}}, f, 0.0);  // rows 0 .. 199 inside
    test.add(d, 200, {{1.1, 1.4}, {0, 1}}, f, 0.0);          // rows 200 .. 399 beyond
    Owned X(train.x), Y(train.y), T(test.x);

    Tsl::model_search s;
    ASSERT_EQ(Tsl::choose_model(X, Y, Tsl::model_options(), s, nullptr), kNormal);
    EXPECT_EQ(s.trend, Tsl::kTrendLinear);
    EXPECT_EQ(s.rows, 1500u);
    EXPECT_EQ(s.none.size(), 9u);  // every other grid width and the last
    EXPECT_EQ(s.linear.size(), 16u + 8u);

    Prediction both(X, Y, T, settings(s.trend, s.sigma));
    ASSERT_EQ(both.status, kNormal);
    EXPECT_LT(rms(both.P, test.truth, 0, 200), noise);
    EXPECT_LT(rms(both.P, test.truth, 200, 400), 2 * noise);
    // Every row beyond the box is flagged, none inside.
    for (unsigned int i = 0; i < 400; ++i)
        EXPECT_EQ(static_cast<int>(both.F[i][0]) & Tsl::kFlagExtrapolated, i < 200 ? 0 : 1) << i;

    Tsl::model_options none;
    none.trend = Tsl::kTrendNone;
    Tsl::model_search g;
    ASSERT_EQ(Tsl::choose_model(X, Y, none, g, nullptr), kNormal);
    EXPECT_TRUE(g.linear.empty());
    Prediction alone(X, Y, T, settings(Tsl::kTrendNone, g.sigma));
    ASSERT_EQ(alone.status, kNormal);
    EXPECT_GT(rms(alone.P, test.truth, 200, 400), 10 * noise);
}

// A target with no linear part (a bump at the box's centre): auto either
// keeps the constant trend or predicts as well as it, within 2 %.
TEST(TrendModelTest, PureLocalTargetIsNotHarmedByAuto) {
    auto f = [](const std::vector<double>& x) {
        const double a = x[0] - 0.5, b = x[1] - 0.5;
        return std::exp(-(a * a + b * b) / (2 * 0.15 * 0.15));
    };
    Draw d(11);
    Samples train, test;
    train.add(d, 1200, {{0, 1}, {0, 1}}, f, 0.02);
    test.add(d, 400, {{0, 1}, {0, 1}}, f, 0.0);
    Owned X(train.x), Y(train.y), T(test.x);

    Tsl::model_search a;
    ASSERT_EQ(Tsl::choose_model(X, Y, Tsl::model_options(), a, nullptr), kNormal);
    Tsl::model_options none;
    none.trend = Tsl::kTrendNone;
    Tsl::model_search g;
    ASSERT_EQ(Tsl::choose_model(X, Y, none, g, nullptr), kNormal);
    Prediction pa(X, Y, T, settings(a.trend, a.sigma));
    Prediction pg(X, Y, T, settings(Tsl::kTrendNone, g.sigma));
    const double ra = rms(pa.P, test.truth, 0, 400), rg = rms(pg.P, test.truth, 0, 400);
    EXPECT_TRUE(a.trend == Tsl::kTrendNone || ra <= 1.02 * rg) << ra << " " << rg;
}

// Half the test rows inside the training box, half well outside it:
// coverage near 1 inside and near 0 outside, where the GRNN has no support
// and the trend alone predicts, flagged.
TEST(TrendModelTest, CoverageAndExtrapolationOnAHalfOutsideTestSet) {
    auto f = [](const std::vector<double>& x) { return x[0] + 2.0 * x[1]; };
    Draw d(3);
    Samples train, test;
    train.add(d, 2000, {{0, 1}, {0, 1}}, f, 0.01);
    test.add(d, 100, {{0.2, 0.8}, {0.2, 0.8}}, f, 0.0);
    test.add(d, 100, {{2.0, 3.0}, {0, 1}}, f, 0.0);
    Owned X(train.x), Y(train.y), T(test.x);
    Prediction p(X, Y, T, settings(Tsl::kTrendLinear, 0.05));
    ASSERT_EQ(p.status, kNormal);
    for (unsigned int i = 0; i < 200; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const int flags = static_cast<int>(p.F[i][0]);
        if (i < 100) {
            EXPECT_EQ(flags, 0);
            EXPECT_GT(p.C[i][0], 0.3);
            EXPECT_LT(p.C[i][0], 3.0);
            EXPECT_FALSE(isnan(p.S[i][0]));
        } else {
            EXPECT_EQ(flags, Tsl::kFlagExtrapolated + Tsl::kFlagTrendOnly);
            EXPECT_EQ(p.C[i][0], 0.0);
            EXPECT_TRUE(isnan(p.S[i][0]));
        }
    }
    // The trend alone carries the linear target out of the box.
    EXPECT_LT(rms(p.P, test.truth, 100, 200), 0.05);
}

// Gaussian noise around a smooth target: the spread holds about 68 % and
// 95 % of the errors within one and two of it, in the cross-validation and
// on fresh samples.
TEST(TrendModelTest, SpreadIsCalibratedOnGaussianNoise) {
    const double noise = 0.1;
    auto f = [](const std::vector<double>& x) { return std::sin(3.0 * x[0]) + x[1]; };
    Draw d(5);
    Samples train, test;
    train.add(d, 3000, {{0, 1}, {0, 1}}, f, noise);
    test.add(d, 2000, {{0, 1}, {0, 1}}, f, noise);
    Owned X(train.x), Y(train.y), T(test.x);
    Tsl::model_search s;
    ASSERT_EQ(Tsl::choose_model(X, Y, Tsl::model_options(), s, nullptr), kNormal);
    EXPECT_NEAR(s.within1, 0.683, 0.05);
    EXPECT_NEAR(s.within2, 0.954, 0.03);
    Tsl::model_settings o = settings(s.trend, s.sigma);
    o.spread_scale = s.spread_scale;
    Prediction p(X, Y, T, o);
    ASSERT_EQ(p.status, kNormal);
    unsigned int in1 = 0, in2 = 0;
    for (unsigned int i = 0; i < 2000; ++i) {
        const double e = std::fabs(p.P[i][0] - test.y[i][0]);
        in1 += e <= p.S[i][0] ? 1 : 0;
        in2 += e <= 2 * p.S[i][0] ? 1 : 0;
    }
    EXPECT_NEAR(in1 / 2000.0, 0.683, 0.05);
    EXPECT_NEAR(in2 / 2000.0, 0.954, 0.03);
}

// The search and the prediction give the same bits on any thread count.
TEST(TrendModelTest, IdenticalForEveryThreadCount) {
    auto f = [](const std::vector<double>& x) { return x[0] * x[0] - x[1]; };
    Draw d(9);
    Samples train, test;
    train.add(d, 900, {{0, 1}, {0, 1}}, f, 0.05);
    test.add(d, 300, {{-0.2, 1.2}, {0, 1}}, f, 0.0);
    Owned X(train.x), Y(train.y), T(test.x);
    Tsl::model_options o;
    Tsl::model_search one;
    ASSERT_EQ(Tsl::choose_model(X, Y, o, one, nullptr), kNormal);
    Prediction p1(X, Y, T, settings(one.trend, one.sigma));
    for (unsigned int threads : {3u, 16u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        o.width.threads = threads;
        Tsl::model_search many;
        ASSERT_EQ(Tsl::choose_model(X, Y, o, many, nullptr), kNormal);
        EXPECT_TRUE(tessel_test::same_bits(many.sigma, one.sigma));
        EXPECT_TRUE(tessel_test::same_bits(many.rms, one.rms));
        EXPECT_EQ(many.within1, one.within1);
        Prediction pn(X, Y, T, settings(one.trend, one.sigma, threads));
        for (unsigned int i = 0; i < 300; ++i) {
            EXPECT_TRUE(tessel_test::same_bits(pn.P[i][0], p1.P[i][0])) << i;
            EXPECT_TRUE(tessel_test::same_bits(pn.S[i][0], p1.S[i][0])) << i;
            EXPECT_TRUE(tessel_test::same_bits(pn.C[i][0], p1.C[i][0])) << i;
        }
    }
}

// Targets of 1e301 scale (and 1e-301): the search and the prediction are
// those of the same targets in ordinary units, scaled, to the bit; the
// squared residuals behind the spread neither overflow nor underflow.
TEST(TrendModelTest, HugeAndTinyTargetsAreScaledOrdinaryOnes) {
    auto f = [](const std::vector<double>& x) { return 3 * x[0] + std::sin(6 * x[1]); };
    Draw d(5);
    Samples train, test;
    train.add(d, 400, {{0, 1}, {0, 1}}, f, 0.05);
    test.add(d, 100, {{-0.2, 1.2}, {0, 1}}, f, 0.0);
    Owned X(train.x), Y(train.y), T(test.x);
    Tsl::model_options o;
    o.width.grid = 8;
    o.width.refine = 3;
    Tsl::model_search plain;
    ASSERT_EQ(Tsl::choose_model(X, Y, o, plain, nullptr), kNormal);
    Prediction p0(X, Y, T, settings(plain.trend, plain.sigma));
    for (int e : {1000, -1000}) {
        SCOPED_TRACE("2^" + std::to_string(e));
        Owned Ys(train.y);
        for (unsigned int i = 0; i < Ys.M(); ++i) Ys[i][0] = std::ldexp(Ys[i][0], e);
        Tsl::model_search s;
        ASSERT_EQ(Tsl::choose_model(X, Ys, o, s, nullptr), kNormal);
        EXPECT_EQ(s.trend, plain.trend);
        EXPECT_TRUE(tessel_test::same_bits(s.sigma, plain.sigma));
        EXPECT_TRUE(tessel_test::same_bits(s.rms, std::ldexp(plain.rms, e)));
        EXPECT_EQ(s.within1, plain.within1);
        Prediction p(X, Ys, T, settings(plain.trend, plain.sigma));
        ASSERT_EQ(p.status, kNormal);
        for (unsigned int i = 0; i < 100; ++i) {
            EXPECT_TRUE(tessel_test::same_bits(p.P[i][0], std::ldexp(p0.P[i][0], e))) << i;
            EXPECT_TRUE(tessel_test::same_bits(p.S[i][0], std::ldexp(p0.S[i][0], e))) << i;
            EXPECT_TRUE(tessel_test::same_bits(p.C[i][0], p0.C[i][0])) << i;
        }
    }
}

// Missing values: a test row with a NaN input is NaN in every output;
// training rows with a NaN stay out; no usable training row leaves all NaN.
TEST(TrendModelTest, MissingValues) {
    Owned X(Rows{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {kNaN, 1.0}, {1.0, 1.0}});
    Owned Y(Rows{{0.0}, {1.0}, {2.0}, {100.0}, {3.0}});
    Owned T(Rows{{0.5, 0.5}, {kNaN, 0.5}});
    Prediction p(X, Y, T, settings(Tsl::kTrendLinear, 10.0));
    ASSERT_EQ(p.status, kNormal);
    // Exactly linear on the usable rows: the trend is y = x0 + 2 x1.
    EXPECT_NEAR(p.P[0][0], 1.5, 1e-12);
    EXPECT_EQ(p.F[0][0], 0.0);
    for (CMatrix* out : {&p.P, &p.S, &p.C, &p.F}) EXPECT_TRUE(isnan((*out)[1][0]));

    Owned Yn(Rows{{kNaN}, {kNaN}, {kNaN}, {kNaN}, {kNaN}});
    Prediction q(X, Yn, T, settings(Tsl::kTrendLinear, 0.1));
    ASSERT_EQ(q.status, kNormal);
    for (CMatrix* out : {&q.P, &q.S, &q.C, &q.F}) EXPECT_TRUE(isnan((*out)[0][0]));
}

// Shapes and outputs refused before anything is written.
TEST(TrendModelTest, RefusedShapesAndOutputs) {
    Owned X(Rows{{0.0}, {1.0}}), Y(Rows{{0.0}, {1.0}}), T(Rows{{0.5}});
    Owned T2(Rows{{0.5, 0.5}}), Y3(Rows{{0.0}, {1.0}, {2.0}});
    Owned P, S, C, F;
    const Tsl::model_settings s = settings(Tsl::kTrendLinear, 0.1);
    EXPECT_EQ(Tsl::model_predict(X, Y, T2, s, P, S, C, F, nullptr), kGrnnDimension);
    EXPECT_EQ(Tsl::model_predict(X, Y3, T, s, P, S, C, F, nullptr), kGrnnSampleCount);
    EXPECT_EQ(Tsl::model_predict(X, Y, T, s, P, P, C, F, nullptr), kSameMatrix);
    EXPECT_EQ(Tsl::model_predict(X, Y, T, s, X, S, C, F, nullptr), kSameMatrix);
    EXPECT_EQ(P.M(), 0u);
}

}  // namespace
