// The GRNN and density kernels: their exponential against std::exp, and
// their sums against the plain in-order loop, on both code paths.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "patterns/kernel.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace kernel = Ostrin::Algorithm::Tessel::kernel;
using kernel::Path;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A matrix that releases its rows when the test is done with it.
struct Owned {
    CMatrix M;
    Owned(unsigned int m, unsigned int n) : M(m, n) {}
    ~Owned() { M.zap(); }
};

// Distance in units in the last place between two non-negative doubles,
// counted on the grid of representable numbers (uniform through the
// subnormals, so a subnormal result is judged on its own grid).
std::int64_t ulps(double a, double b) {
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

std::string path_name(const testing::TestParamInfo<Path>& info) {
    return info.param == Path::kAvx2Fma ? "Avx2Fma" : "Portable";
}

class KernelPathTest : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam() == Path::kAvx2Fma && !kernel::avx2_fma_available())
            GTEST_SKIP() << "CPU without AVX2 and FMA";
    }
    std::vector<double> exp_of(const std::vector<double>& x) {
        std::vector<double> y(x.size());
        kernel::exp_array(GetParam(), x.data(), y.data(), x.size());
        return y;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, KernelPathTest,
                         testing::Values(Path::kPortable, Path::kAvx2Fma), path_name);

// ---- The exponential ------------------------------------------------------

// Within 2 ulp of std::exp over every argument the kernels can meet, the
// subnormal range included; an odd count also runs the vector tail.
TEST_P(KernelPathTest, ExpWithinTwoUlpOfStdExpOnADenseSweep) {
    std::vector<double> x;
    for (double v = -745.2; v <= 709.7; v += 0.0137) x.push_back(v);
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> wide(-745.2, 709.7), narrow(-1.0, 1.0);
    for (int i = 0; i < 200001; ++i) x.push_back(i % 2 ? wide(gen) : narrow(gen));
    for (double v = -745.13; v <= -708.0; v += 0.001) x.push_back(v);  // subnormal results
    const std::vector<double> y = exp_of(x);
    std::int64_t worst = 0;
    double at = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t u = ulps(y[i], std::exp(x[i]));
        if (u > worst) {
            worst = u;
            at = x[i];
        }
    }
    EXPECT_LE(worst, 2) << "at x = " << at;
}

// The fixed points: exact 1 at zero, exact 0 from -745.2 down, infinities
// and NaN as std::exp gives them.
TEST_P(KernelPathTest, ExpEdgeValues) {
    struct Case {
        const char* name;
        double x;
        double want;  // NaN: the result must be NaN
    };
    const Case cases[] = {
        {"zero", 0.0, 1.0},
        {"negative zero", -0.0, 1.0},
        {"least subnormal", 5e-324, 1.0},
        {"tiny negative", -1e-300, 1.0},
        {"below 2^-54", -5e-17, 1.0},
        {"underflow boundary", -745.2, 0.0},
        {"just past the boundary", -745.2000001, 0.0},
        {"very negative", -1e300, 0.0},
        {"minus infinity", -kInf, 0.0},
        {"overflow", 709.8, kInf},
        {"plus infinity", kInf, kInf},
        {"NaN", kNaN, kNaN},
    };
    std::vector<double> x;
    for (const Case& c : cases) x.push_back(c.x);
    const std::vector<double> y = exp_of(x);
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (std::isnan(cases[i].want))
            EXPECT_TRUE(std::isnan(y[i]));
        else
            EXPECT_EQ(y[i], cases[i].want);
    }
    // The last subnormals before the boundary are not flushed to zero.
    const std::vector<double> sub = exp_of({-744.4, -745.0, -745.1});
    EXPECT_LE(ulps(sub[0], std::exp(-744.4)), 1);
    EXPECT_LE(ulps(sub[1], std::exp(-745.0)), 1);
    EXPECT_GT(sub[1], 0.0);
    EXPECT_EQ(sub[2], std::exp(-745.1));
}

// ---- Plain loops the kernels must match -------------------------------------

struct Prediction {
    std::vector<double> P, S, C;
    // sum |y| w / W over the used rows: the size of the terms behind P.
    std::vector<double> scale;
};

// The GRNN in its defined order: marks once, distance in column order,
// sums in training-row order, std::exp(d / (-2 sigma^2)).
Prediction plain_grnn(const CMatrix& X, const CMatrix& Y, const CMatrix& T, double sigma,
                      bool select, double theta) {
    const unsigned m = X.M(), n = X.N(), t = T.M();
    std::vector<bool> unusable(m);
    for (unsigned j = 0; j < m; ++j) {
        bool bad = std::isnan(Y[j][0]);
        for (unsigned k = 0; k < n && !bad; ++k) bad = std::isnan(X[j][k]);
        unusable[j] = bad;
    }
    const double r = n * theta;
    Prediction out{std::vector<double>(t, 0.0), std::vector<double>(t, 0.0),
                   std::vector<double>(t, 0.0), std::vector<double>(t, 0.0)};
    for (unsigned i = 0; i < t; ++i) {
        double W = 0, V = 0, s = 0, c = 0, A = 0;
        bool missing = false;
        for (unsigned j = 0; j < m && !missing; ++j) {
            if (unusable[j]) continue;
            double d = 0;
            for (unsigned k = 0; k < n; ++k) {
                if (std::isnan(T[i][k])) {
                    missing = true;
                    break;
                }
                const double e = T[i][k] - X[j][k];
                d += e * e;
            }
            if (missing) break;
            if (!select || r > d) {
                const double w = std::exp(d / (-2 * sigma * sigma));
                W += w;
                V += Y[j][0] * w;
                A += std::fabs(Y[j][0]) * w;
                s += 1 - d;
                c += 1;
            }
        }
        if (missing) {
            out.P[i] = kNaN;
        } else if (W != 0 || std::isnan(W)) {
            out.P[i] = V / W;
            out.S[i] = s;
            out.C[i] = c;
            out.scale[i] = A / W;
        } else {
            out.P[i] = kNaN;
            out.C[i] = c;
        }
    }
    return out;
}

// The same outputs from the kernel: NaN test rows are settled by the caller.
Prediction kernel_grnn(Path path, const CMatrix& X, const CMatrix& Y, const CMatrix& T,
                       double sigma, bool select, double theta) {
    kernel::TrainingSet set;
    EXPECT_EQ(kernel::make_grnn_set(X, Y, set), 0);
    const unsigned t = T.M(), n = T.N();
    std::vector<const double*> rows;
    std::vector<unsigned> which;
    for (unsigned i = 0; i < t; ++i) {
        bool nan = false;
        for (unsigned k = 0; k < n; ++k) nan = nan || std::isnan(T[i][k]);
        if (!nan) {
            rows.push_back(T[i].data);
            which.push_back(i);
        }
    }
    std::vector<kernel::GrnnSums> sums(rows.size());
    kernel::grnn_sums(path, set, rows.data(), rows.size(), -2 * sigma * sigma, select,
                      n * theta, sums.data());
    Prediction out{std::vector<double>(t, kNaN), std::vector<double>(t, 0.0),
                   std::vector<double>(t, 0.0), {}};
    for (std::size_t q = 0; q < rows.size(); ++q) {
        const kernel::GrnnSums& z = sums[q];
        const unsigned i = which[q];
        if (z.W != 0 || std::isnan(z.W)) {
            out.P[i] = z.V / z.W;
            out.S[i] = z.s;
        }
        out.C[i] = z.c;
    }
    return out;
}

// Density's unnormalized sums in its defined order, NaN for a missing probe.
std::vector<double> plain_density(const CMatrix& B, const CMatrix& P, double sigma) {
    const unsigned mB = B.M(), n = B.N(), mP = P.M();
    std::vector<double> D(mP);
    for (unsigned i = 0; i < mP; ++i) {
        double S = 0;
        bool missing = false;
        for (unsigned j = 0; j < mB && !missing; ++j) {
            double d = 0;
            bool skip = false;
            for (unsigned k = 0; k < n; ++k) {
                if (std::isnan(B[j][k])) {
                    skip = true;
                    break;
                }
                if (std::isnan(P[i][k])) {
                    missing = true;
                    break;
                }
                const double e = B[j][k] - P[i][k];
                d += e * e;
            }
            if (!skip && !missing) S += std::exp(d / (-2 * sigma * sigma));
        }
        D[i] = missing ? kNaN : S;
    }
    return D;
}

std::vector<double> kernel_density(Path path, const CMatrix& B, const CMatrix& P, double sigma) {
    kernel::TrainingSet set;
    EXPECT_EQ(kernel::make_density_set(B, set), 0);
    const unsigned mP = P.M(), n = P.N();
    std::vector<double> D(mP, 0.0);
    std::vector<const double*> rows;
    std::vector<unsigned> which;
    for (unsigned i = 0; i < mP; ++i) {
        unsigned first_nan = n;
        for (unsigned k = n; k-- > 0;)
            if (std::isnan(P[i][k])) first_nan = k;
        if (first_nan == n) {
            rows.push_back(P[i].data);
            which.push_back(i);
        } else if (set.max_prefix > first_nan) {
            D[i] = kNaN;
        }
    }
    std::vector<double> S(rows.size());
    kernel::density_sums(path, set, rows.data(), rows.size(), -2 * sigma * sigma, S.data());
    for (std::size_t q = 0; q < rows.size(); ++q) D[which[q]] = S[q];
    return D;
}

// Random m x n data in [-1, 1], or on a grid of quarters so that many
// squared distances are exact and land on the selection radius; about
// `nan_rate` of the rows get a NaN in a random column.
void fill(CMatrix& A, std::mt19937_64& gen, bool grid, double nan_rate) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    std::uniform_int_distribution<int> quarter(-4, 4);
    std::uniform_int_distribution<unsigned> col(0, A.N() > 0 ? A.N() - 1 : 0);
    for (unsigned i = 0; i < A.M(); ++i) {
        for (unsigned k = 0; k < A.N(); ++k) A[i][k] = grid ? quarter(gen) / 4.0 : u(gen);
        if (A.N() > 0 && p(gen) < nan_rate) A[i][col(gen)] = kNaN;
    }
}

struct GrnnCase {
    const char* name;
    unsigned n;
    double sigma;
    bool select;
    double theta;
    bool grid;
};

// P within 1e-12 of sum |y| w / W, S within 1e-10 of sum |1 - d|, C exact and NaN
// in the same rows as the plain loop, for column counts that take the
// unrolled and the general distance, selection on (ties on the radius
// included) and off, and widths from broad to so narrow that W = 0.
TEST_P(KernelPathTest, GrnnMatchesThePlainLoop) {
    const GrnnCase cases[] = {
        {"n=1 wide", 1, 1.0, false, 0.0, false},
        {"n=2", 2, 0.25, false, 0.0, false},
        {"n=5", 5, 0.25, false, 0.0, false},
        {"n=5 narrow, W=0 rows", 5, 0.02, false, 0.0, false},
        {"n=8", 8, 0.05, false, 0.0, false},
        {"n=11 general distance", 11, 0.5, false, 0.0, false},
        {"n=3 selection", 3, 0.25, true, 0.3, false},
        {"n=5 selection", 5, 0.05, true, 0.1, false},
        {"n=11 selection", 11, 0.3, true, 0.2, false},
        {"n=2 selection, ties on the radius", 2, 0.25, true, 0.25, true},
        {"n=4 selection, ties on the radius", 4, 0.5, true, 0.5, true},
    };
    std::mt19937_64 gen(2024);
    for (const GrnnCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(301, c.n), Y(301, 1), T(203, c.n);
        fill(X.M, gen, c.grid, 0.03);
        fill(Y.M, gen, c.grid, 0.03);
        fill(T.M, gen, c.grid, 0.03);
        const Prediction want = plain_grnn(X.M, Y.M, T.M, c.sigma, c.select, c.theta);
        const Prediction got = kernel_grnn(GetParam(), X.M, Y.M, T.M, c.sigma, c.select, c.theta);
        int nan_rows = 0, zero_weight_rows = 0;
        for (unsigned i = 0; i < T.M.M(); ++i) {
            SCOPED_TRACE("test row " + std::to_string(i));
            ASSERT_EQ(std::isnan(got.P[i]), std::isnan(want.P[i]));
            ASSERT_EQ(got.C[i], want.C[i]);
            if (std::isnan(want.P[i])) {
                ++nan_rows;
                zero_weight_rows += want.C[i] > 0 ? 1 : 0;
                EXPECT_EQ(got.S[i], want.S[i]);
                continue;
            }
            // Relative to the weighted targets' size, which is |P| unless
            // targets of both signs cancel in V.
            EXPECT_LE(std::fabs(got.P[i] - want.P[i]), 1e-12 * want.scale[i]);
            double scale = 0;
            for (unsigned j = 0; j < X.M.M(); ++j) {
                double d = 0;
                for (unsigned k = 0; k < c.n; ++k) d += std::pow(T.M[i][k] - X.M[j][k], 2);
                if (!std::isnan(d) && !std::isnan(Y.M[j][0])) scale += std::fabs(1 - d);
            }
            EXPECT_LE(std::fabs(got.S[i] - want.S[i]), 1e-10 * scale);
        }
        EXPECT_GT(nan_rows, 0);  // the NaN test rows are there
        if (c.sigma == 0.02) {
            EXPECT_GT(zero_weight_rows, 0);
        }
    }
}

// Density sums within 1e-12 relative of the plain loop, NaN for exactly
// the probe rows it marks missing, 0 where no base row reaches the probe's
// first NaN column.
TEST_P(KernelPathTest, DensityMatchesThePlainLoop) {
    const struct {
        unsigned n;
        double sigma;
    } cases[] = {{1, 1.0}, {2, 0.25}, {3, 0.05}, {5, 0.25}, {5, 0.02}, {10, 0.5}};
    std::mt19937_64 gen(7);
    for (const auto& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " sigma=" + std::to_string(c.sigma));
        Owned B(257, c.n), P(141, c.n);
        fill(B.M, gen, false, 0.05);
        fill(P.M, gen, false, 0.05);
        const std::vector<double> want = plain_density(B.M, P.M, c.sigma);
        const std::vector<double> got = kernel_density(GetParam(), B.M, P.M, c.sigma);
        for (unsigned i = 0; i < P.M.M(); ++i) {
            SCOPED_TRACE("probe row " + std::to_string(i));
            ASSERT_EQ(std::isnan(got[i]), std::isnan(want[i]));
            if (!std::isnan(want[i])) {
                EXPECT_LE(std::fabs(got[i] - want[i]), 1e-12 * want[i]);
            }
        }
    }
}

// A probe NaN in column k is missing only when some base row has numbers in
// columns 0..k; otherwise its sum is 0, as no base row is complete.
TEST(DensitySetTest, LongestNumericPrefixDecidesMissingProbes) {
    Owned B(3, 3), P(3, 3);
    const double b[3][3] = {{kNaN, 0, 0}, {0, 0, kNaN}, {0, kNaN, 0}};
    const double p[3][3] = {{0, 0, 0}, {0, 0, kNaN}, {0, kNaN, kNaN}};
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 3; ++k) {
            B.M[i][k] = b[i][k];
            P.M[i][k] = p[i][k];
        }
    kernel::TrainingSet set;
    ASSERT_EQ(kernel::make_density_set(B.M, set), 0);
    EXPECT_EQ(set.m, 0u);
    EXPECT_EQ(set.max_prefix, 2u);
    const std::vector<double> want = plain_density(B.M, P.M, 1.0);
    EXPECT_EQ(want[0], 0.0);           // no complete base row: nothing adds
    EXPECT_EQ(want[1], 0.0);           // no base row reaches column 2
    EXPECT_TRUE(std::isnan(want[2]));  // row 1 of B reaches column 1
    const std::vector<double> got = kernel_density(Path::kPortable, B.M, P.M, 1.0);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], 0.0);
    EXPECT_TRUE(std::isnan(got[2]));
}

// Usable rows keep their order and carry their target last; a NaN target
// or input drops the row.
TEST(GrnnSetTest, CompactsUsableRowsInOrder) {
    Owned X(4, 2), Y(4, 1);
    const double x[4][2] = {{1, 2}, {3, kNaN}, {5, 6}, {7, 8}};
    const double y[4] = {10, 20, kNaN, 40};
    for (unsigned i = 0; i < 4; ++i) {
        X.M[i][0] = x[i][0];
        X.M[i][1] = x[i][1];
        Y.M[i][0] = y[i];
    }
    kernel::TrainingSet set;
    ASSERT_EQ(kernel::make_grnn_set(X.M, Y.M, set), 0);
    ASSERT_EQ(set.m, 2u);
    ASSERT_EQ(set.stride, 3u);
    const std::vector<double> rows(set.data.get(), set.data.get() + 6);
    EXPECT_EQ(rows, (std::vector<double>{1, 2, 10, 7, 8, 40}));
}

}  // namespace
