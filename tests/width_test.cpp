// Tests of the kernel-width search by cross-validation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "numeric.h"
#include "recorder.h"
#include "support.h"

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kDensityIncomplete;
using Ostrin::Algorithm::kGrnnSampleCount;
using Ostrin::Algorithm::kNormal;
using Ostrin::Algorithm::kOutOfMemory;
using Ostrin::Algorithm::Math::isnan;
using Ostrin::Algorithm::Tessel::choose_width;
using Ostrin::Algorithm::Tessel::width_options;
using Ostrin::Algorithm::Tessel::width_score;
using Ostrin::Algorithm::Tessel::width_search;
using tessel_test::Owned;
using tessel_test::Rows;

using tessel_test::kNaN;
const std::string kData = TESSEL_TEST_DATA_DIR;

// Whitespace-separated numbers of a text file, "NaN" included, one vector
// per line.
Rows read_numbers(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    Rows rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<double> v;
        std::string tok;
        while (ss >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
        if (!v.empty()) rows.push_back(v);
    }
    return rows;
}

// Columns `cols` of rows into an owned matrix.
void take(const Rows& rows, const std::vector<int>& cols, Owned& M) {
    M.Resize(static_cast<unsigned int>(rows.size()), static_cast<unsigned int>(cols.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t k = 0; k < cols.size(); ++k)
            M[static_cast<unsigned int>(i)][static_cast<unsigned int>(k)] = rows[i][cols[k]];
}

// |got - want| / (u * |want| * eps): the scores come from sums over about
// u kernel terms each, whose exponentials may differ from numpy's by 2 ulp.
double scaled_score_error(double got, double want, unsigned int u) {
    return std::fabs(got - want) / (u * tessel_test::divisor(std::fabs(want)) * tessel_test::kEps);
}

// The grid part of a search against "sigma rms coverage" lines.
void expect_grid(const width_search& s, const Rows& ref, std::size_t first_line) {
    ASSERT_GE(s.tried.size(), ref.size() - first_line);
    for (std::size_t i = first_line; i < ref.size(); ++i) {
        const width_score& w = s.tried[i - first_line];
        SCOPED_TRACE("sigma " + std::to_string(ref[i][0]));
        EXPECT_TRUE(tessel_test::ScaledOK(scaled_score_error(w.sigma, ref[i][0], 1)));
        EXPECT_TRUE(tessel_test::ScaledOK(scaled_score_error(w.rms, ref[i][1], s.rows)));
        EXPECT_EQ(w.coverage, ref[i][2]);
    }
}

struct L0704 {
    Owned X, Y;
    L0704() {
        // DEPT GR DT RHOB DRHO NPHI: DT from GR, RHOB, NPHI.
        const Rows rows = read_numbers(kData + "/L07-04_curves.txt");
        take(rows, {1, 3, 5}, X);
        take(rows, {2}, Y);
    }
};

// A smooth function plus noise: the chosen width is within a factor 1.5 of
// the one that minimizes the error against the noiseless function, and
// the grid's scores are those of the reference cross-validation.
TEST(ChooseWidthTest, SyntheticFindsTheKnownBestWidth) {
    const Rows rows = read_numbers(kData + "/width/synthetic.txt");
    const Rows ref = read_numbers(kData + "/width/synthetic_ref.txt");
    ASSERT_EQ(ref.size(), 17u);
    Owned X, Y;
    take(rows, {0, 1}, X);
    take(rows, {2}, Y);
    width_search s;
    ASSERT_EQ(choose_width(X, Y, width_options(), s, nullptr), kNormal);
    EXPECT_EQ(s.rows, 600u);
    EXPECT_EQ(s.tried.size(), 16u + 8u);
    expect_grid(s, ref, 1);
    const double best = ref[0][0];
    EXPECT_GT(s.sigma, best / 1.5);
    EXPECT_LT(s.sigma, best * 1.5);
    EXPECT_FALSE(s.at_edge);
    // The chosen width is the best of every width tried.
    for (const width_score& w : s.tried) EXPECT_LE(s.rms, w.rms);
}

// The real case: the grid's scores against the reference, and one search
// bit for bit whatever the thread count (more threads than folds too).
TEST(ChooseWidthTest, L0704IsIdenticalForEveryThreadCount) {
    L0704 w;
    const Rows ref = read_numbers(kData + "/width/L07-04_grid.txt");
    width_options o;
    width_search one;
    ASSERT_EQ(choose_width(w.X, w.Y, o, one, nullptr), kNormal);
    EXPECT_EQ(one.rows, 5066u);
    expect_grid(one, ref, 0);
    EXPECT_FALSE(one.at_edge);
    for (unsigned int threads : {3u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        o.threads = threads;
        width_search many;
        ASSERT_EQ(choose_width(w.X, w.Y, o, many, nullptr), kNormal);
        EXPECT_TRUE(tessel_test::same_bits(many.sigma, one.sigma));
        EXPECT_TRUE(tessel_test::same_bits(many.rms, one.rms));
        ASSERT_EQ(many.tried.size(), one.tried.size());
        for (std::size_t i = 0; i < one.tried.size(); ++i) {
            EXPECT_TRUE(tessel_test::same_bits(many.tried[i].sigma, one.tried[i].sigma)) << i;
            EXPECT_TRUE(tessel_test::same_bits(many.tried[i].rms, one.tried[i].rms)) << i;
            EXPECT_EQ(many.tried[i].coverage, one.tried[i].coverage) << i;
        }
    }
}

// Half the rows have an exact copy in every other fold, the other half no
// neighbour within reach of a tiny width: scoring only the rows it covers,
// that width would score 0 and win. It must not.
TEST(ChooseWidthTest, UncoveredRowsCountWithTheTrainingMean) {
    // Two clusters in column 1. Easy rows (column 1 = 1): the same ten
    // points, with their targets, in every fold. Hard rows (column 1 = 0):
    // 50 points spaced 0.02 along column 0 (0.04 once scaled), y = x, each
    // fold holding every fifth, so a fold's hard rows have neighbours only
    // in the other folds.
    Rows x, y;
    for (int f = 0; f < 5; ++f) {
        for (int e = 0; e < 10; ++e) {
            x.push_back({0.05 + 0.1 * e, 1.0});
            y.push_back({0.3 + 0.04 * e});
        }
        for (int h = f; h < 50; h += 5) {
            x.push_back({0.01 + 0.02 * h, 0.0});
            y.push_back({0.01 + 0.02 * h});
        }
    }
    Owned X(x), Y(y);
    width_options o;
    o.low = 1e-4;  // far below the hard rows' spacing
    width_search s;
    ASSERT_EQ(choose_width(X, Y, o, s, nullptr), kNormal);
    EXPECT_EQ(s.tried[0].coverage, 0.5);
    // Predicting the mean for the hard rows costs their spread.
    EXPECT_GT(s.tried[0].rms, 0.1);
    EXPECT_EQ(s.coverage, 1.0);
    EXPECT_GT(s.sigma, 0.005);
    EXPECT_LT(s.rms, 0.05);
}

// At a width too small to reach any other row every held-out row is scored
// with the mean target of its fold's training rows, so the score shows the
// folds: contiguous blocks, floor(u f / K) to floor(u (f + 1) / K), of the
// usable rows only. (No width then predicts a row: the search fails, its
// scores kept.)
TEST(ChooseWidthTest, FoldsAreContiguousBlocksOfTheUsableRows) {
    // Usable rows 0 .. 10 have y = x = i; three unusable rows (a NaN target,
    // a NaN input, both) sit among them and must not shift the blocks.
    Rows x, y;
    for (int i = 0; i < 11; ++i) {
        if (i == 3) x.push_back({2.5}), y.push_back({kNaN});
        if (i == 7) x.push_back({kNaN}), y.push_back({6.5});
        x.push_back({double(i)});
        y.push_back({double(i)});
    }
    x.push_back({kNaN});
    y.push_back({kNaN});
    Owned X(x), Y(y);
    width_options o;
    o.low = 1e-4;
    o.high = 2e-4;
    o.block = 0;  // K contiguous folds
    o.grid = 2;
    o.refine = 0;
    width_search s;
    ASSERT_EQ(choose_width(X, Y, o, s, nullptr), kDensityIncomplete);
    EXPECT_EQ(s.rows, 11u);
    // Blocks of 11 rows in 5 folds: {0,1} {2,3} {4,5} {6,7} {8,9,10}.
    const std::vector<std::vector<int>> blocks = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9, 10}};
    double sq = 0;
    for (const auto& b : blocks) {
        double sum = 55, count = 11;
        for (int i : b) sum -= i, count -= 1;
        for (int i : b) sq += (i - sum / count) * (i - sum / count);
    }
    ASSERT_EQ(s.tried.size(), 2u);
    EXPECT_EQ(s.tried[0].coverage, 0.0);
    EXPECT_NEAR(s.tried[0].rms, std::sqrt(sq / 11), 1e-12);
}

// Rows without a target or with a missing input are neither trained on nor
// scored, wherever they are: the search is that of the usable rows alone.
TEST(ChooseWidthTest, UnusableRowsChangeNothing) {
    const Rows rows = read_numbers(kData + "/width/synthetic.txt");
    Rows x, y, xs, ys;
    for (std::size_t i = 0; i < 200; ++i) {
        x.push_back({rows[i][0], rows[i][1]});
        y.push_back({rows[i][2]});
        if (i % 17 == 0) {
            // Inside X's ranges, so the scaling is the same.
            xs.push_back({0.5, kNaN});
            ys.push_back({1.0});
            xs.push_back({0.5, 0.5});
            ys.push_back({kNaN});
        }
        xs.push_back(x.back());
        ys.push_back(y.back());
    }
    Owned X(x), Y(y), Xs(xs), Ys(ys);
    width_search a, b;
    ASSERT_EQ(choose_width(X, Y, width_options(), a, nullptr), kNormal);
    ASSERT_EQ(choose_width(Xs, Ys, width_options(), b, nullptr), kNormal);
    EXPECT_EQ(b.rows, a.rows);
    ASSERT_EQ(b.tried.size(), a.tried.size());
    for (std::size_t i = 0; i < a.tried.size(); ++i)
        EXPECT_TRUE(tessel_test::same_bits(b.tried[i].rms, a.tried[i].rms)) << i;
}

// A constant target scores 0 everywhere: the tie goes to the largest
// width, and the search says the best lies at the grid's end.
TEST(ChooseWidthTest, ConstantTargetTakesTheLargestWidth) {
    Rows x, y;
    for (int i = 0; i < 20; ++i) x.push_back({double(i % 7), double(i)}), y.push_back({4.0});
    Owned X(x), Y(y);
    width_search s;
    ASSERT_EQ(choose_width(X, Y, width_options(), s, nullptr), kNormal);
    EXPECT_EQ(s.rms, 0.0);
    EXPECT_EQ(s.sigma, 1.0);
    EXPECT_TRUE(s.at_edge);
}

// Rounding is no score: a constant 3 is the training mean exactly but the
// kernel's weighted mean only to rounding, so the widths that predict every
// row score a few ulps above those that leave rows to the mean; they must
// win all the same.
TEST(ChooseWidthTest, RmsTieToRoundingGoesToTheHigherCoverage) {
    Rows x, y;
    for (int i = 0; i < 200; ++i) x.push_back({std::sin(i * 0.37), double(i)}), y.push_back({3.0});
    Owned X(x), Y(y);
    width_options o;
    o.low = 1e-4;  // below the rows' spacing: the first widths reach no row
    width_search s;
    ASSERT_EQ(choose_width(X, Y, o, s, nullptr), kNormal);
    ASSERT_LT(s.tried[0].coverage, 1.0);
    EXPECT_EQ(s.coverage, 1.0);
    EXPECT_LT(s.rms, 1e-14);  // a few ulps of 3
}

// Targets near the top (and the bottom) of the double range score as the
// same targets in ordinary units, scaled: the sums of squared errors do not
// overflow (or underflow).
TEST(ChooseWidthTest, HugeAndTinyTargetsScoreAsScaledOrdinaryOnes) {
    const Rows rows = read_numbers(kData + "/width/synthetic.txt");
    Owned X, Y;
    take(rows, {0, 1}, X);
    take(rows, {2}, Y);
    width_options o;
    o.grid = 6;
    o.refine = 3;
    width_search plain;
    ASSERT_EQ(choose_width(X, Y, o, plain, nullptr), kNormal);
    for (int e : {1000, -1000}) {
        SCOPED_TRACE("2^" + std::to_string(e));
        Owned Ys;
        take(rows, {2}, Ys);
        for (unsigned int i = 0; i < Ys.M(); ++i) Ys[i][0] = std::ldexp(Ys[i][0], e);
        width_search s;
        ASSERT_EQ(choose_width(X, Ys, o, s, nullptr), kNormal);
        EXPECT_TRUE(tessel_test::same_bits(s.sigma, plain.sigma));
        ASSERT_EQ(s.tried.size(), plain.tried.size());
        for (std::size_t i = 0; i < s.tried.size(); ++i) {
            EXPECT_TRUE(tessel_test::same_bits(s.tried[i].rms, std::ldexp(plain.tried[i].rms, e)))
                << i << ": " << s.tried[i].rms;
            EXPECT_EQ(s.tried[i].coverage, plain.tried[i].coverage) << i;
        }
    }
}

// A width that predicts no row is never chosen, even when the training
// mean it falls back on scores best (a target of pure noise); when no width
// tried predicts any row, the search fails with 1005 and keeps the scores.
TEST(ChooseWidthTest, AWidthWithoutCoverageIsNeverChosen) {
    Rows x, y;
    unsigned int state = 12345;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        x.push_back({double(i)});
        y.push_back({double(state >> 16 & 0x7fff) / 32768.0});
    }
    Owned X(x), Y(y);
    width_options o;
    o.low = 1e-4;
    o.high = 0.05;
    width_search s;
    ASSERT_EQ(choose_width(X, Y, o, s, nullptr), kNormal);
    EXPECT_GT(s.coverage, 0.0);
    for (const width_score& w : s.tried) {
        if (w.coverage > 0) {
            EXPECT_LE(s.rms, w.rms);
        }
    }

    o.high = 2e-4;  // no width reaches a neighbour
    o.refine = 2;
    Recorder rec;
    EXPECT_EQ(choose_width(X, Y, o, s, &rec), kDensityIncomplete);
    EXPECT_TRUE(isnan(s.sigma));
    EXPECT_TRUE(isnan(s.rms));
    EXPECT_EQ(s.rows, 300u);
    EXPECT_EQ(s.tried.size(), 16u + 2u);
    for (const width_score& w : s.tried) EXPECT_EQ(w.coverage, 0.0);
    EXPECT_NE(rec.events.back(), "Finish");
}

// Shapes the search cannot work on: a status before any event, the result
// cleared.
TEST(ChooseWidthTest, RefusesBadShapesBeforeAnyEvent) {
    Owned X(Rows{{1}, {2}, {3}, {4}, {5}, {6}});
    Owned Y5(Rows{{1}, {2}, {3}, {4}, {5}});
    Owned Y0(6, 0);
    Owned Yfew(Rows{{1}, {kNaN}, {3}, {kNaN}, {5}, {kNaN}});
    struct Case {
        const char* name;
        Owned* Y;
        int status;
    } cases[] = {{"rows differ", &Y5, kGrnnSampleCount},
                 {"no target column", &Y0, kGrnnSampleCount},
                 {"fewer usable rows than folds", &Yfew, kDensityIncomplete}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        width_search s;
        s.sigma = 1;
        s.tried.push_back({1, 1, 1});
        EXPECT_EQ(choose_width(X, *c.Y, width_options(), s, &rec), c.status);
        EXPECT_TRUE(rec.events.empty());
        EXPECT_TRUE(isnan(s.sigma));
        EXPECT_TRUE(s.tried.empty());
    }
}

// Events of a whole search: one Start, Progress in predicted rows after
// every width, Finish; the same for any thread count.
TEST(ChooseWidthTest, EventsCountPredictedRows) {
    Rows x, y;
    for (int i = 0; i < 50; ++i) x.push_back({std::sin(i * 0.7)}), y.push_back({double(i % 5)});
    Owned X(x), Y(y);
    width_options o;
    o.grid = 3;
    o.refine = 2;
    std::vector<std::string> want = {"Message GRNN: Choosing the kernel width...", "Start"};
    for (int w = 1; w <= 5; ++w) want.push_back("Progress " + std::to_string(50 * w) + "/250");
    want.push_back("Finish");
    for (unsigned int threads : {1u, 4u}) {
        o.threads = threads;
        Recorder rec;
        width_search s;
        ASSERT_EQ(choose_width(X, Y, o, s, &rec), kNormal);
        EXPECT_EQ(rec.events, want);
    }
}

// A host that cancels once it has seen `after` Progress events.
struct Canceller : Recorder {
    int after;
    explicit Canceller(int a) : after(a) {
        if (after == 0) cancelFlagA = cancelFlagB = true;
    }
    void Progress(unsigned c, unsigned t) override {
        Recorder::Progress(c, t);
        if (--after == 0) cancelFlagA = cancelFlagB = true;
    }
};

// Cancellation mid-search returns -1 at once, with the widths completed so
// far and no chosen width, and no Finish.
TEST(ChooseWidthTest, CancellationReturnsMinusOne) {
    Rows x, y;
    for (int i = 0; i < 40; ++i) x.push_back({std::cos(i * 1.3)}), y.push_back({double(i % 3)});
    Owned X(x), Y(y);
    for (unsigned int threads : {1u, 5u})
        for (int after : {0, 1, 7}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " after " + std::to_string(after));
            width_options o;
            o.threads = threads;
            Canceller host(after);
            width_search s;
            EXPECT_EQ(choose_width(X, Y, o, s, &host), kCanceled);
            EXPECT_EQ(s.tried.size(), static_cast<std::size_t>(after));
            EXPECT_TRUE(isnan(s.sigma));
            EXPECT_NE(host.events.back(), "Finish");
            EXPECT_EQ(host.events[1], "Start");
        }
}

// Out of memory for the fold copies: 1023, no crash, nothing leaked.
TEST(ChooseWidthTest, OutOfMemoryIsReported) {
    // 2^23 rows of 8 inputs: the scaled copy alone needs 512 MiB, twice the
    // headroom the cap leaves.
    tessel_test::SharedRowMatrix X(1u << 23, 8), Y(1u << 23, 1);
    EXPECT_EXIT(tessel_test::run_capped([&] {
                    width_search s;
                    const int st = choose_width(X.A, Y.A, width_options(), s, nullptr);
                    return st == kOutOfMemory ? 0 : 1;
                }),
                testing::ExitedWithCode(0), "");
}

using ChooseWidthDeathTest = testing::Test;

// Options out of range are a broken precondition.
TEST(ChooseWidthDeathTest, OptionsOutOfRangeExit) {
    Owned X(Rows{{1}, {2}, {3}, {4}, {5}, {6}}), Y(Rows{{1}, {2}, {3}, {4}, {5}, {6}});
    struct Case {
        const char* name;
        width_options o;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change) {
        width_options o;
        change(o);
        cases.push_back({name, o});
    };
    add("one fold", [](width_options& o) { o.folds = 1; });
    add("one grid width", [](width_options& o) { o.grid = 1; });
    add("no threads", [](width_options& o) { o.threads = 0; });
    add("low 0", [](width_options& o) { o.low = 0; });
    add("high below low", [](width_options& o) { o.high = 0.001; });
    add("high infinite", [](width_options& o) { o.high = INFINITY; });
    add("low NaN", [](width_options& o) { o.low = kNaN; });
    // 2 low^2 below the smallest normal double: every weight but an exact
    // match's underflows, and no prediction takes such a width.
    add("low below the smallest usable width", [](width_options& o) { o.low = 1e-155; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        width_search s;
        EXPECT_EXIT(choose_width(X, Y, c.o, s, nullptr), testing::ExitedWithCode(1), "");
    }
}

}  // namespace
