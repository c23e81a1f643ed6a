// density and pca_normalized_density: the formula and its constants, every
// status with the state of D, the NaN rules, the event sequences, the PCA
// path on five columns, and runs on two real wells.
#include <algorithm>
#include <cmath>
#include <random>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "recorder.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using Ostrin::Algorithm::Tessel::density;
using Ostrin::Algorithm::Tessel::pca_normalized_density;
using tessel_test::column_of;
using tessel_test::Owned;
using tessel_test::set;

constexpr double kC = 6.2831852;

// The density at p written straight from its definition, one probe at a
// time: sum over complete base rows, divided by their count N.
double direct_density(const CMatrix& B, const double* p, unsigned int n, double sigma) {
    double S = 0;
    unsigned int N = 0;
    for (unsigned int j = 0; j < B.M(); ++j) {
        bool complete = true;
        double d2 = 0;
        for (unsigned int k = 0; k < n; ++k) {
            complete = complete && !std::isnan(B[j][k]);
            d2 += (B[j][k] - p[k]) * (B[j][k] - p[k]);
        }
        if (!complete) continue;
        ++N;
        S += std::exp(-d2 / (2 * sigma * sigma));
    }
    return S / (N * std::pow(kC, (n + 1) / 2.0) * std::pow(sigma, n + 1.0));
}

const std::vector<std::string> kStartOnly = {"Start", "Message Calculating data density..."};
const std::vector<std::string> kPcaMessages = {
    "Message PCA: Initializing...", "Message PCA: Calculating eigenvalues",
    "Message PCA: Transforming data...", "Message PCA: Finish!"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The formula -----------------------------------------------------------------

struct FormulaCase {
    const char* name;
    unsigned int mB, mP, n;
    std::vector<double> B, P;
    double sigma;
    std::vector<double> expected;
};

// The constant is 6.2831852 itself and the exponent n + 1 (with a real
// (n + 1) / 2): 2 pi, sigma^n or an integer half would each miss these
// values by far more than the 1e-14 allowed.
TEST(DensityTest, Formula) {
    const double e1 = std::exp(-1.0 / 0.5), e4 = std::exp(-4.0 / 0.5);
    const FormulaCase cases[] = {
        {"one base row on the probe", 1, 1, 1, {0.3}, {0.3}, 1.0, {1 / kC}},
        {"a second row far away halves it", 2, 1, 1, {0.3, 1e3}, {0.3}, 1.0, {1 / (2 * kC)}},
        {"n = 2, sigma = 0.5: c^1.5 sigma^3",
         2,
         2,
         2,
         {0, 0, 1, 0},
         {0, 0, 0, 2},
         0.5,
         {(1 + e1) / (2 * std::pow(kC, 1.5) * 0.125),
          (e4 + std::exp(-5.0 / 0.5)) / (2 * std::pow(kC, 1.5) * 0.125)}},
        {"n = 3, sigma = 2: c^2 sigma^4",
         1,
         1,
         3,
         {1, 1, 1},
         {0, 0, 0},
         2.0,
         {std::exp(-3.0 / 8) / (kC * kC * 16)}},
    };
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned B, P, D;
        set(B, c.mB, c.n, c.B);
        set(P, c.mP, c.n, c.P);
        ASSERT_EQ(density(B, P, D, c.sigma, nullptr), 0);
        ASSERT_EQ(D.M(), c.mP);
        ASSERT_EQ(D.N(), 1u);
        for (unsigned int i = 0; i < c.mP; ++i)
            EXPECT_NEAR(D[i][0], c.expected[i], 1e-14 * c.expected[i]) << "row " << i;
    }
}

// ---- Statuses --------------------------------------------------------------------

struct StatusCase {
    const char* name;
    unsigned int mB, nB, mP, nP;
    int status;
};

// 1004 and 1005: D untouched, only Start and the first message, no Finish.
TEST(DensityTest, RefusalsLeaveDUntouched) {
    const StatusCase cases[] = {
        {"column counts differ", 3, 2, 2, 3, 1004},         {"base without rows", 0, 3, 2, 3, 1005},
        {"probe without rows", 3, 3, 0, 3, 1005},           {"no columns", 3, 0, 2, 0, 1005},
        {"empty base and other columns", 0, 2, 2, 3, 1004},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned B(c.mB, c.nB), P(c.mP, c.nP), D;
        set(D, 1, 2, {7, 8});
        Recorder rec;
        EXPECT_EQ(density(B, P, D, 1.0, &rec), c.status);
        EXPECT_EQ(D.M(), 1u);
        EXPECT_EQ(D[0][1], 8);
        EXPECT_EQ(rec.events, kStartOnly);
    }
}

// A zero-width kernel has no density: every row NaN, events of a normal
// run; a negative width is treated the same way.
TEST(DensityTest, NonPositiveSigmaGivesNaN) {
    for (double sigma : {0.0, -1.0}) {
        SCOPED_TRACE(sigma);
        Owned B, P, D;
        set(B, 2, 1, {0, 1});
        set(P, 3, 1, {0, 0.5, 1});
        Recorder rec;
        EXPECT_EQ(density(B, P, D, sigma, &rec), 0);
        ASSERT_EQ(D.M(), 3u);
        for (double d : column_of(D, 0)) EXPECT_TRUE(std::isnan(d));
        EXPECT_EQ(rec.events, concat(kStartOnly, {"Finish"}));
    }
}

// ---- NaN rules -------------------------------------------------------------------

// A base row with a NaN drops out of the sums and of N; a probe row with a
// NaN is NaN and the others keep the common divisor.
TEST(DensityTest, NaNRowsAndCommonDivisor) {
    Owned B, P, D;
    set(B, 3, 2, {0, 0, NAN, 0, 1, 0});
    set(P, 3, 2, {0, 0, 0, NAN, 1, 1});
    ASSERT_EQ(density(B, P, D, 1.0, nullptr), 0);
    const double div = 2 * std::pow(kC, 1.5);  // N = 2 complete base rows
    EXPECT_NEAR(D[0][0], (1 + std::exp(-0.5)) / div, 1e-15);
    EXPECT_TRUE(std::isnan(D[1][0]));
    EXPECT_NEAR(D[2][0], (std::exp(-1.0) + std::exp(-0.5)) / div, 1e-15);
}

struct OrderCase {
    const char* name;
    std::vector<double> B, P;  // 2 base rows, 1 probe row, 3 columns
    bool nan;                  // else 0
};

// Base values are tested before the probe's in each column: the probe is
// NaN only when some base row is complete up to the probe's first NaN.
TEST(DensityTest, BaseTestedBeforeProbe) {
    const OrderCase cases[] = {
        {"a complete base row marks the probe", {1, 2, 3, NAN, 0, 0}, {1, NAN, 3}, true},
        {"base NaN after the probe's NaN column still marks it",
         {1, 2, NAN, NAN, 0, 0},
         {1, NAN, 3},
         true},
        {"every base row NaN at or before it: value 0", {1, NAN, 3, NAN, 0, 0}, {1, NAN, 3}, false},
        {"NaN in the probe's first column, base NaN later",
         {1, 2, NAN, 4, 5, NAN},
         {NAN, 2, 3},
         true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned B, P, D;
        set(B, 2, 3, c.B);
        set(P, 1, 3, c.P);
        ASSERT_EQ(density(B, P, D, 1.0, nullptr), 0);
        if (c.nan)
            EXPECT_TRUE(std::isnan(D[0][0]));
        else
            EXPECT_EQ(D[0][0], 0.0);
    }
}

// ---- Events ----------------------------------------------------------------------

// Cancels when Progress(at, .) arrives, or at once when at is 0.
struct Canceller : Recorder {
    unsigned int at;
    explicit Canceller(unsigned int a) : at(a) { cancelFlagA = cancelFlagB = (a == 0); }
    void Progress(unsigned int c, unsigned int t) override {
        Recorder::Progress(c, t);
        if (c == at) cancelFlagA = cancelFlagB = true;
    }
};

void fill_line(CMatrix& X, unsigned int m, double step) {
    X.Resize(m, 1);
    for (unsigned int i = 0; i < m; ++i) X[i][0] = i * step;
}

// 250 probes: progress at 100 and 200, then Finish; one flag alone is no
// cancellation.
TEST(DensityTest, ProgressEvery100Rows) {
    Owned B, P, D;
    fill_line(B, 10, 0.1);
    fill_line(P, 250, 0.01);
    Recorder rec;
    rec.cancelFlagA = true;
    EXPECT_EQ(density(B, P, D, 1.0, &rec), 0);
    EXPECT_EQ(rec.events, concat(kStartOnly, {"Progress 100/250", "Progress 200/250", "Finish"}));
}

// Cancelled before the first row: -1, D resized and all NaN. Cancelled at
// the progress report of row 100: the poll before row 101 stops it, rows
// 0..100 hold their undivided sums, the rest is NaN, and there is no Finish.
TEST(DensityTest, CancellationStopsAtTheNextRow) {
    Owned B, P, D;
    fill_line(B, 10, 0.1);
    fill_line(P, 250, 0.01);

    Canceller at_once(0);
    EXPECT_EQ(density(B, P, D, 1.0, &at_once), -1);
    EXPECT_EQ(at_once.events, concat(kStartOnly, {"Message Process is canceled by user."}));
    ASSERT_EQ(D.M(), 250u);
    for (double d : column_of(D, 0)) EXPECT_TRUE(std::isnan(d));

    Canceller later(100);
    EXPECT_EQ(density(B, P, D, 1.0, &later), -1);
    EXPECT_EQ(later.events,
              concat(kStartOnly, {"Progress 100/250", "Message Process is canceled by user."}));
    const double divisor = 10 * kC;  // N = 10, n = 1, sigma = 1
    for (unsigned int i : {0u, 57u, 100u})
        EXPECT_NEAR(D[i][0], direct_density(B, P[i].data, 1, 1.0) * divisor, 1e-12) << i;
    EXPECT_TRUE(std::isnan(D[101][0]));
    EXPECT_TRUE(std::isnan(D[249][0]));
}

// ---- pca_normalized_density ------------------------------------------------------

struct PcaStatusCase {
    const char* name;
    unsigned int mB, nB, mP, nP;
    double sigma;
    int status;
    std::vector<std::string> events;
};

// Every refusal with its events; D is untouched in each.
TEST(PcaNormalizedDensityTest, Statuses) {
    const PcaStatusCase cases[] = {
        {"column counts differ", 3, 2, 2, 3, 1.0, 1017, {}},
        {"base without rows", 0, 2, 3, 2, 1.0, 1019, kStartOnly},
        {"probe without rows", 3, 2, 0, 2, 1.0, 1019, kStartOnly},
        {"base without rows, five columns", 0, 5, 6, 5, 1.0, 1019,
         concat(kPcaMessages, kStartOnly)},
        {"no rows at all, five columns", 0, 5, 0, 5, 1.0, 1019, concat(kPcaMessages, kStartOnly)},
        {"negative sigma, two columns", 3, 2, 2, 2, -1.0, 1020, {}},
        {"negative sigma after the PCA, five columns", 6, 5, 2, 5, -1.0, 1020, kPcaMessages},
    };
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (const PcaStatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned B(c.mB, c.nB), P(c.mP, c.nP), D;
        for (unsigned int i = 0; i < c.mB; ++i)
            for (unsigned int j = 0; j < c.nB; ++j) B[i][j] = u(g);
        for (unsigned int i = 0; i < c.mP; ++i)
            for (unsigned int j = 0; j < c.nP; ++j) P[i][j] = u(g);
        set(D, 1, 1, {42});
        Recorder rec;
        EXPECT_EQ(pca_normalized_density(B, P, D, c.sigma, &rec), c.status);
        EXPECT_EQ(rec.events, c.events);
        EXPECT_EQ(D.M(), 1u);
        EXPECT_EQ(D[0][0], 42);
    }
}

// Up to three columns: the density of the jointly min-max-normalized data
// (a constant column becomes 0 and so drops out of the distances).
TEST(PcaNormalizedDensityTest, FewColumnsUseNormalizedData) {
    Owned B, P, D;
    set(B, 3, 3, {0, 10, 5, 2, 30, 5, 4, 20, 5});
    set(P, 2, 3, {1, 50, 5, 3, 10, 5});
    Recorder rec;
    ASSERT_EQ(pca_normalized_density(B, P, D, 0.7, &rec), 0);
    EXPECT_EQ(rec.events, concat(kStartOnly, {"Finish"}));

    // Column 0 spans 0..4, column 1 spans 10..50 over base and probe rows.
    auto norm = [](double x, double lo, double hi) { return 2 * (x - lo) / (hi - lo) - 1; };
    Owned Bn;
    Bn.Resize(3, 3);
    for (unsigned int i = 0; i < 3; ++i) {
        Bn[i][0] = norm(B[i][0], 0, 4);
        Bn[i][1] = norm(B[i][1], 10, 50);
        Bn[i][2] = 0;
    }
    for (unsigned int i = 0; i < 2; ++i) {
        const double p[3] = {norm(P[i][0], 0, 4), norm(P[i][1], 10, 50), 0};
        EXPECT_NEAR(D[i][0], direct_density(Bn, p, 3, 0.7), 1e-14) << i;
    }
}

// Five columns: the density is taken on the last three PCA scores of the
// normalized stack, with the exponent 3 + 1; the PCA messages come first.
TEST(PcaNormalizedDensityTest, FiveColumnsUseTopThreeComponents) {
    std::mt19937 g(5);
    std::normal_distribution<double> z(0, 1);
    const unsigned int mB = 40, mP = 7, n = 5;
    Owned B(mB, n), P(mP, n), D;
    // Correlated columns, so the components differ clearly in variance.
    auto fill = [&](CMatrix& X) {
        for (unsigned int i = 0; i < X.M(); ++i) {
            const double a = z(g), b = z(g);
            const double row[5] = {a, a + 0.1 * z(g), b, a - b + 0.2 * z(g), 0.05 * z(g)};
            for (unsigned int j = 0; j < n; ++j) X[i][j] = row[j];
        }
    };
    fill(B);
    fill(P);
    P[3][2] = NAN;  // its scores are NaN, so its density is
    Recorder rec;
    ASSERT_EQ(pca_normalized_density(B, P, D, 0.8, &rec), 0);
    EXPECT_EQ(rec.events, concat(concat(kPcaMessages, kStartOnly), {"Finish"}));

    Owned S, Sn, T, V, E, Top;
    ASSERT_EQ(m_concat(B, P, S), 0);
    ASSERT_EQ(minmax_normalization(S, Sn), 0);
    ASSERT_EQ(pca(Sn, T, V, E, nullptr), 0);
    ASSERT_EQ(submatrix(T, 0, mB - 1, n - 3, n - 1, Top), 0);
    ASSERT_EQ(D.M(), mP);
    for (unsigned int i = 0; i < mP; ++i) {
        SCOPED_TRACE(i);
        if (i == 3) {
            EXPECT_TRUE(std::isnan(D[i][0]));
            continue;
        }
        const double* t = T[mB + i].data + (n - 3);
        const double expected = direct_density(Top, t, 3, 0.8);
        EXPECT_NEAR(D[i][0], expected, 1e-12 * expected);
    }
}

// ---- Real wells ------------------------------------------------------------------

// The GR, DT, RHOB, DRHO and NPHI curves of a well (depth column dropped),
// rows with NaN included.
void load_curves(const char* well, unsigned int rows, CMatrix& X) {
    const std::string path = std::string(TESSEL_TEST_DATA_DIR) + "/" + well + "_curves.txt";
    Owned all;
    int status = -2;
    all.LoadFromTextFile(path.c_str(), rows, 6, status);
    ASSERT_EQ(status, 0) << path;
    ASSERT_EQ(submatrix(all, 0, rows - 1, 1, 5, X), 0);
}

// One well's samples among another's through the PCA path: status 0, NaN
// exactly for the probe rows with a missing curve, positive elsewhere; and
// the base's own rows are denser than the same rows moved off the data.
TEST(PcaNormalizedDensityTest, RealWells) {
    Owned B, P;
    load_curves("L07-04", 5821, B);
    load_curves("L07-05", 3820, P);
    Owned D;
    ASSERT_EQ(pca_normalized_density(B, P, D, 0.1, nullptr), 0);
    ASSERT_EQ(D.M(), 3820u);
    unsigned int finite = 0;
    for (unsigned int i = 0; i < P.M(); ++i) {
        bool missing = false;
        for (unsigned int k = 0; k < 5; ++k) missing = missing || std::isnan(P[i][k]);
        if (missing) {
            EXPECT_TRUE(std::isnan(D[i][0])) << i;
        } else {
            EXPECT_GT(D[i][0], 0.0) << i;
            ++finite;
        }
    }
    EXPECT_GT(finite, 2000u);  // 2124 complete rows in L07-05

    // Every 20th complete base row as probes, then the same probes moved
    // by half the data's range in every curve (on the unnormalized data,
    // base and probe share the stack's scale).
    Owned Own, Shifted, Dn, Ds;
    std::vector<double> rows;
    for (unsigned int i = 0; i < B.M(); i += 20) {
        bool missing = false;
        for (unsigned int k = 0; k < 5; ++k) missing = missing || std::isnan(B[i][k]);
        if (!missing) rows.insert(rows.end(), B[i].data, B[i].data + 5);
    }
    const unsigned int m = static_cast<unsigned int>(rows.size() / 5);
    set(Own, m, 5, rows);
    set(Shifted, m, 5, rows);
    for (unsigned int k = 0; k < 5; ++k) {
        double lo = INFINITY, hi = -INFINITY;
        for (unsigned int i = 0; i < B.M(); ++i) {
            if (std::isnan(B[i][k])) continue;
            lo = std::min(lo, B[i][k]);
            hi = std::max(hi, B[i][k]);
        }
        for (unsigned int i = 0; i < m; ++i) Shifted[i][k] += (hi - lo) / 2;
    }
    ASSERT_EQ(pca_normalized_density(B, Own, Dn, 0.1, nullptr), 0);
    ASSERT_EQ(pca_normalized_density(B, Shifted, Ds, 0.1, nullptr), 0);
    double mean_own = 0, mean_shifted = 0;
    for (unsigned int i = 0; i < m; ++i) {
        mean_own += Dn[i][0] / m;
        mean_shifted += Ds[i][0] / m;
    }
    EXPECT_GT(mean_own, 10 * mean_shifted);
}

// density on raw curves: the base among itself matches the density
// computed directly, row by row, including the base rows with NaN (which
// are NaN) and the common divisor.
TEST(DensityTest, RealWellAgainstDirectComputation) {
    Owned curves, B, D;
    load_curves("L07-04", 5821, curves);
    // GR, RHOB and NPHI of 600 rows from the top, where the log starts with
    // missing values.
    Owned Gr, Rhob, Nphi, GrRhob;
    ASSERT_EQ(submatrix(curves, 0, 599, 0, 0, Gr), 0);
    ASSERT_EQ(submatrix(curves, 0, 599, 2, 2, Rhob), 0);
    ASSERT_EQ(submatrix(curves, 0, 599, 4, 4, Nphi), 0);
    ASSERT_EQ(n_concat(Gr, Rhob, GrRhob), 0);
    ASSERT_EQ(n_concat(GrRhob, Nphi, B), 0);
    // Put the curves on comparable scales so that all three matter.
    for (unsigned int i = 0; i < B.M(); ++i) {
        B[i][0] /= 100;
        B[i][2] *= 10;
    }
    ASSERT_EQ(density(B, B, D, 0.05, nullptr), 0);
    unsigned int missing = 0;
    for (unsigned int i = 0; i < B.M(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(B[i][0]) || std::isnan(B[i][1]) || std::isnan(B[i][2])) {
            EXPECT_TRUE(std::isnan(D[i][0]));
            ++missing;
            continue;
        }
        const double expected = direct_density(B, B[i].data, 3, 0.05);
        EXPECT_NEAR(D[i][0], expected, 1e-12 * expected);
    }
    EXPECT_GT(missing, 0u);
}

// ---- density_space ---------------------------------------------------------------

// The parts density_space gives are the very ones pca_normalized_density
// takes the density of: density over them equals it to the bit, for the
// normalized columns (n <= 3) and the three leading components (n >= 4),
// with the PCA's messages and nothing else; a column mismatch is 1017 with
// the parts untouched.
TEST(DensitySpaceTest, IsTheSpaceOfPcaNormalizedDensity) {
    std::mt19937 gen(5);
    for (unsigned int n : {1u, 3u, 4u, 6u}) {
        SCOPED_TRACE("columns " + std::to_string(n));
        Owned B, P, base, probe, D1, D2;
        B.Resize(300, n);
        P.Resize(120, n);
        std::normal_distribution<double> z(0, 1);
        for (CMatrix* X : {static_cast<CMatrix*>(&B), static_cast<CMatrix*>(&P)})
            for (unsigned int i = 0; i < X->M(); ++i)
                for (unsigned int k = 0; k < n; ++k)
                    (*X)[i][k] = gen() % 50 == 0 ? tessel_test::kNaN : (k + 1) * z(gen);
        Recorder rec;
        ASSERT_EQ(Ostrin::Algorithm::Tessel::density_space(B, P, base, probe, &rec), 0);
        const unsigned int d = n <= 3 ? n : 3;
        EXPECT_EQ(base.M(), 300u);
        EXPECT_EQ(base.N(), d);
        EXPECT_EQ(probe.M(), 120u);
        EXPECT_EQ(probe.N(), d);
        EXPECT_EQ(rec.events, n >= 4 ? kPcaMessages : std::vector<std::string>{});
        ASSERT_EQ(density(base, probe, D1, 0.3, nullptr), 0);
        ASSERT_EQ(pca_normalized_density(B, P, D2, 0.3, nullptr), 0);
        for (unsigned int i = 0; i < 120; ++i)
            EXPECT_TRUE(tessel_test::same_bits(D1[i][0], D2[i][0])) << i;
    }
    Owned B, P, base, probe;
    B.Resize(4, 2);
    P.Resize(4, 3);
    EXPECT_EQ(Ostrin::Algorithm::Tessel::density_space(B, P, base, probe, nullptr), 1017);
    EXPECT_EQ(base.M(), 0u);
    EXPECT_EQ(probe.M(), 0u);
}

// ---- Threads ---------------------------------------------------------------------

struct DensityRun {
    int status;
    std::vector<std::uint64_t> bits;  // D, row by row
    std::vector<std::string> events;
};

// m x n uniform numbers in [-1, 1), about one value in 40 NaN.
void scatter(CMatrix& X, unsigned int m, unsigned int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    X.Resize(m, n);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int k = 0; k < n; ++k) X[i][k] = gen() % 40 == 0 ? tessel_test::kNaN : u(gen);
}

DensityRun run_density(CMatrix& B, CMatrix& P, double sigma, bool pca, unsigned int threads,
                       unsigned int cancel_at) {
    ThreadRecorder rec;
    rec.cancel_at = cancel_at;
    Owned D;
    DensityRun r;
    r.status = pca ? pca_normalized_density(B, P, D, sigma, &rec, threads)
                   : density(B, P, D, sigma, &rec, threads);
    for (unsigned int i = 0; i < D.M(); ++i) r.bits.push_back(tessel_test::bits_of(D[i][0]));
    r.events = rec.events;
    // The host hears only from its own thread, whatever the count.
    for (const std::thread::id& id : rec.on) EXPECT_EQ(id, std::this_thread::get_id());
    return r;
}

// Guards that the thread count changes nothing a host sees: every bit of D,
// the status and the events, on the plain and the principal-component
// density, wide and narrow kernels (weights that underflow), no width at
// all, probe counts that leave the last block short or give fewer blocks
// than threads, and a cancellation in the middle (D then holds the sums of
// the rows before it and NaN after, as on one thread).
TEST(DensityThreadsTest, SameBitsAndEventsForEveryThreadCount) {
    struct Case {
        const char* name;
        unsigned int mB, mP, n;
        double sigma;
        bool pca;
        unsigned int cancel_at;  // the Progress report that cancels, 0: none
    };
    const Case cases[] = {
        {"wide kernel", 600, 1000, 3, 0.5, false, 0},
        {"narrow kernel, weights underflow", 300, 777, 2, 0.005, false, 0},
        {"no width", 50, 300, 2, 0.0, false, 0},
        {"one block", 100, 50, 3, 0.3, false, 0},
        {"three blocks", 100, 150, 1, 0.2, false, 0},
        {"principal components of five columns", 400, 901, 5, 0.2, true, 0},
        {"normalized three columns", 400, 650, 3, 0.1, true, 0},
        {"cancelled at row 300", 300, 1000, 3, 0.3, false, 3},
        {"cancelled at row 100 after the PCA", 300, 700, 4, 0.3, true, 1},
    };
    std::mt19937 gen(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned B, P;
        scatter(B, c.mB, c.n, gen);
        scatter(P, c.mP, c.n, gen);
        const DensityRun one = run_density(B, P, c.sigma, c.pca, 1, c.cancel_at);
        ASSERT_EQ(one.status, c.cancel_at == 0 ? 0 : -1);
        ASSERT_EQ(one.bits.size(), c.mP);
        // The five-argument call is the one-thread run.
        EXPECT_EQ(one.events, run_density(B, P, c.sigma, c.pca, 0, c.cancel_at).events);
        for (unsigned int threads : {2u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            const DensityRun many = run_density(B, P, c.sigma, c.pca, threads, c.cancel_at);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.events, one.events);
            EXPECT_EQ(many.bits, one.bits);
        }
    }
}

}  // namespace
