// Tests of the GRNN model, the GRNN runs and the accuracy figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tessel/tessel.h>

#include "recorder.h"
#include "support.h"

namespace {

using Ostrin::Algorithm::kAccuracySize;
using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kGrnnDimension;
using Ostrin::Algorithm::kGrnnSampleCount;
using Ostrin::Algorithm::kInvalidExpected;
using Ostrin::Algorithm::kNormal;
using Ostrin::Algorithm::kSameMatrix;
using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::isnan;
using Ostrin::Algorithm::Tessel::CGRNN;
using Ostrin::Algorithm::Tessel::GRNN;
using Ostrin::Algorithm::Tessel::isabsequal;
using Ostrin::Algorithm::Tessel::isequal;
using Ostrin::Algorithm::Tessel::normalized_accuracy;
using tessel_test::column_of;
using tessel_test::Holds;

using tessel_test::kNaN;

// An owned m x n matrix holding v row-major, through CMatrix's data constructor.
struct Mat : tessel_test::Owned {
    Mat() = default;
    Mat(unsigned int m, unsigned int n, const std::vector<double>& v)
        : Owned(v.empty() ? nullptr : v.data(), m, n) {}
};

Mat column(const std::vector<double>& v) { return Mat(static_cast<unsigned int>(v.size()), 1, v); }

// Cancels at the first Progress event, so the rows before it are finished.
struct CancelAtProgress : Recorder {
    void Progress(unsigned c, unsigned t) override {
        Recorder::Progress(c, t);
        cancelFlagA = cancelFlagB = true;
    }
};

// 1-D training set with t test rows spread over it.
struct Line {
    Mat X, Y, T;
    explicit Line(unsigned int t)
        : X(4, 1, {0, 1, 2, 3}), Y(column({1, 2, 4, 8})), T(t, 1, spread(t)) {}
    static std::vector<double> spread(unsigned int t) {
        std::vector<double> v(t);
        for (unsigned int i = 0; i < t; ++i) v[i] = 3.0 * i / std::max(1u, t);
        return v;
    }
};

// ---- Settings -------------------------------------------------------------

// Guards the construction defaults and that settings survive calls and copies.
TEST(CGRNNTest, SettingsDefaultAndPersist) {
    CGRNN g;
    EXPECT_EQ(g.get_std(), 1.0);
    EXPECT_FALSE(g.sample_selection);
    EXPECT_EQ(g.get_SampleSelectionThreshold(), 0.0);
    EXPECT_EQ(g.X, nullptr);
    EXPECT_EQ(g.callback, nullptr);
    EXPECT_EQ(g.get_threads(), 1u);

    g.set_SampleSelectionThreshold(0.3);
    EXPECT_TRUE(g.sample_selection);
    g.set_SampleSelection(false);
    EXPECT_FALSE(g.sample_selection);
    EXPECT_EQ(g.get_SampleSelectionThreshold(), 0.3);

    Line d(5);
    Mat P, S, C, P2, S2, C2;
    g.LinkData(d.X, d.Y, d.T);
    ASSERT_EQ(g.predict(P, S, C, 0.5), kNormal);
    EXPECT_EQ(g.get_std(), 0.5);
    // The later three-matrix call still uses 0.5, not the default.
    ASSERT_EQ(g.predict(P2, S2, C2), kNormal);
    EXPECT_TRUE(Holds(column_of(P2, 0), column_of(P, 0), 1e-12));
    CGRNN fresh;
    fresh.LinkData(d.X, d.Y, d.T);
    ASSERT_EQ(fresh.predict(P2, S2, C2), kNormal);
    EXPECT_NE(P2[1][0], P[1][0]);

    g.set_threads(4);
    const CGRNN copy(g);
    EXPECT_EQ(copy.get_threads(), 4u);
    EXPECT_EQ(copy.get_std(), 0.5);
    EXPECT_EQ(copy.get_SampleSelectionThreshold(), 0.3);
    EXPECT_EQ(copy.X, &d.X);
    EXPECT_EQ(copy.T, &d.T);
}

// ---- The prediction ---------------------------------------------------------

// Guards the weighted mean: equal distances average, and weights follow
// exp(-d / (2 sigma^2)) with d squared, for either sign of sigma.
TEST(CGRNNPredictTest, KernelWeightedMean) {
    Mat X(2, 1, {-1, 1}), Y = column({0, 10}), T = column({0});
    Mat P, S, C;
    CGRNN g;
    g.LinkData(X, Y, T);
    ASSERT_EQ(g.predict(P, S, C), kNormal);
    EXPECT_DOUBLE_EQ(P[0][0], 5.0);
    EXPECT_DOUBLE_EQ(S[0][0], 0.0);  // (1 - 1) + (1 - 1)
    EXPECT_DOUBLE_EQ(C[0][0], 2.0);

    // Two inputs, unequal distances: d = 0.25 + 1 and 2.25 + 0.
    Mat X2(2, 2, {0, 0, 2, 1}), Y2 = column({1, 3}), T2(1, 2, {0.5, 1});
    for (double sigma : {1.0, 0.5, 2.0, -0.5}) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        g.LinkData(X2, Y2, T2);
        ASSERT_EQ(g.predict(P, S, C, sigma), kNormal);
        const double w1 = std::exp(-1.25 / (2 * sigma * sigma));
        const double w2 = std::exp(-2.25 / (2 * sigma * sigma));
        EXPECT_NEAR(P[0][0], (w1 + 3 * w2) / (w1 + w2), 1e-14);
        EXPECT_DOUBLE_EQ(S[0][0], (1 - 1.25) + (1 - 2.25));
        EXPECT_EQ(C[0][0], 2.0);
    }
}

// Guards that a training row with a NaN target or any NaN input is neither
// weighted nor counted, and that a NaN test input makes the whole row missing.
TEST(CGRNNPredictTest, MissingValues) {
    Mat X(5, 2, {0, 0, 1, kNaN, 2, 2, kNaN, 3, 3, 1});
    Mat Y = column({1, 100, kNaN, 100, 5});
    Mat T(3, 2, {0.5, 0.5, kNaN, 1, 2.5, 1});
    Mat Xc(2, 2, {0, 0, 3, 1}), Yc = column({1, 5});
    Mat P, S, C, Pc, Sc, Cc;
    CGRNN g;
    g.LinkData(X, Y, T);
    ASSERT_EQ(g.predict(P, S, C), kNormal);
    g.LinkData(Xc, Yc, T);
    ASSERT_EQ(g.predict(Pc, Sc, Cc), kNormal);

    EXPECT_TRUE(Holds(column_of(P, 0), column_of(Pc, 0), 1e-12));
    EXPECT_TRUE(Holds(column_of(S, 0), column_of(Sc, 0), 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {2, 0, 2}, 1e-12));
    EXPECT_TRUE(isnan(P[1][0]));
    EXPECT_EQ(S[1][0], 0.0);

    // With no usable training row at all a NaN test row ends the same way,
    // and a complete one gets no weight: NaN, S = 0, C = 0.
    Mat Y0 = column({kNaN, kNaN, kNaN, kNaN, kNaN});
    g.LinkData(X, Y0, T);
    ASSERT_EQ(g.predict(P, S, C), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {kNaN, kNaN, kNaN}, 1e-12));
    EXPECT_TRUE(Holds(column_of(S, 0), {0, 0, 0}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {0, 0, 0}, 1e-12));
}

// Guards the selection radius n * theta, strictly greater than d, and the
// rows it leaves without any used sample.
TEST(CGRNNPredictTest, SelectionRadiusIsStrict) {
    // Squared distances from the test row: 0, 2, 8.
    Mat X(3, 2, {0, 0, 1, 1, 2, 2}), Y = column({10, 20, 60}), T(1, 2, {0, 0});
    struct Case {
        const char* name;
        double theta;
        double P, S, C;
    };
    const double w2 = std::exp(-1.0), w8 = std::exp(-4.0);  // sigma = 1
    const Case cases[] = {
        {"radius 2 leaves out the row at 2", 1.0, 10, 1, 1},
        {"just above 2 takes it in", 1.0 + 1e-12, (10 + 20 * w2) / (1 + w2), 0, 2},
        {"radius 0 uses nothing", 0.0, kNaN, 0, 0},
        {"radius 16 uses all", 8.0, (10 + 20 * w2 + 60 * w8) / (1 + w2 + w8), 1 - 1 - 7, 3},
    };
    Mat P, S, C;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGRNN g;
        g.LinkData(X, Y, T);
        g.set_SampleSelectionThreshold(c.theta);
        ASSERT_EQ(g.predict(P, S, C), kNormal);
        EXPECT_TRUE(Holds(column_of(P, 0), {c.P}, 1e-12));
        EXPECT_NEAR(S[0][0], c.S, 1e-12);
        EXPECT_EQ(C[0][0], c.C);
    }

    // Switching selection off keeps theta and uses every row again.
    CGRNN g;
    g.LinkData(X, Y, T);
    g.set_SampleSelectionThreshold(1.0);
    g.set_SampleSelection(false);
    ASSERT_EQ(g.predict(P, S, C), kNormal);
    EXPECT_EQ(C[0][0], 3.0);
}

// Guards W = 0: all weights underflow, so P is NaN and S is 0, while C still
// counts the usable rows used.
TEST(CGRNNPredictTest, FarTestRowHasNoWeight) {
    Mat X(3, 1, {0, 1, kNaN}), Y = column({1, 2, 3}), T = column({100});
    Mat P, S, C;
    CGRNN g;
    g.LinkData(X, Y, T);
    ASSERT_EQ(g.predict(P, S, C, 0.01), kNormal);
    EXPECT_TRUE(isnan(P[0][0]));
    EXPECT_EQ(S[0][0], 0.0);
    EXPECT_EQ(C[0][0], 2.0);
}

// Guards sigma = 0 as the limit sigma -> 0+: the mean target of the nearest
// used rows; S and C as for any sigma.
TEST(CGRNNPredictTest, ZeroSigmaTakesNearestRows) {
    Mat X(4, 1, {0, 1, 1, 3}), Y = column({1, 2, 4, 8}), T(3, 1, {0.9, 2.9, 1.0});
    Mat P, S, C;
    CGRNN g;
    g.LinkData(X, Y, T);
    ASSERT_EQ(g.predict(P, S, C, 0.0), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {3, 8, 3}, 1e-12));  // rows at 1 tie; 3 is nearest to 2.9
    EXPECT_NEAR(S[0][0], (1 - 0.81) + 2 * (1 - 0.01) + (1 - 4.41), 1e-12);
    EXPECT_TRUE(Holds(column_of(C, 0), {4, 4, 4}, 1e-12));

    // A tiny sigma agrees with the limit where the weights do not underflow.
    Mat Pt, St, Ct;
    ASSERT_EQ(g.predict(Pt, St, Ct, 0.05), kNormal);
    EXPECT_TRUE(Holds(column_of(Pt, 0), column_of(P, 0), 1e-6));

    // With selection only the used rows compete: radius 0.5 around 2.9 holds
    // none, around 0.9 the two rows at 1 only.
    g.set_SampleSelectionThreshold(0.5);
    ASSERT_EQ(g.predict(P, S, C, 0.0), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {3, 8, 3}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {2, 1, 2}, 1e-12));
    g.set_SampleSelectionThreshold(0.005);
    ASSERT_EQ(g.predict(P, S, C, 0.0), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {kNaN, kNaN, 3}, 1e-12));
    EXPECT_TRUE(Holds(column_of(S, 0), {0, 0, 2}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {0, 0, 2}, 1e-12));
}

// Guards 1000, 1001 and 1010: refused before any event, outputs untouched.
TEST(CGRNNPredictTest, RefusalsWriteNothing) {
    Mat X(3, 2, {0, 0, 1, 1, 2, 2}), Y = column({1, 2, 3}), T(2, 2, {0, 1, 1, 0});
    Mat Tw(2, 3, {0, 0, 0, 1, 1, 1}), Yw = column({1, 2});
    struct Case {
        const char* name;
        CMatrix* Y;
        CMatrix* T;
        int status;
    };
    const Case cases[] = {
        {"T columns differ", &Y, &Tw, kGrnnDimension},
        {"Y rows differ", &Yw, &T, kGrnnSampleCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat P(1, 2, {7, 8}), S = column({9}), C(2, 2, {1, 2, 3, 4});
        Recorder rec;
        CGRNN g;
        g.LinkData(X, *c.Y, *c.T);
        g.SetCallBack(&rec);
        EXPECT_EQ(g.predict(P, S, C), c.status);
        EXPECT_TRUE(rec.events.empty());
        ASSERT_EQ(P.M(), 1u);
        ASSERT_EQ(P.N(), 2u);
        EXPECT_EQ(P[0][1], 8.0);
        EXPECT_EQ(S[0][0], 9.0);
        EXPECT_EQ(C[1][1], 4.0);
    }

    // An output that is, or shares rows with, an input would destroy it.
    Mat P, S, C;
    CGRNN g;
    g.LinkData(X, Y, T);
    EXPECT_EQ(g.predict(T, S, C), kSameMatrix);
    CMatrix alias_of_y = Y;  // shallow copy: same rows
    EXPECT_EQ(g.predict(P, alias_of_y, C), kSameMatrix);
    EXPECT_EQ(g.predict(P, P, C), kSameMatrix);
    EXPECT_TRUE(Holds(column_of(T, 0), {0, 1}, 1e-12));
    EXPECT_TRUE(Holds(column_of(Y, 0), {1, 2, 3}, 1e-12));
}

// Guards the exact event sequences: a full run with progress every 100 rows,
// no test rows, and a flag pair where only both cancel.
TEST(CGRNNPredictTest, EventSequences) {
    Mat P, S, C;
    {
        Line d(250);
        Recorder rec;
        rec.cancelFlagA = true;  // one flag alone is no cancellation
        CGRNN g;
        g.LinkData(d.X, d.Y, d.T);
        g.SetCallBack(&rec);
        ASSERT_EQ(g.predict(P, S, C), kNormal);
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"Message GRNN is running...", "Start",
                                            "Progress 100/250", "Progress 200/250", "Finish"}));
        EXPECT_EQ(P.M(), 250u);
    }
    {
        Line d(0);
        Recorder rec;
        CGRNN g;
        g.LinkData(d.X, d.Y, d.T);
        g.SetCallBack(&rec);
        ASSERT_EQ(g.predict(P, S, C), kNormal);
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"Message GRNN is running...", "Start", "Finish"}));
        for (const CMatrix* out : {&P, &S, &C}) {
            EXPECT_EQ(out->M(), 0u);
            EXPECT_EQ(out->N(), 1u);
        }
    }
}

// Guards cancellation: -1 at once without Finish, finished rows kept and
// zeros in the rest.
TEST(CGRNNPredictTest, Cancellation) {
    Mat P, S, C;
    {
        Line d(3);
        Recorder rec;
        rec.cancelFlagA = rec.cancelFlagB = true;
        CGRNN g;
        g.LinkData(d.X, d.Y, d.T);
        g.SetCallBack(&rec);
        ASSERT_EQ(g.predict(P, S, C), kCanceled);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"Message GRNN is running...", "Start",
                                                        "Message Cancel the GRNN."}));
        for (const CMatrix* out : {&P, &S, &C})
            EXPECT_TRUE(Holds(column_of(*out, 0), {0, 0, 0}, 1e-12));
    }
    {
        Line d(250);
        Mat Pf, Sf, Cf;
        CGRNN g;
        g.LinkData(d.X, d.Y, d.T);
        ASSERT_EQ(g.predict(Pf, Sf, Cf), kNormal);

        CancelAtProgress rec;
        g.SetCallBack(&rec);
        ASSERT_EQ(g.predict(P, S, C), kCanceled);
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"Message GRNN is running...", "Start",
                                            "Progress 100/250", "Message Cancel the GRNN."}));
        ASSERT_EQ(P.M(), 250u);
        for (unsigned int i = 0; i < 250; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(P[i][0], i < 100 ? Pf[i][0] : 0.0);
            EXPECT_EQ(C[i][0], i < 100 ? 4.0 : 0.0);
        }
    }
}

// ---- Threads ----------------------------------------------------------------

// Training and test rows with scattered NaN, so that unusable training
// rows, missing test rows and rows without weight all occur.
struct Scatter {
    Mat X, Y, T;
    Scatter(unsigned int m, unsigned int t, unsigned int n, unsigned int seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        auto fill = [&](unsigned int rows, unsigned int cols, double nan_share) {
            std::vector<double> v(std::size_t{rows} * cols);
            for (double& x : v) x = u(gen) < 2.0 * nan_share - 1.0 ? kNaN : u(gen);
            return v;
        };
        tessel_test::set(X, m, n, fill(m, n, 0.03));
        tessel_test::set(Y, m, 1, fill(m, 1, 0.03));
        tessel_test::set(T, t, n, fill(t, n, 0.02));
    }
};


struct ThreadRun {
    int status;
    std::vector<std::uint64_t> bits;  // P, S and C, row by row
    std::vector<std::string> events;
};

enum class Via { kPredict, kNormalized };

ThreadRun run_on(Scatter& d, unsigned int threads, double sigma, bool select, Via via,
                 unsigned int cancel_at, bool cancel_first) {
    CGRNN g;
    g.LinkData(d.X, d.Y, d.T);
    if (select) g.set_SampleSelectionThreshold(0.15);
    g.set_threads(threads);
    ThreadRecorder rec;
    rec.cancel_at = cancel_at;
    rec.cancelFlagA = rec.cancelFlagB = cancel_first;
    g.SetCallBack(&rec);
    Mat P, S, C;
    ThreadRun r;
    r.status = via == Via::kPredict ? g.predict(P, S, C, sigma)
                                    : g.normalized_predict(P, S, C, sigma);
    for (unsigned int i = 0; i < P.M(); ++i)
        for (const CMatrix* out : {&P, &S, &C})
            r.bits.push_back(tessel_test::bits_of((*out)[i][0]));
    r.events = rec.events;
    // The host hears only from its own thread, whatever the count.
    for (const std::thread::id& id : rec.on) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(g.get_threads(), threads);
    return r;
}

// Guards that the thread count changes nothing a host sees: every output
// bit, the status and the events, on the plain and the normalized
// prediction, the kernel and the sigma -> 0 paths, with selection, and for
// row counts that do not fill the last block or give fewer blocks than
// threads.
TEST(CGRNNThreadsTest, SameBitsAndEventsForEveryThreadCount) {
    struct Case {
        const char* name;
        unsigned int m, t, n;
        double sigma;
        bool select;
        Via via;
    };
    const Case cases[] = {
        {"kernel", 700, 1000, 3, 0.2, false, Via::kPredict},
        {"narrow kernel, some weights underflow", 300, 333, 2, 0.01, false, Via::kPredict},
        {"selection", 500, 777, 3, 0.3, true, Via::kPredict},
        {"sigma 0, nearest rows", 200, 300, 2, 0.0, false, Via::kPredict},
        {"normalized", 400, 901, 4, 0.1, false, Via::kNormalized},
        {"three blocks", 100, 150, 1, 0.5, false, Via::kPredict},
    };
    unsigned int seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scatter d(c.m, c.t, c.n, seed++);
        const ThreadRun one = run_on(d, 1, c.sigma, c.select, c.via, 0, false);
        ASSERT_EQ(one.status, kNormal);
        ASSERT_EQ(one.bits.size(), 3u * c.t);
        for (unsigned int threads : {0u, 2u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const ThreadRun many = run_on(d, threads, c.sigma, c.select, c.via, 0, false);
            EXPECT_EQ(many.status, kNormal);
            EXPECT_TRUE(many.bits == one.bits);
            EXPECT_EQ(many.events, one.events);
        }
    }
}

// Guards cancellation on threads: the poll is the caller's, row by row, so
// a cancel before the first row, at a Progress that falls inside a block
// (row 300) and at a later one leave exactly the rows of one thread
// computed, zeros elsewhere, -1 and the same events.
TEST(CGRNNThreadsTest, CancellationSameForEveryThreadCount) {
    Scatter d(600, 1000, 3, 7);
    struct Case {
        const char* name;
        unsigned int cancel_at;
        bool first;
    };
    const Case cases[] = {
        {"flags set before the call", 0, true}, {"at row 300", 3, false}, {"at row 700", 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadRun one = run_on(d, 1, 0.2, false, Via::kPredict, c.cancel_at, c.first);
        ASSERT_EQ(one.status, kCanceled);
        ASSERT_EQ(one.events.back(), "Message Cancel the GRNN.");
        // Rows past the cancel are zeros of all three outputs.
        const std::size_t cut = c.first ? 0 : 100u * c.cancel_at;
        for (std::size_t k = 3 * cut; k < one.bits.size(); ++k)
            ASSERT_EQ(one.bits[k], tessel_test::bits_of(0.0)) << k / 3;
        for (unsigned int threads : {2u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const ThreadRun many = run_on(d, threads, 0.2, false, Via::kPredict, c.cancel_at,
                                          c.first);
            EXPECT_EQ(many.status, kCanceled);
            EXPECT_TRUE(many.bits == one.bits);
            EXPECT_EQ(many.events, one.events);
        }
    }
}

// A host model that counts the calls reaching its override.
struct CountingGRNN : CGRNN {
    int calls = 0;
    using CGRNN::predict;
    int predict(CMatrix& P, CMatrix& S, CMatrix& C) override {
        ++calls;
        return CGRNN::predict(P, S, C);
    }
};

// Guards that the sigma overload and the normalizing wrapper predict through
// the virtual dispatch, so a derived model's override is the one that runs.
TEST(CGRNNPredictTest, PredictsThroughVirtualDispatch) {
    Line d(3);
    Mat P, S, C;
    CountingGRNN g;
    g.LinkData(d.X, d.Y, d.T);
    ASSERT_EQ(g.predict(P, S, C, 0.7), kNormal);
    ASSERT_EQ(g.normalized_predict(P, S, C), kNormal);
    ASSERT_EQ(g.normalized_predict(P, S, C, 0.2), kNormal);
    EXPECT_EQ(g.calls, 3);
    EXPECT_EQ(g.get_std(), 0.2);
}

// ---- The normalizing wrapper -------------------------------------------------

// Data whose columns have different ranges, with T partly outside X's range
// so that normalizing T by its own range would show.
struct Scaled {
    Mat X{4, 2, {0, 100, 10, 300, 4, 200, 6, 500}};
    Mat Y = column({1000, 3000, 2000, 1500});
    Mat T{3, 2, {5, 250, 12, 100, -2, 450}};
};

// Guards the mapping: X by its own ranges, T by X's, Y by its own, and P
// mapped back by Y's range; S stays in the normalized space.
TEST(CGRNNNormalizedPredictTest, PredictsOnNormalizedData) {
    Scaled d;
    // The same data normalized by hand: x -> 2 (x - lo) / (hi - lo) - 1.
    auto nx = [](double v, double lo, double hi) { return 2 * (v - lo) / (hi - lo) - 1; };
    Mat Xn(4, 2,
           {nx(0, 0, 10), nx(100, 100, 500), nx(10, 0, 10), nx(300, 100, 500), nx(4, 0, 10),
            nx(200, 100, 500), nx(6, 0, 10), nx(500, 100, 500)});
    Mat Tn(3, 2,
           {nx(5, 0, 10), nx(250, 100, 500), nx(12, 0, 10), nx(100, 100, 500), nx(-2, 0, 10),
            nx(450, 100, 500)});
    Mat Yn = column({-1, 1, 0, -0.5});
    Mat Pn, Sn, Cn, P, S, C;
    CGRNN g;
    g.LinkData(Xn, Yn, Tn);
    ASSERT_EQ(g.predict(Pn, Sn, Cn, 0.4), kNormal);

    g.LinkData(d.X, d.Y, d.T);
    ASSERT_EQ(g.normalized_predict(P, S, C, 0.4), kNormal);
    std::vector<double> want;
    for (double p : column_of(Pn, 0)) want.push_back((p + 1) * (3000 - 1000) / 2 + 1000);
    EXPECT_TRUE(Holds(column_of(P, 0), want, 1e-9));
    EXPECT_TRUE(Holds(column_of(S, 0), column_of(Sn, 0), 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {4, 4, 4}, 1e-12));
}

// Guards that the host's matrices stay linked and unchanged, and the wrapper's
// messages around predict's events.
TEST(CGRNNNormalizedPredictTest, RestoresLinksAndSendsMessages) {
    Scaled d;
    Mat X0, Y0, T0;
    X0.CopyFrom(d.X);
    Y0.CopyFrom(d.Y);
    T0.CopyFrom(d.T);
    Mat P, S, C;
    Recorder rec;
    CGRNN g;
    g.LinkData(d.X, d.Y, d.T);
    g.SetCallBack(&rec);
    ASSERT_EQ(g.normalized_predict(P, S, C), kNormal);
    EXPECT_EQ(g.X, &d.X);
    EXPECT_EQ(g.Y, &d.Y);
    EXPECT_EQ(g.T, &d.T);
    EXPECT_TRUE(isequal(d.X, X0, 0.0));
    EXPECT_TRUE(isequal(d.Y, Y0, 0.0));
    EXPECT_TRUE(isequal(d.T, T0, 0.0));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Message GRNN: Normalizing data...",
                                                    "Message GRNN is running...", "Start", "Finish",
                                                    "Message GRNN: Denormalizing data..."}));
}

// Guards the outputs after each failure: P as it was after a refused
// prediction or a refused denormalization, and the run never reporting
// success for a prediction it did not deliver.
TEST(CGRNNNormalizedPredictTest, RefusalsLeavePAsItWas) {
    Scaled d;
    Mat Y2(4, 2, {1, 0, 2, 0, 3, 0, 4, 1});
    Mat Tw(1, 3, {0, 0, 0});
    struct Case {
        const char* name;
        CMatrix* Y;
        CMatrix* T;
        int status;
        bool predicted;  // S and C written
    };
    const Case cases[] = {
        {"two target columns", &Y2, &d.T, kInvalidExpected, true},
        {"T columns differ", &d.Y, &Tw, kGrnnDimension, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat P = column({42, 43}), S, C;
        Recorder rec;
        CGRNN g;
        g.LinkData(d.X, *c.Y, *c.T);
        g.SetCallBack(&rec);
        EXPECT_EQ(g.normalized_predict(P, S, C), c.status);
        EXPECT_TRUE(Holds(column_of(P, 0), {42, 43}, 1e-12));
        EXPECT_EQ(S.M(), c.predicted ? 3u : 0u);
        EXPECT_EQ(rec.events.back(), "Message GRNN: Denormalizing data...");
        EXPECT_EQ(g.Y, c.Y);
        EXPECT_EQ(g.T, c.T);
    }
}

// Guards the cancelled wrapper: the partial prediction mapped back, so rows
// never reached hold the middle of Y's range.
TEST(CGRNNNormalizedPredictTest, CancelledRunDenormalizesPartialResult) {
    Scaled d;
    Mat P, S, C;
    Recorder rec;
    rec.cancelFlagA = rec.cancelFlagB = true;
    CGRNN g;
    g.LinkData(d.X, d.Y, d.T);
    g.SetCallBack(&rec);
    ASSERT_EQ(g.normalized_predict(P, S, C), kCanceled);
    EXPECT_TRUE(Holds(column_of(P, 0), {2000, 2000, 2000}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {0, 0, 0}, 1e-12));
    EXPECT_EQ(rec.events.back(), "Message GRNN: Denormalizing data...");
}

// Guards the degenerate training sets: a constant target is predicted as
// itself, and an empty training set predicts NaN everywhere.
TEST(CGRNNNormalizedPredictTest, DegenerateTrainingSets) {
    Scaled d;
    Mat P, S, C;
    CGRNN g;
    Mat Yc = column({7, kNaN, 7, 7});
    g.LinkData(d.X, Yc, d.T);
    ASSERT_EQ(g.normalized_predict(P, S, C), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {7, 7, 7}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {3, 3, 3}, 1e-12));

    Mat X0(0, 2, {}), Y0(0, 1, {});
    g.LinkData(X0, Y0, d.T);
    ASSERT_EQ(g.normalized_predict(P, S, C), kNormal);
    EXPECT_TRUE(Holds(column_of(P, 0), {kNaN, kNaN, kNaN}, 1e-12));
    EXPECT_TRUE(Holds(column_of(S, 0), {0, 0, 0}, 1e-12));
    EXPECT_TRUE(Holds(column_of(C, 0), {0, 0, 0}, 1e-12));
}

// Guards the precondition that data is linked before predicting.
TEST(CGRNNDeathTest, PredictBeforeLinkDataExits) {
    Mat P, S, C;
    CGRNN g;
    EXPECT_EXIT(g.predict(P, S, C), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(g.normalized_predict(P, S, C), testing::ExitedWithCode(1), "");
}

// ---- Complete runs ------------------------------------------------------------

// A small scored data set: E is the exact target of T's rows.
struct ScoredData {
    Mat X{6, 1, {0, 1, 2, 3, 4, 5}};
    Mat Y = column({0, 1, 4, 9, 16, 25});
    Mat T = column({0.5, 2.5, 4.5});
    Mat E = column({0.25, 6.25, 20.25});
    Mat P, S, C;
    double accuracy = -1, spread = -1, correlation = -1;
};

// Guards a scored run: its figures are those of its own prediction, after the
// full event sequence, and the prediction-only overload predicts the same.
TEST(GRNNTest, ScoresItsPrediction) {
    ScoredData r;
    Recorder rec;
    ASSERT_EQ(
        GRNN(r.X, r.Y, r.T, r.E, r.P, r.S, r.C, 0.3, r.accuracy, r.spread, r.correlation, &rec),
        kNormal);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Message GRNN: Normalizing data...",
                                                    "Message GRNN is running...", "Start", "Finish",
                                                    "Message GRNN: Denormalizing data...",
                                                    "Message GRNN: Calculating the accuracy..."}));
    double a, s, corr;
    ASSERT_EQ(normalized_accuracy(r.P, r.E, a, s), kNormal);
    ASSERT_EQ(Ostrin::Algorithm::Math::abs_corrcoef(r.P, r.E, corr), kNormal);
    EXPECT_EQ(r.accuracy, a);
    EXPECT_EQ(r.spread, s);
    EXPECT_EQ(r.correlation, corr);
    EXPECT_GT(r.correlation, 0.99);
    EXPECT_GT(r.accuracy, 0.9);

    Mat P2, S2, C2;
    ASSERT_EQ(GRNN(r.X, r.Y, r.T, P2, S2, C2, 0.3, nullptr), kNormal);
    EXPECT_TRUE(Holds(column_of(P2, 0), column_of(r.P, 0), 1e-12));
}

// Guards the threshold overload: it predicts with selection on at theta.
TEST(GRNNTest, ThresholdOverloadSelects) {
    ScoredData r;
    // Normalized inputs are 0.4 apart; theta 0.05 keeps only the two
    // neighbours at 0.2 of each test row.
    ASSERT_EQ(GRNN(r.X, r.Y, r.T, r.E, r.P, r.S, r.C, 0.3, 0.05, r.accuracy, r.spread,
                   r.correlation, nullptr),
              kNormal);
    EXPECT_TRUE(Holds(column_of(r.C, 0), {2, 2, 2}, 1e-12));
    EXPECT_TRUE(Holds(column_of(r.P, 0), {0.5, 6.5, 20.5}, 1e-9));
}

// Guards when scoring is skipped or refused: spread keeps the caller's value,
// accuracy and correlation are 0.
TEST(GRNNTest, ScoringSkippedOrRefused) {
    struct Case {
        const char* name;
        std::vector<double> E;
        unsigned int e_rows, e_cols;
        bool bad_T;
        int status;
        unsigned int p_rows;  // rows of P afterwards (P starts 2 x 1)
    };
    const Case cases[] = {
        {"empty E", {}, 0, 1, false, kNormal, 3},
        {"E with rows but no column", {}, 3, 0, false, kNormal, 3},
        {"E rows differ", {1, 2}, 2, 1, false, kInvalidExpected, 3},
        // A failed prediction leaves P with its 2 rows, so an E of T's 3 rows
        // no longer matches it: 1021 replaces the prediction's 1000.
        {"failed prediction", {1, 2, 3}, 3, 1, true, kInvalidExpected, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoredData r;
        Mat E(c.e_rows, c.e_cols, c.E), Tw(3, 2, {0, 0, 1, 1, 2, 2});
        Mat P = column({5, 6}), S, C;
        Recorder rec;
        r.spread = 42;
        EXPECT_EQ(GRNN(r.X, r.Y, c.bad_T ? Tw : r.T, E, P, S, C, 0.3, r.accuracy, r.spread,
                       r.correlation, &rec),
                  c.status);
        EXPECT_EQ(r.accuracy, 0.0);
        EXPECT_EQ(r.correlation, 0.0);
        EXPECT_EQ(r.spread, 42.0);
        EXPECT_EQ(P.M(), c.p_rows);
        EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(),
                             "Message GRNN: Calculating the accuracy..."),
                  0);
    }
}

// Guards that expected values sharing an output are refused before they
// could be overwritten.
TEST(GRNNTest, ExpectedSharingAnOutputRefused) {
    ScoredData r;
    r.accuracy = r.correlation = 42;
    CMatrix alias_of_e = r.E;  // shallow copy: same rows
    EXPECT_EQ(GRNN(r.X, r.Y, r.T, r.E, alias_of_e, r.S, r.C, 0.3, r.accuracy, r.spread,
                   r.correlation, nullptr),
              kSameMatrix);
    EXPECT_EQ(GRNN(r.X, r.Y, r.T, r.E, r.P, r.S, r.E, 0.3, 0.1, r.accuracy, r.spread, r.correlation,
                   nullptr),
              kSameMatrix);
    EXPECT_TRUE(Holds(column_of(r.E, 0), {0.25, 6.25, 20.25}, 1e-12));
    EXPECT_EQ(r.accuracy, 42.0);
    EXPECT_EQ(r.P.M(), 0u);
}

// Guards that a cancelled run still scores its partial prediction and
// returns -1.
TEST(GRNNTest, CancelledRunIsScored) {
    ScoredData r;
    Recorder rec;
    rec.cancelFlagA = rec.cancelFlagB = true;
    ASSERT_EQ(
        GRNN(r.X, r.Y, r.T, r.E, r.P, r.S, r.C, 0.3, r.accuracy, r.spread, r.correlation, &rec),
        kCanceled);
    EXPECT_TRUE(Holds(column_of(r.P, 0), {12.5, 12.5, 12.5}, 1e-12));  // middle of Y's range
    double a, s;
    ASSERT_EQ(normalized_accuracy(r.P, r.E, a, s), kNormal);
    EXPECT_EQ(r.accuracy, a);
    EXPECT_EQ(r.spread, s);
    EXPECT_TRUE(isnan(r.correlation));  // a constant prediction has no correlation
    EXPECT_EQ(rec.events.back(), "Message GRNN: Calculating the accuracy...");
}

// ---- Accuracy figures ---------------------------------------------------------

// Guards the relative errors, their mean and spread, the NaN rules and the
// clipping to [0, 1].
TEST(NormalizedAccuracyTest, Figures) {
    struct Case {
        const char* name;
        std::vector<double> P, E;
        double accuracy, spread;
    };
    const double s2 = std::sqrt(0.005);  // stddev of {0.1, 0}
    const double any = -1;               // spread not checked: it involves an infinite error
    const Case cases[] = {
        {"one error of a tenth", {1, 10}, {0, 10}, 0.95, s2},
        {"missing expected counts as right", {5, 10, 0}, {kNaN, 10, 0}, 1.0, 0.0},
        {"missing prediction costs 0.1", {kNaN, 10}, {0, 10}, 0.95, s2},
        {"NaN first row leaves the range", {100, 0, 10, 6}, {kNaN, 0, 10, 5}, 0.975, 0.05},
        {"errors above 1 clip to 0", {30, 10}, {0, 10}, 0.0, std::sqrt(4.5)},
        {"constant E, one miss", {5, 6}, {5, 5}, 0.0, any},
        {"constant E, exact", {5, 5}, {5, 5}, 1.0, 0.0},
        {"single row, missed", {3}, {2}, 0.0, 0.0},
        {"no expected numbers", {1, 2}, {kNaN, kNaN}, 1.0, 0.0},
        // A range or an error beyond the largest double: measured in halves.
        {"range past the largest double", {-1e308, 0}, {-1e308, 1e308}, 0.75, std::sqrt(0.125)},
        {"error past the largest double", {1e308, 1e308}, {-1e308, 1e308}, 0.5, std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat P = column(c.P), E = column(c.E);
        double a = -1, s = -1;
        ASSERT_EQ(normalized_accuracy(P, E, a, s), kNormal);
        EXPECT_NEAR(a, c.accuracy, 1e-12);
        if (c.spread != any) {
            EXPECT_NEAR(s, c.spread, 1e-12);
        }
    }
}

// Guards 1022: row counts that differ, no rows, or no column; both figures 0.
TEST(NormalizedAccuracyTest, SizeMismatch) {
    struct Case {
        const char* name;
        unsigned int pm, pn, em, en;
    };
    const Case cases[] = {
        {"P 3 rows, E 2", 3, 1, 2, 1},
        {"no rows", 0, 1, 0, 1},
        {"P without column", 2, 0, 2, 1},
        {"E without column", 2, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat P(c.pm, c.pn, std::vector<double>(c.pm * c.pn, 1.0));
        Mat E(c.em, c.en, std::vector<double>(c.em * c.en, 2.0));
        double a = 5, s = 5;
        EXPECT_EQ(normalized_accuracy(P, E, a, s), kAccuracySize);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(s, 0.0);
    }
}

// ---- Comparisons --------------------------------------------------------------

// Guards the sign-blind matrix comparison and its shape and NaN rules.
TEST(IsAbsEqualTest, Cases) {
    Mat A(1, 2, {1, -2}), B(1, 2, {-1, 2}), Bt(2, 1, {-1, 2}), N(1, 2, {kNaN, 2});
    Mat Far(1, 2, {1, -2.5});
    EXPECT_TRUE(isabsequal(A, B, 0.0));
    EXPECT_TRUE(isabsequal(A, B, 1.0));
    EXPECT_FALSE(isabsequal(A, Bt, 1e9));
    EXPECT_TRUE(isabsequal(A, N, 0.0));  // a NaN difference never exceeds
    EXPECT_TRUE(isabsequal(A, Far, 0.5));
    EXPECT_FALSE(isabsequal(A, Far, 0.49));
    EXPECT_TRUE(isabsequal(N, N, 0.0));  // one object
}

// Guards the strict scalar comparison and its default tolerance of 0.001.
TEST(IsEqualTest, Cases) {
    EXPECT_TRUE(isequal(1.0, 1.0005));
    EXPECT_FALSE(isequal(1.0, 1.002));
    EXPECT_FALSE(isequal(2.0, 2.0, 0.0));
    EXPECT_TRUE(isequal(2.0, 2.5, 0.6));
    EXPECT_FALSE(isequal(2.0, 2.5, 0.5));
    EXPECT_FALSE(isequal(kNaN, kNaN, 1.0));
    EXPECT_FALSE(isequal(1.0, kNaN));
}

// ---- A real well ----------------------------------------------------------------

// Guards the kernel on real data: sonic predicted from gamma ray, density and
// neutron porosity must beat the training mean clearly, and a shuffled
// target, which breaks the physics, must not correlate.
TEST(GRNNWellTest, SonicFromGammaDensityNeutron) {
    const auto rows = tessel_test::read_curves_file(std::string(TESSEL_TEST_DATA_DIR) +
                                                    "/L07-04_curves.txt");
    ASSERT_EQ(rows.size(), 5821u);
    enum { DEPT, GR, DT, RHOB, DRHO, NPHI };
    // Alternate 50 m blocks between training and test, so the test depths
    // are never next to a training sample yet see the same formations.
    std::vector<double> x, y, t, e;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const bool train = (i / 500) % 2 == 0;
        const bool complete = std::none_of(r.begin(), r.end(), [](double v) { return isnan(v); });
        if (train) {
            // Incomplete training rows go in too: the model must skip them.
            x.insert(x.end(), {r[GR], r[RHOB], r[NPHI]});
            y.push_back(r[DT]);
        } else if (complete) {
            t.insert(t.end(), {r[GR], r[RHOB], r[NPHI]});
            e.push_back(r[DT]);
        }
    }
    const auto m = static_cast<unsigned int>(y.size());
    const auto k = static_cast<unsigned int>(e.size());
    Mat X(m, 3, x), Y = column(y), T(k, 3, t), E = column(e);
    Mat P, S, C;
    double accuracy, spread = 0, correlation;
    ASSERT_EQ(GRNN(X, Y, T, E, P, S, C, 0.05, accuracy, spread, correlation, nullptr), kNormal);

    // The training mean as the predictor to beat.
    double ysum = 0;
    unsigned int ycount = 0;
    for (double v : y) {
        if (isnan(v)) continue;
        ysum += v;
        ++ycount;
    }
    Mat Pmean = column(std::vector<double>(k, ysum / ycount));
    double mean_accuracy, mean_spread;
    ASSERT_EQ(normalized_accuracy(Pmean, E, mean_accuracy, mean_spread), kNormal);

    // The same run with the targets shuffled among the training rows.
    std::vector<double> shuffled = y;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    Mat Ys = column(shuffled), Ps, Ss, Cs;
    double s_accuracy, s_spread, s_correlation;
    ASSERT_EQ(GRNN(X, Ys, T, E, Ps, Ss, Cs, 0.05, s_accuracy, s_spread, s_correlation, nullptr),
              kNormal);

    RecordProperty("accuracy", std::to_string(accuracy));
    RecordProperty("correlation", std::to_string(correlation));
    RecordProperty("mean_accuracy", std::to_string(mean_accuracy));
    RecordProperty("shuffled_correlation", std::to_string(s_correlation));
    RecordProperty("shuffled_accuracy", std::to_string(s_accuracy));
    EXPECT_GT(correlation, 0.85);
    EXPECT_LT(s_correlation, 0.4);
    // Mean relative error at most half the training mean's.
    EXPECT_LT(1 - accuracy, 0.5 * (1 - mean_accuracy))
        << "accuracy " << accuracy << ", training mean " << mean_accuracy;
    // Every test row is complete and lies among the training data.
    for (unsigned int i = 0; i < k; ++i) ASSERT_FALSE(isnan(P[i][0])) << "row " << i;
}

}  // namespace
