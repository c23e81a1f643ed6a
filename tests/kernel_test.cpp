// The GRNN and density kernels: their exponential against std::exp, and
// their sums against the plain in-order loop, on both code paths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "dense/kernels.h"
#include "frame/isa.h"
#include "patterns/kernel.h"
#include "support.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace kernel = Ostrin::Algorithm::Tessel::kernel;
using kernel::Path;

using tessel_test::kNaN;
using tessel_test::same_bits;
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
    return info.param == Path::kAvx512    ? "Avx512"
           : info.param == Path::kAvx2Fma ? "Avx2Fma"
                                          : "Portable";
}

class KernelPathTest : public testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam() == Path::kAvx2Fma && !kernel::avx2_fma_available())
            GTEST_SKIP() << "CPU without AVX2 and FMA";
        if (GetParam() == Path::kAvx512 && !kernel::avx512_available())
            GTEST_SKIP() << "CPU without AVX-512";
    }
    std::vector<double> exp_of(const std::vector<double>& x) {
        std::vector<double> y(x.size());
        kernel::exp_array(GetParam(), x.data(), y.data(), x.size());
        return y;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, KernelPathTest,
                         testing::Values(Path::kPortable, Path::kAvx2Fma, Path::kAvx512),
                         path_name);

// ---- Instruction-set choice -------------------------------------------------

namespace detail = Ostrin::Algorithm::detail;
using detail::Isa;

// The setting lowers the path and never raises it; anything else keeps the
// CPU's best.
TEST(IsaTest, SettingLowersButNeverRaisesThePath) {
    struct Case {
        const char* text;
        Isa cpu, want;
    };
    const Case cases[] = {
        {nullptr, Isa::kAvx512, Isa::kAvx512},      {"", Isa::kAvx2, Isa::kAvx2},
        {"baseline", Isa::kAvx512, Isa::kBaseline}, {"avx2", Isa::kAvx512, Isa::kAvx2},
        {"avx512", Isa::kAvx512, Isa::kAvx512},     {"avx512", Isa::kAvx2, Isa::kAvx2},
        {"avx2", Isa::kBaseline, Isa::kBaseline},   {"AVX2", Isa::kAvx512, Isa::kAvx512},
        {"sse9", Isa::kAvx2, Isa::kAvx2},           {"avx2 ", Isa::kAvx512, Isa::kAvx512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(detail::isa_from_setting(c.text, c.cpu), c.want);
    }
}

// This process runs the path its environment asks for, within the CPU's,
// and every kernel family follows it.
TEST(IsaTest, ProcessPathFollowsTheEnvironment) {
    const Isa want = detail::isa_from_setting(std::getenv("TESSEL_ISA"), detail::cpu_isa());
    EXPECT_EQ(detail::active_isa(), want);
    EXPECT_LE(static_cast<int>(want), static_cast<int>(detail::cpu_isa()));
    EXPECT_EQ(&detail::dense_kernels(), &detail::dense_kernels(want));
    const Path path = kernel::active_path();
    EXPECT_EQ(path == Path::kAvx512, want == Isa::kAvx512);
    EXPECT_EQ(path == Path::kAvx2Fma, want == Isa::kAvx2);
    EXPECT_STREQ(detail::isa_name(want), want == Isa::kAvx512 ? "avx512"
                                         : want == Isa::kAvx2 ? "avx2"
                                                              : "baseline");
}

// The dense kernels of every path the CPU has agree with plain sums to
// rounding, tails included.
TEST(IsaTest, DenseKernelsOfEveryPathAgree) {
    for (int p = 0; p <= static_cast<int>(detail::cpu_isa()); ++p) {
        const auto& k = detail::dense_kernels(static_cast<Isa>(p));
        SCOPED_TRACE(detail::isa_name(static_cast<Isa>(p)));
        for (std::size_t n : {0u, 1u, 3u, 7u, 16u, 33u, 100u}) {
            std::vector<double> x(n), y(n);
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = std::sin(double(i) + 1.0);
                y[i] = std::cos(double(i) * 0.5);
            }
            double plain = 0, xx = 0, yy = 0;
            for (std::size_t i = 0; i < n; ++i) {
                plain += x[i] * y[i];
                xx += x[i] * x[i];
                yy += y[i] * y[i];
            }
            const double tol = 1e-14 * (double(n) + 1.0);
            EXPECT_NEAR(k.dot(x.data(), y.data(), n), plain, tol);
            double a = 0, b = 0, c = 0;
            k.dot3(x.data(), y.data(), n, &a, &b, &c);
            EXPECT_NEAR(a, xx, tol);
            EXPECT_NEAR(b, yy, tol);
            EXPECT_NEAR(c, plain, tol);
            std::vector<double> z = y;
            k.axpy(2.0, x.data(), z.data(), n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(z[i], y[i] + 2.0 * x[i], 1e-15);
            // A rotation by (0.6, 0.8), and the sums of the rotated rows.
            std::vector<double> u = x, v = y;
            k.rot_dot3(0.6, 0.8, u.data(), v.data(), x.data(), n, &a, &b, &c);
            double uu = 0, vv = 0, xv = 0;
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(u[i], 0.6 * x[i] - 0.8 * y[i], 1e-15);
                EXPECT_NEAR(v[i], 0.6 * y[i] + 0.8 * x[i], 1e-15);
                uu += u[i] * u[i];
                vv += v[i] * v[i];
                xv += x[i] * v[i];
            }
            EXPECT_NEAR(a, uu, tol);
            EXPECT_NEAR(b, vv, tol);
            EXPECT_NEAR(c, xv, tol);
        }
    }
}

// The blocked product of every path against the plain triple loop: shapes
// around the register block, past each cache block (k > 256, m > 144,
// n > 2048), both signs and A read transposed.
TEST(IsaTest, MatrixProductOfEveryPathMatchesThePlainSum) {
    struct Shape {
        std::size_t m, n, k;
    };
    const Shape shapes[] = {{1, 1, 1}, {7, 5, 3}, {13, 31, 17}, {150, 40, 300}, {9, 2100, 20}};
    std::mt19937_64 gen(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int p = 0; p <= static_cast<int>(detail::cpu_isa()); ++p) {
        const auto& kern = detail::dense_kernels(static_cast<Isa>(p));
        detail::GemmWork work(kern);
        for (const Shape& sh : shapes)
            for (bool trans : {false, true})
                for (double alpha : {1.0, -1.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << detail::isa_name(static_cast<Isa>(p)) << " " << sh.m << "x"
                                 << sh.n << "x" << sh.k << (trans ? " A^T" : "") << " " << alpha);
                    // A stored as m x k, or k x m when read transposed; two
                    // spare columns in front of every operand (its col).
                    const std::size_t ar = trans ? sh.k : sh.m, ac = trans ? sh.m : sh.k;
                    std::vector<std::vector<double>> A(ar, std::vector<double>(ac + 2)),
                        B(sh.k, std::vector<double>(sh.n + 2)),
                        C(sh.m, std::vector<double>(sh.n + 2));
                    for (auto* M : {&A, &B, &C})
                        for (auto& row : *M)
                            for (double& x : row) x = u(gen);
                    std::vector<std::vector<double>> want = C;
                    for (std::size_t i = 0; i < sh.m; ++i)
                        for (std::size_t j = 0; j < sh.n; ++j) {
                            double sum = 0;
                            for (std::size_t q = 0; q < sh.k; ++q)
                                sum += (trans ? A[q][2 + i] : A[i][2 + q]) * B[q][2 + j];
                            want[i][2 + j] += alpha * sum;
                        }
                    std::vector<const double*> ap, bp;
                    std::vector<double*> cp;
                    for (auto& row : A) ap.push_back(row.data());
                    for (auto& row : B) bp.push_back(row.data());
                    for (auto& row : C) cp.push_back(row.data());
                    detail::gemm(sh.m, sh.n, sh.k, alpha, {ap.data(), 2, trans},
                                 {bp.data(), 2, false}, cp.data(), 2, work);
                    double worst = 0;
                    for (std::size_t i = 0; i < sh.m; ++i) {
                        // The two spare columns are never written.
                        EXPECT_EQ(C[i][0], want[i][0]);
                        EXPECT_EQ(C[i][1], want[i][1]);
                        for (std::size_t j = 0; j < sh.n; ++j)
                            worst = std::max(worst, std::fabs(C[i][2 + j] - want[i][2 + j]));
                    }
                    EXPECT_LE(worst, 1e-15 * double(sh.k + 1) * 4);
                }
    }
}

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
    kernel::grnn_sums(path, set, rows.data(), rows.size(), -2 * sigma * sigma, select, n * theta,
                      sums.data());
    Prediction out{
        std::vector<double>(t, kNaN), std::vector<double>(t, 0.0), std::vector<double>(t, 0.0), {}};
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

// The AVX-512 path is the AVX2 path's arithmetic on wider vectors: every
// output bit for bit, with and without selection and for density, on
// counts that leave partial blocks of 16 and 8 test rows.
TEST(KernelAvx512Test, SameBitsAsTheAvx2Path) {
    if (!kernel::avx512_available()) GTEST_SKIP() << "CPU without AVX-512";
    std::mt19937_64 gen(31);
    for (unsigned n : {1u, 3u, 5u, 9u}) {
        for (double sigma : {0.02, 0.25}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " sigma=" + std::to_string(sigma));
            Owned X(257, n), Y(257, 1), T(37, n);
            fill(X.M, gen, false, 0.03);
            fill(Y.M, gen, false, 0.03);
            fill(T.M, gen, false, 0.03);
            for (bool select : {false, true}) {
                const Prediction a = kernel_grnn(Path::kAvx2Fma, X.M, Y.M, T.M, sigma, select, 0.2);
                const Prediction b = kernel_grnn(Path::kAvx512, X.M, Y.M, T.M, sigma, select, 0.2);
                for (unsigned i = 0; i < T.M.M(); ++i) {
                    EXPECT_TRUE(tessel_test::same_bits(a.P[i], b.P[i]) ||
                                (std::isnan(a.P[i]) && std::isnan(b.P[i])));
                    EXPECT_TRUE(tessel_test::same_bits(a.S[i], b.S[i]));
                    EXPECT_TRUE(tessel_test::same_bits(a.C[i], b.C[i]));
                }
            }
            const std::vector<double> da = kernel_density(Path::kAvx2Fma, X.M, T.M, sigma);
            const std::vector<double> db = kernel_density(Path::kAvx512, X.M, T.M, sigma);
            for (std::size_t i = 0; i < da.size(); ++i)
                EXPECT_TRUE(tessel_test::same_bits(da[i], db[i]) ||
                            (std::isnan(da[i]) && std::isnan(db[i])));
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

// ---- Exact-zero skipping ----------------------------------------------------

// The curves of a well file: DEPT GR DT RHOB DRHO NPHI, in the file's
// (depth) order.
std::vector<std::vector<double>> load_curves(const std::string& well) {
    return tessel_test::read_curves_file(std::string(TESSEL_TEST_DATA_DIR) + "/" + well +
                                         "_curves.txt");
}

enum { DEPT, GR, DT, RHOB, DRHO, NPHI };

// Inputs GR, RHOB, NPHI scaled to [0, 1] by fixed log ranges (as a host
// would), target DT; NaN rows are kept, as the callers meet them.
void well_matrices(const std::vector<std::vector<double>>& rows, Owned& X, Owned& Y) {
    for (unsigned i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        X.M[i][0] = r[GR] / 150.0;
        X.M[i][1] = (r[RHOB] - 1.95) / 0.95;
        X.M[i][2] = r[NPHI] / 0.45;
        Y.M[i][0] = r[DT];
    }
}

// The non-NaN rows of T, in order, as the callers pass them.
std::vector<const double*> complete_rows(const CMatrix& T) {
    std::vector<const double*> rows;
    for (unsigned i = 0; i < T.M(); ++i) {
        bool nan = false;
        for (unsigned k = 0; k < T.N(); ++k) nan = nan || std::isnan(T[i][k]);
        if (!nan) rows.push_back(T[i].data);
    }
    return rows;
}

// Passing over the rows whose weights are all +0 gives the same bits as
// computing them, on one real well against itself and against the other,
// test rows in depth order, from narrow (mostly zero) to broad kernels,
// GRNN with and without selection, and density.
TEST_P(KernelPathTest, ZeroSkippingKeepsEveryBitOnTheRealWells) {
    const auto a = load_curves("L07-04"), b = load_curves("L07-05");
    ASSERT_EQ(a.size(), 5821u);
    ASSERT_EQ(b.size(), 3820u);
    Owned XA(a.size(), 3), YA(a.size(), 1), XB(b.size(), 3), YB(b.size(), 1);
    well_matrices(a, XA, YA);
    well_matrices(b, XB, YB);
    const std::vector<const double*> tests[] = {complete_rows(XA.M), complete_rows(XB.M)};
    kernel::TrainingSet set, base;
    ASSERT_EQ(kernel::make_grnn_set(XA.M, YA.M, set), 0);
    ASSERT_EQ(kernel::make_density_set(XA.M, base), 0);
    ASSERT_TRUE(set.zero_skip);
    ASSERT_TRUE(base.zero_skip);
    // Depth order makes the skips common: for the first block of test rows
    // at sigma 0.005, most training rows have a zero weight in every lane.
    for (const auto& rows : tests) {
        std::size_t skippable = 0;
        for (std::size_t j = 0; j < set.m; ++j) {
            bool all = true;
            for (std::size_t l = 0; l < kernel::kLanes; ++l) {
                double d = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    const double e = rows[l][k] - set.data[j * set.stride + k];
                    d += e * e;
                }
                all = all && d / (-2 * 0.005 * 0.005) < -745.2;
            }
            skippable += all ? 1 : 0;
        }
        EXPECT_GT(skippable, set.m / 2);
    }
    for (const auto& rows : tests) {
        for (double sigma : {0.005, 0.02, 0.05, 0.25}) {
            SCOPED_TRACE("sigma " + std::to_string(sigma));
            const double denom = -2 * sigma * sigma;
            for (bool select : {false, true}) {
                std::vector<kernel::GrnnSums> on(rows.size()), off(rows.size());
                set.zero_skip = true;
                kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), denom, select, 0.1,
                                  on.data());
                set.zero_skip = false;
                kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), denom, select, 0.1,
                                  off.data());
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    ASSERT_TRUE(same_bits(on[i].W, off[i].W)) << "row " << i;
                    ASSERT_TRUE(same_bits(on[i].V, off[i].V)) << "row " << i;
                    ASSERT_TRUE(same_bits(on[i].s, off[i].s)) << "row " << i;
                    ASSERT_TRUE(same_bits(on[i].c, off[i].c)) << "row " << i;
                }
            }
            std::vector<double> on(rows.size()), off(rows.size());
            base.zero_skip = true;
            kernel::density_sums(GetParam(), base, rows.data(), rows.size(), denom, on.data());
            base.zero_skip = false;
            kernel::density_sums(GetParam(), base, rows.data(), rows.size(), denom, off.data());
            for (std::size_t i = 0; i < rows.size(); ++i)
                ASSERT_TRUE(same_bits(on[i], off[i])) << "probe " << i;
        }
    }
}

// An infinite target turns a +0 weight into a NaN term of V, as the plain
// loop gives; such a set must not pass over its far rows.
TEST_P(KernelPathTest, InfiniteTargetStillReachesV) {
    Owned X(3, 1), Y(3, 1), T(1, 1);
    X.M[0][0] = 0.0;
    X.M[1][0] = 100.0;  // weight +0 at sigma 0.1
    X.M[2][0] = 0.1;
    Y.M[0][0] = 1.0;
    Y.M[1][0] = kInf;
    Y.M[2][0] = 2.0;
    T.M[0][0] = 0.0;
    kernel::TrainingSet set;
    ASSERT_EQ(kernel::make_grnn_set(X.M, Y.M, set), 0);
    EXPECT_FALSE(set.zero_skip);
    // The same far row for every lane of a block.
    std::vector<const double*> rows(2 * kernel::kLanes, T.M[0].data);
    std::vector<kernel::GrnnSums> got(rows.size());
    kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), -0.02, false, 0.0, got.data());
    const Prediction want = plain_grnn(X.M, Y.M, T.M, 0.1, false, 0.0);
    ASSERT_TRUE(std::isnan(want.P[0]));
    for (const kernel::GrnnSums& z : got) {
        EXPECT_TRUE(std::isnan(z.V));
        EXPECT_NEAR(z.W, 1 + std::exp(0.01 / -0.02), 1e-15);
    }
}

// ---- The quotient and the exponential at scale ------------------------------

// The kernels' quotient is the division's own bits for every d up to
// 4096 |denom|, on many widths (powers of two, random, the extremes) and
// many d: random over 60 binades, integers, near the thresholds and near
// 4096 |denom|; beyond that it is at or below -4096 (the weight is +0
// either way), below 2^-60 in magnitude it stays tiny (the weight is 1),
// and NaN stays NaN: what any faster quotient must keep.
TEST_P(KernelPathTest, QuotientHasTheDivisionsBits) {
    std::mt19937_64 gen(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> denoms = {
        -2 * 0.02 * 0.02, -2 * 0.25 * 0.25,        -0.5,    -1.0,   -2.0,  -3.0, -0x1p-800,
        -0x1p800,         -0x1.fffffffffffffp-801, -1e-300, -1e300, -kInf, kNaN, -5e-324};
    for (int i = 0; i < 300; ++i) {
        const double sigma = std::exp2(unit(gen) * 40 - 20);
        denoms.push_back(-2 * sigma * sigma);
        denoms.push_back(-std::ldexp(1.0, static_cast<int>(unit(gen) * 1200) - 600));
    }
    std::vector<double> d;
    std::uint64_t checked = 0;
    // exp of every quotient below 2^-60 in magnitude is exactly 1.
    const std::vector<double> tiny = exp_of({0x1p-59, -0x1p-59, 5e-324, -0.0});
    for (double w : tiny) ASSERT_EQ(w, 1.0);
    for (double denom : denoms) {
        SCOPED_TRACE("denom " + std::to_string(denom));
        const double a = std::fabs(denom);
        d.clear();
        for (int i = 0; i < 4000; ++i) {
            d.push_back(std::exp2(unit(gen) * 60 - 40) * a);  // quotients 2^-40 .. 2^20
            d.push_back(std::floor(unit(gen) * 1000));
            d.push_back(std::nextafter(745.2 * a * (1 + (unit(gen) - 0.5) * 1e-12), 0.0));
        }
        for (double v : {0.0, 4096 * a, std::nextafter(4096 * a, kInf), 708 * a, 745.2 * a, 1e300,
                         kInf, kNaN, 5e-324})
            d.push_back(v);
        std::vector<double> q(d.size());
        kernel::quotient_array(GetParam(), d.data(), denom, q.data(), d.size());
        for (std::size_t i = 0; i < d.size(); ++i) {
            const double want = d[i] / denom;
            if (std::fabs(want) < 0x1p-60) {
                // Tiny quotients need only stay tiny: their weight is 1.
                ASSERT_LT(std::fabs(q[i]), 0x1p-59) << "d = " << d[i];
            } else if (std::isnan(d[i]) || !(d[i] > 4096 * a)) {
                ASSERT_TRUE(same_bits(q[i], want) || (std::isnan(q[i]) && std::isnan(want)))
                    << "d = " << d[i] << ": " << q[i] << " for " << want;
                ++checked;
            } else if (!(denom < 0 && a >= 0x1p-800 && a <= 0x1p800)) {
                ASSERT_TRUE(same_bits(q[i], want) || (std::isnan(q[i]) && std::isnan(want)));
            } else {
                ASSERT_LE(q[i], -4096.0) << "d = " << d[i];
            }
        }
    }
    EXPECT_GT(checked, 5000000u);
}

// exp of more than a million arguments: over the range the kernels meet
// (the quotients of [-745.2, 0], dense near 0 and near the subnormal end),
// in blocks that mix ranges and blocks that do not, and over the whole
// double range of results. Within 2 ulp of std::exp, and within 2 ulp of
// the exact value (long double), the worst case recorded as a test property.
TEST_P(KernelPathTest, ExpWithinTwoUlpOverMillionsOfArguments) {
    std::mt19937_64 gen(31337);
    std::uniform_real_distribution<double> kern(-745.2, 0.0), full(-745.2, 709.7), small(-1.0, 1.0),
        sub(-745.2, -700.0);
    std::vector<double> x;
    for (int i = 0; i < 600000; ++i) x.push_back(kern(gen));  // sorted-like blocks below
    std::sort(x.begin(), x.end());
    for (int i = 0; i < 400000; ++i) x.push_back(i % 4 == 0 ? full(gen) : small(gen));
    for (int i = 0; i < 200000; ++i) x.push_back(sub(gen));
    for (int i = 0; i < 100000; ++i) x.push_back(-std::ldexp(1.0 + small(gen), -i % 60));
    const std::vector<double> y = exp_of(x);
    std::int64_t worst = 0;
    double worst_exact = 0, at = 0, at_exact = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::int64_t u = ulps(y[i], std::exp(x[i]));
        if (u > worst) {
            worst = u;
            at = x[i];
        }
        const long double e = std::exp(static_cast<long double>(x[i]));
        const double er = static_cast<double>(e);
        // ulp of the result's binade (the subnormal grid below 2^-1022).
        const double ulp = er > 0 ? std::nextafter(er, kInf) - er : 0x1p-1074;
        const double err = static_cast<double>(std::fabs(static_cast<long double>(y[i]) - e) / ulp);
        if (err > worst_exact) {
            worst_exact = err;
            at_exact = x[i];
        }
    }
    RecordProperty("arguments", std::to_string(x.size()));
    RecordProperty("worst_ulp_vs_std_exp", std::to_string(worst) + " at " + std::to_string(at));
    RecordProperty("worst_ulp_vs_exact",
                   std::to_string(worst_exact) + " at " + std::to_string(at_exact));
    EXPECT_LE(worst, 2) << "at x = " << at;
    EXPECT_LT(worst_exact, 2.0) << "at x = " << at_exact;
}

// The kernels' weights are exactly the exponential above of the exact
// quotient, summed in training-row order: bit for bit, on depth-ordered
// log-like rows (a random walk per column) at narrow and broad widths, so
// every row's choice of method (skip, normal, two-step, rows left after
// half their columns) is exercised, for the GRNN with and without
// selection and for density.
TEST_P(KernelPathTest, WeightsAreTheExponentialOfTheExactQuotient) {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> step(0.0, 0.01);
    const unsigned m = 700, n = 4;
    Owned X(m, n), Y(m, 1);
    for (unsigned k = 0; k < n; ++k) {
        double v = 0.5;
        for (unsigned i = 0; i < m; ++i) X.M[i][k] = v += step(gen);
    }
    for (unsigned i = 0; i < m; ++i) Y.M[i][0] = X.M[i][0] * 3 - 1;
    kernel::TrainingSet set, base;
    ASSERT_EQ(kernel::make_grnn_set(X.M, Y.M, set), 0);
    ASSERT_EQ(kernel::make_density_set(X.M, base), 0);
    const std::vector<const double*> rows = complete_rows(X.M);
    const double radius = 0.01;  // about half the rows of a test row
    // 1e-130 and 1e130 give widths that divide in place of the product.
    for (double sigma : {1e-130, 0.003, 0.02, 0.25, 3.0, 1e130}) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        const double denom = -2 * sigma * sigma;
        std::vector<kernel::GrnnSums> all(rows.size()), near(rows.size());
        std::vector<double> D(rows.size());
        kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), denom, false, 0.0, all.data());
        kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), denom, true, radius,
                          near.data());
        kernel::density_sums(GetParam(), base, rows.data(), rows.size(), denom, D.data());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<double> d(m), q(m), w(m);
            for (unsigned j = 0; j < m; ++j) {
                for (unsigned k = 0; k < n; ++k) {
                    const double e = rows[i][k] - X.M[j][k];
                    d[j] += e * e;
                }
                q[j] = d[j] / denom;
            }
            kernel::exp_array(GetParam(), q.data(), w.data(), m);
            double W = 0, V = 0, Wr = 0, Vr = 0, sr = 0, cr = 0;
            for (unsigned j = 0; j < m; ++j) {
                const double yw = Y.M[j][0] * w[j];
                W += w[j];
                V += yw;
                if (radius > d[j]) {
                    Wr += w[j];
                    Vr += yw;
                    sr += 1 - d[j];
                    cr += 1;
                }
            }
            ASSERT_TRUE(same_bits(all[i].W, W)) << "row " << i;
            ASSERT_TRUE(same_bits(all[i].V, V)) << "row " << i;
            ASSERT_TRUE(same_bits(near[i].W, Wr)) << "row " << i;
            ASSERT_TRUE(same_bits(near[i].V, Vr)) << "row " << i;
            ASSERT_TRUE(same_bits(near[i].s, sr)) << "row " << i;
            ASSERT_TRUE(same_bits(near[i].c, cr)) << "row " << i;
            ASSERT_TRUE(same_bits(D[i], W)) << "probe " << i;
        }
    }
}

// Density over rows whose weights are all ordinary numbers except for one
// row, put at the start, inside, at the end of a group of rows and alone at
// the end of the set: a row far from every probe (exact zeros), one at a
// distance whose weight is subnormal for some probes, one that gives some
// probes a NaN distance (infinity against infinity), one with an infinite
// distance. The sums are bit for bit the in-order sums of the kernels'
// exponential of the exact quotients, the NaN reaching exactly the probes
// it meets.
TEST_P(KernelPathTest, DensityKeepsEveryBitAroundAnOddRow) {
    const unsigned m = 131, n = 3, probes = 19;
    const double sigma = 0.25, denom = -2 * sigma * sigma;
    std::mt19937_64 gen(17);
    std::uniform_real_distribution<double> near(-0.3, 0.3);
    Owned P(probes, n);
    for (unsigned i = 0; i < probes; ++i)
        for (unsigned k = 0; k < n; ++k) P.M[i][k] = near(gen);
    P.M[3][1] = kInf;  // meets the infinite row as NaN, the others as +inf
    P.M[11][1] = kInf;
    const struct {
        const char* name;
        double value[3];
    } odd[] = {
        {"far from every probe", {40.0, -40.0, 40.0}},
        // d about 726 sigma^2 2: weights of e^-726, subnormal.
        {"subnormal weights", {0.1 + std::sqrt(726 * 2 * sigma * sigma), 0.0, 0.0}},
        {"infinite column", {0.0, kInf, 0.0}},
        {"huge column", {1e300, 0.0, 0.0}},
    };
    for (const auto& o : odd)
        for (unsigned at : {0u, 1u, 17u, 31u, 32u, 33u, 63u, 64u, 100u, m - 1}) {
            SCOPED_TRACE(std::string(o.name) + " at row " + std::to_string(at));
            Owned B(m, n);
            for (unsigned j = 0; j < m; ++j)
                for (unsigned k = 0; k < n; ++k) B.M[j][k] = near(gen);
            for (unsigned k = 0; k < n; ++k) B.M[at][k] = o.value[k];
            kernel::TrainingSet base;
            ASSERT_EQ(kernel::make_density_set(B.M, base), 0);
            const std::vector<const double*> rows = complete_rows(P.M);
            std::vector<double> D(rows.size());
            kernel::density_sums(GetParam(), base, rows.data(), rows.size(), denom, D.data());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                std::vector<double> q(m), w(m);
                for (unsigned j = 0; j < m; ++j) {
                    double d = 0;
                    for (unsigned k = 0; k < n; ++k) {
                        const double e = rows[i][k] - B.M[j][k];
                        d += e * e;
                    }
                    q[j] = d / denom;
                }
                kernel::exp_array(GetParam(), q.data(), w.data(), m);
                double W = 0;
                for (unsigned j = 0; j < m; ++j) W += w[j];
                ASSERT_TRUE(same_bits(D[i], W) || (std::isnan(D[i]) && std::isnan(W)))
                    << "probe " << i << ": " << D[i] << " for " << W;
                const bool meets_nan = std::string(o.name) == "infinite column" &&
                                       (i == 3 || i == 11);
                EXPECT_EQ(std::isnan(D[i]), meets_nan) << "probe " << i;
            }
        }
}

// NaN arguments with any payload, beside ordinary ones in the same vector,
// give NaN; a test row holding such a NaN gives NaN sums, as the plain
// loop would.
TEST_P(KernelPathTest, NaNWithAnyPayloadStaysNaN) {
    std::vector<double> x;
    for (std::uint64_t bits : {0x7ff8000000000000ull, 0x7ff8000000000fffull, 0xfff8000000000801ull,
                               0x7ff0000000000001ull, 0x7ffffffffffff3ffull}) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        x.insert(x.end(), {v, -1.0, -2.5, 0.0});
    }
    const std::vector<double> y = exp_of(x);
    for (std::size_t i = 0; i < x.size(); i += 4) {
        EXPECT_TRUE(std::isnan(y[i])) << "argument " << i / 4;
        EXPECT_LE(ulps(y[i + 1], std::exp(-1.0)), 2);
    }
    Owned X(3, 2), Y(3, 1);
    for (unsigned j = 0; j < 3; ++j) {
        X.M[j][0] = 0.1 * j;
        X.M[j][1] = -0.2 * j;
        Y.M[j][0] = j + 1.0;
    }
    kernel::TrainingSet set;
    ASSERT_EQ(kernel::make_grnn_set(X.M, Y.M, set), 0);
    std::vector<double> rows_data(2 * kernel::kLanes, 0.05);
    std::vector<const double*> rows(kernel::kLanes);
    for (std::size_t l = 0; l < kernel::kLanes; ++l) rows[l] = &rows_data[2 * l];
    std::memcpy(&rows_data[2], &x[4], sizeof(double));  // lane 1: the payload NaN
    std::vector<kernel::GrnnSums> got(rows.size());
    kernel::grnn_sums(GetParam(), set, rows.data(), rows.size(), -0.5, false, 0.0, got.data());
    EXPECT_TRUE(std::isnan(got[1].W));
    EXPECT_TRUE(std::isnan(got[1].V));
    EXPECT_TRUE(std::isnan(got[1].s));
    EXPECT_FALSE(std::isnan(got[0].W));
}

}  // namespace
