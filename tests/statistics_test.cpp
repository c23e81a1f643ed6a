// Column statistics, min-max normalization, covariance and absolute
// correlation: results, each function's NaN rule, result names, refusals
// with the target untouched, sources that are also the target, and what a
// failed resize of the target leaves.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
namespace Status = Ostrin::Algorithm;

using tessel_test::kNaN;

using tessel_test::Holds;
using tessel_test::Owned;
using tessel_test::Rows;

// One column holding the values.
Rows column(const std::vector<double>& v) {
    Rows r;
    for (double x : v) r.push_back({x});
    return r;
}

// ---- Sums and means ----------------------------------------------------

// sum adds in row order and a NaN spoils its column; mean divides by m
// (population mean); both name the result after the source.
TEST(SumMeanTest, Cases) {
    struct Case {
        const char* name;
        Rows x;
        Rows sum, mean;
    };
    const Case cases[] = {
        {"plain", {{1, 2}, {3, 4}}, {{4, 6}}, {{2, 3}}},
        {"NaN in column 1", {{1, kNaN}, {3, 4}}, {{4, kNaN}}, {{2, kNaN}}},
        {"one row", {{-1.5, 0}}, {{-1.5, 0}}, {{-1.5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(c.x, "X");
        Owned Y({{42}}, "Y");
        sum(X, Y);
        EXPECT_TRUE(Holds(Y, c.sum));
        EXPECT_EQ(Y.GetName(), "X_SUM");
        mean(X, Y);
        EXPECT_TRUE(Holds(Y, c.mean));
        EXPECT_EQ(Y.GetName(), "X_MEAN");
    }

    // Without rows the sums are 0 and the means 0 / 0.
    Owned none({}, "none", 2);
    Owned Y;
    sum(none, Y);
    EXPECT_TRUE(Holds(Y, {{0, 0}}));
    mean(none, Y);
    EXPECT_TRUE(Holds(Y, {{kNaN, kNaN}}));
}

// Written over its own source, each gives what a separate target gives.
TEST(SumMeanTest, SourceIsTarget) {
    Owned X({{1, 2}, {3, 4}}, "X");
    mean(X, X);
    EXPECT_TRUE(Holds(X, {{2, 3}}));
    EXPECT_EQ(X.GetName(), "X_MEAN");
    Owned Z({{1, 2}, {3, 4}}, "Z");
    sum(Z, Z);
    EXPECT_TRUE(Holds(Z, {{4, 6}}));
    EXPECT_EQ(Z.GetName(), "Z_SUM");
}

// nan_mean skips NaN and gives NaN only for a column without any number.
TEST(NanMeanTest, SkipsNaN) {
    Owned X({{1, kNaN, 5}, {kNaN, kNaN, 5}, {3, kNaN, 6}}, "X");
    Owned Y({{42}}, "Y");
    nan_mean(X, Y);
    EXPECT_TRUE(Holds(Y, {{2, kNaN, 16.0 / 3.0}}));
    EXPECT_EQ(Y.GetName(), "X_MEAN");

    nan_mean(X, X);
    EXPECT_TRUE(Holds(X, {{2, kNaN, 16.0 / 3.0}}));
}

// stddev: sample deviation of the numbers of column 0 only.
TEST(StddevTest, Cases) {
    struct Case {
        const char* name;
        Rows x;
        double want;
    };
    const Case cases[] = {
        {"1 2 3 4", column({1, 2, 3, 4}), std::sqrt(5.0 / 3.0)},
        {"one number", column({7}), 0.0},
        {"one number among NaN", column({kNaN, 7, kNaN}), 0.0},
        {"NaN skipped", column({1, kNaN, 3}), std::sqrt(2.0)},
        {"only NaN", column({kNaN, kNaN}), kNaN},
        {"other columns ignored", {{1, 100}, {3, -100}}, std::sqrt(2.0)},
        {"no columns", {{}, {}}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(c.x);
        const double s = stddev(X);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(s)) << s;
        else
            EXPECT_NEAR(s, c.want, 1e-15);
    }
    Owned none({}, "", 1);
    EXPECT_TRUE(std::isnan(stddev(none)));
}

// ---- Normalization -----------------------------------------------------

// R's NaN-free range maps each column of X onto [-1, 1] without clipping; a
// constant column of R or one without numbers gives 0; NaN stays NaN.
// denormalization with the same R maps back, and gives 0 for the columns
// that are not usable.
TEST(MinmaxNormalizationTest, MapsByRangeOfR) {
    Owned R({{0, 4, kNaN}, {kNaN, 4, kNaN}, {10, 4, kNaN}}, "R");
    Owned X({{20, 4, 1}, {-10, 7, kNaN}, {5, kNaN, 3}}, "X");
    Owned Y({{42}}, "Y");
    EXPECT_EQ(minmax_normalization(R, X, Y), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{3, 0, 0}, {-3, 0, kNaN}, {0, kNaN, 0}}));
    EXPECT_EQ(Y.GetName(), "Y");

    Owned N({{1, 0.5, 1}, {-1, 2, kNaN}, {0, kNaN, 3}}, "N");
    Owned D({{42}}, "D");
    EXPECT_EQ(denormalization(R, N, D), Status::kNormal);
    EXPECT_TRUE(Holds(D, {{10, 0, 0}, {0, 0, kNaN}, {5, kNaN, 0}}));
    EXPECT_EQ(D.GetName(), "D");
}

// The two-matrix form maps each column from its own range; denormalizing
// with the same matrix gives the data back.
TEST(MinmaxNormalizationTest, OwnRangeAndRoundTrip) {
    Owned X({{0, 1}, {5, 3}, {10, 2}}, "X");
    Owned Y;
    EXPECT_EQ(minmax_normalization(X, Y), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{-1, -1}, {0, 1}, {1, 0}}));
    Owned back;
    EXPECT_EQ(denormalization(X, Y, back), Status::kNormal);
    EXPECT_TRUE(Holds(back, {{0, 1}, {5, 3}, {10, 2}}));
}

// Both mappings are evaluated in the written order, bit for bit: callers
// compare their results exactly. The range and values are chosen so that a
// reciprocal 2 / (hi - lo) or an expanded form rounds differently.
TEST(MinmaxNormalizationTest, ArithmeticOrder) {
    const double lo = 0.1, hi = 0.37;
    const std::vector<double> xs = {0.25, 0.37, 0.1, 1.3, -0.35, 0.333, -1, -0.999};
    Owned R(column({0.3, hi, lo}));
    Owned X(column(xs));
    Owned Y, Z;
    ASSERT_EQ(minmax_normalization(R, X, Y), Status::kNormal);
    ASSERT_EQ(denormalization(R, X, Z), Status::kNormal);
    for (unsigned int i = 0; i < xs.size(); ++i) {
        SCOPED_TRACE(xs[i]);
        EXPECT_EQ(Y[i][0], 2 * (xs[i] - lo) / (hi - lo) - 1);
        EXPECT_EQ(Z[i][0], (xs[i] + 1) * (hi - lo) / 2 + lo);
    }
}

// Refusals leave the target exactly as it was: X as Y, R with another
// column count, R without rows.
TEST(MinmaxNormalizationTest, Refusals) {
    using Map = int (*)(CMatrix&, CMatrix&, CMatrix&);
    for (Map fn : {Map(minmax_normalization), Map(denormalization)}) {
        SCOPED_TRACE(fn == Map(minmax_normalization) ? "minmax_normalization" : "denormalization");
        Owned X({{1, 2}, {3, 4}}, "X");
        Owned R3({{1, 2, 3}, {4, 5, 6}});
        Owned R0({}, "", 2);
        Owned Y({{42}}, "Y");
        EXPECT_EQ(fn(X, X, X), Status::kSameMatrix);
        EXPECT_TRUE(Holds(X, {{1, 2}, {3, 4}}));
        EXPECT_EQ(fn(R3, X, Y), Status::kInvalidExpected);
        EXPECT_TRUE(Holds(Y, {{42}}));
        EXPECT_EQ(fn(R0, X, Y), Status::kInvalidExpected);
        EXPECT_TRUE(Holds(Y, {{42}}));
        EXPECT_EQ(Y.GetName(), "Y");
    }
    Owned X({{1}, {3}});
    EXPECT_EQ(minmax_normalization(X, X), Status::kSameMatrix);
}

// R as the target: its range is taken before the target is resized.
TEST(MinmaxNormalizationTest, ReferenceIsTarget) {
    Owned X({{5}, {20}});
    Owned RY({{0}, {10}, {kNaN}}, "RY");
    EXPECT_EQ(minmax_normalization(RY, X, RY), Status::kNormal);
    EXPECT_TRUE(Holds(RY, {{0}, {3}}));
    Owned RD({{0}, {10}});
    Owned N({{-1}, {1}, {0}});
    EXPECT_EQ(denormalization(RD, N, RD), Status::kNormal);
    EXPECT_TRUE(Holds(RD, {{0}, {10}, {5}}));
}

// Fixed bounds map onto [0, 1] with clipping and keep NaN; bounds that are
// not strictly ordered are refused with X unchanged.
TEST(GlobalMinmaxNormalizationTest, BoundsAndRefusals) {
    Owned X({{-5, 5, 15}, {0, 10, kNaN}}, "X");
    EXPECT_EQ(global_minmax_normalization(X, 0, 10), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{0, 0.5, 1}, {0, 1, kNaN}}));
    EXPECT_EQ(X.GetName(), "X");

    struct Case {
        const char* name;
        double low, high;
    };
    const Case cases[] = {
        {"equal", 3, 3}, {"reversed", 10, 0}, {"NaN low", kNaN, 1}, {"NaN high", 0, kNaN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A({{-5, 5, kNaN}});
        EXPECT_EQ(global_minmax_normalization(A, c.low, c.high), Status::kGlobalMinMax);
        EXPECT_TRUE(Holds(A, {{-5, 5, kNaN}}));
    }
}

// ---- Covariance --------------------------------------------------------

// Means come from every number of a column, each entry from the rows where
// both its columns hold numbers; divisor count - 1, the plain sum when at
// most one row qualifies. Both triangles are computed.
TEST(CovTest, PairwiseDeletion) {
    struct Case {
        const char* name;
        Rows x;
        Rows want;
    };
    const Case cases[] = {
        {"identical columns", {{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {1, 1}}},
        // Means 3 and 3 over all numbers; the pair uses rows 0 and 2 with
        // those means (2), not the pair's own means (which would give 4).
        {"NaN in both columns", {{1, 2}, {5, kNaN}, {3, 6}, {kNaN, 1}}, {{4, 2}, {2, 7}}},
        {"one common row", {{1, kNaN}, {3, 5}, {kNaN, 9}}, {{2, -2}, {-2, 8}}},
        {"column without numbers", {{1, kNaN}, {2, kNaN}}, {{0.5, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(c.x, "X");
        Owned C({{42}}, "C");
        EXPECT_EQ(cov(X, C), Status::kNormal);
        EXPECT_TRUE(Holds(C, c.want, 1e-14));
        EXPECT_EQ(C.GetName(), "X_cov");
        EXPECT_TRUE(Holds(X, c.x));
    }
}

// X as C is refused untouched; a shallow copy of C as X works from the data.
TEST(CovTest, SourceIsTarget) {
    Owned X({{1, 1}, {2, 2}, {3, 3}}, "X");
    EXPECT_EQ(cov(X, X), Status::kSameMatrix);
    EXPECT_TRUE(Holds(X, {{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(X.GetName(), "X");
    CMatrix alias = X;
    EXPECT_EQ(cov(alias, X), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{1, 1}, {1, 1}}));
}

// ---- Correlation -------------------------------------------------------

// The two-column form over the rows where both are numbers; a constant
// column gives NaN unless both are all zeros, which gives 1.
TEST(AbsCorrcoefTest, ColumnCases) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        double want;
    };
    const Case cases[] = {
        {"reversed", {1, 2, 3}, {3, 2, 1}, 1.0},
        {"partial", {1, 2, 3, 4}, {1, 3, 2, 4}, 0.8},
        {"NaN rows left out", {1, kNaN, 2, 3, 100, 4}, {1, 50, 3, 2, kNaN, 4}, 0.8},
        {"both all zeros", {0, 0, 0}, {0, 0, 0}, 1.0},
        {"constant", {5, 5, 5}, {1, 2, 3}, kNaN},
        {"zeros against constant", {0, 0, 0}, {5, 5, 5}, kNaN},
        {"one common row", {2, kNaN}, {3, 1}, kNaN},
        {"no common row", {1, kNaN}, {kNaN, 2}, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(column(c.x));
        Owned Y(column(c.y));
        double r = -7;
        EXPECT_EQ(abs_corrcoef(X, Y, r), Status::kNormal);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(r)) << r;
        else
            EXPECT_NEAR(r, c.want, 1e-12);
    }
    Owned none({}, "", 1);
    Owned none2({}, "", 1);
    double r = 0;
    EXPECT_EQ(abs_corrcoef(none, none2, r), Status::kNormal);
    EXPECT_TRUE(std::isnan(r));
}

// Different row counts give 1006 with r reset to 0; one matrix against
// itself gives 1 without reading the data.
TEST(AbsCorrcoefTest, LengthAndSameMatrix) {
    Owned X(column({1, 2, 3}));
    Owned Y(column({1, 2}));
    double r = 5;
    EXPECT_EQ(abs_corrcoef(X, Y, r), Status::kCorrLength);
    EXPECT_EQ(r, 0.0);
    Owned N(column({kNaN, kNaN}));
    EXPECT_EQ(abs_corrcoef(N, N, r), Status::kNormal);
    EXPECT_EQ(r, 1.0);
}

// The value the matrix form must give for columns a and b: the two-column
// form on the same data, with NaN as 0 when the flag is false.
double pair_oracle(const Rows& x, unsigned int a, unsigned int b, bool flag) {
    std::vector<double> ca, cb;
    for (const auto& row : x) {
        ca.push_back(!flag && std::isnan(row[a]) ? 0.0 : row[a]);
        cb.push_back(!flag && std::isnan(row[b]) ? 0.0 : row[b]);
    }
    Owned A(column(ca)), B(column(cb));
    double r = 0;
    abs_corrcoef(A, B, r);
    return r;
}

// The matrix form: ones on the diagonal, symmetric; with the flag true a
// NaN leaves its row out of the pairs of its column only, with the flag
// false it counts as 0. X keeps its NaN and C its name.
TEST(AbsCorrcoefTest, MatrixFlag) {
    const Rows x = {{1, 1, 2}, {2, 3, 4}, {3, 2, 6}, {4, 4, 8}, {kNaN, 10, 3}};
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "flag true" : "flag false");
        Owned X(x, "X");
        Owned C({{42}}, "C");
        EXPECT_EQ(abs_corrcoef(X, C, flag), Status::kNormal);
        ASSERT_EQ(C.M(), 3u);
        ASSERT_EQ(C.N(), 3u);
        EXPECT_EQ(C.GetName(), "C");
        EXPECT_TRUE(Holds(X, x));
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_EQ(C[a][a], 1.0);
            for (unsigned int b = 0; b < a; ++b) {
                SCOPED_TRACE(testing::Message() << "pair " << a << ", " << b);
                EXPECT_EQ(C[a][b], C[b][a]);
                EXPECT_NEAR(C[a][b], pair_oracle(x, a, b, flag), 1e-12);
            }
        }
        if (flag) {
            EXPECT_NEAR(C[1][0], 0.8, 1e-12);
            EXPECT_NEAR(C[2][0], 1.0, 1e-12);
        }
    }
}

// Unlike the two-column form, all-zero columns give NaN here, as does any
// constant column.
TEST(AbsCorrcoefTest, MatrixConstantColumns) {
    Owned X({{0, 0, 5, 1}, {0, 0, 5, 2}, {0, 0, 5, 3}});
    Owned C;
    EXPECT_EQ(abs_corrcoef(X, C, true), Status::kNormal);
    EXPECT_TRUE(Holds(C, {{1, kNaN, kNaN, kNaN},
                          {kNaN, 1, kNaN, kNaN},
                          {kNaN, kNaN, 1, kNaN},
                          {kNaN, kNaN, kNaN, 1}}));
}

// X as C gives what a separate C gives.
TEST(AbsCorrcoefTest, MatrixSourceIsTarget) {
    const Rows x = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {kNaN, 9}};
    Owned X(x, "X");
    EXPECT_EQ(abs_corrcoef(X, X, true), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{1, 0.8}, {0.8, 1}}, 1e-12));
    EXPECT_EQ(X.GetName(), "X");
}

// Columns near the ends of the double range correlate as the same columns
// in ordinary units: the moments are summed on power-of-two scaled values,
// so 1e301-scale data neither overflow nor 1e-301-scale data underflow, and
// ordinary data keep their bits.
TEST(AbsCorrcoefTest, ScaleOfTheDataDoesNotMatter) {
    const std::vector<double> x = {1, 2.5, kNaN, 3, 4.25, -1, 7}, y = {1, 3, 2, 2, kNaN, 0.5, 6};
    Owned X0(column(x)), Y0(column(y));
    double want = 0;
    ASSERT_EQ(abs_corrcoef(X0, Y0, want), Status::kNormal);
    ASSERT_NEAR(want, 0.9, 0.1);
    const int cases[][2] = {{1000, 1000}, {1000, 0}, {-1000, -1000}, {-1000, 1000}, {0, 1020}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + ", " + std::to_string(c[1]));
        std::vector<double> xs(x), ys(y);
        for (double& v : xs) v = std::ldexp(v, c[0]);
        for (double& v : ys) v = std::ldexp(v, c[1]);
        Owned X(column(xs)), Y(column(ys));
        double r = 0;
        ASSERT_EQ(abs_corrcoef(X, Y, r), Status::kNormal);
        EXPECT_EQ(r, want);
        // The matrix form, each pair scaled by its own columns.
        Rows rows;
        for (std::size_t i = 0; i < x.size(); ++i) rows.push_back({xs[i], ys[i], x[i]});
        Owned M(rows), C;
        ASSERT_EQ(abs_corrcoef(M, C, true), Status::kNormal);
        EXPECT_EQ(C[1][0], want);
        EXPECT_EQ(C[0][1], want);
        EXPECT_NEAR(C[2][0], 1.0, 1e-15);
    }
}

// ---- Failed resize of the target ---------------------------------------
//
// Each case runs in a death-test child whose address space is capped a
// little above what it maps already, so an n x n target for a wide matrix
// cannot be had. The child exits with 0 when every check held, else with
// the number of the first failed check (named on stderr).

using tessel_test::run_capped;

int check_1023(int status, const CMatrix& C) {
    if (status != Status::kOutOfMemory) return 1;
    if (C.GetErrorCode() != Status::kOutOfMemory) return 2;
    if (C.rows != nullptr || C.M() != 0 || C.N() != 0) return 3;
    return 0;
}

// cov and the correlation matrix of a 0 x 2^24 matrix need a 2^24 x 2^24
// target, whose row array alone exceeds the cap, so the very first
// allocation of the target fails (memory freed under ASan stays in its
// quarantine, and a failure late in the rows would leave the sanitizer no
// room for its own exit work). Both return 1023, target empty with 1023.
TEST(StatisticsOutOfMemoryDeathTest, FailedTargetResizeStops) {
    struct Case {
        const char* name;
        int (*body)();
    };
    const Case cases[] = {
        {"cov",
         [] {
             Owned X({}, "X", 1u << 24);
             Owned C({{42}}, "C");
             return check_1023(cov(X, C), C);
         }},
        {"abs_corrcoef matrix",
         [] {
             Owned X({}, "X", 1u << 24);
             Owned C({{42}}, "C");
             return check_1023(abs_corrcoef(X, C, false), C);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_capped(c.body), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
