// eig and pca: hand-traced small cases, eigenvalues against an independent
// reference table, residual and orthogonality checks on random matrices,
// the refusal of non-finite input, allocation failures, and the PCA stages.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "numeric.h"
#include "recorder.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;

using tessel_test::frobenius_norm;
using tessel_test::kEps;
using tessel_test::Owned;
using tessel_test::row_of;
using tessel_test::scaled_orthogonality;
using tessel_test::scaled_product_residual;
using tessel_test::scaled_value_error;
using tessel_test::ScaledOK;
using tessel_test::set;

// ||A V - V D||_F / (n ||A||_F ||V||_F eps), with D block diagonal built
// from Dr and Di: [d e; -e d] for a pair at k, k + 1. Also checks the pair
// layout. Scaled as the other numerical checks, so ScaledOK judges it.
double scaled_block_residual(const CMatrix& A, const CMatrix& V, const CMatrix& Dr,
                             const CMatrix& Di) {
    const unsigned int n = A.N();
    std::vector<double> D(std::size_t(n) * n, 0.0);
    for (unsigned int k = 0; k < n; ++k) {
        const double e = Di[0][k];
        if (e == 0.0) {
            D[k * n + k] = Dr[0][k];
            continue;
        }
        EXPECT_GT(e, 0.0) << "a pair starts with its positive imaginary part, k=" << k;
        EXPECT_LT(k + 1, n);
        if (k + 1 >= n) return INFINITY;
        EXPECT_EQ(Di[0][k + 1], -e);
        EXPECT_EQ(Dr[0][k + 1], Dr[0][k]);
        D[k * n + k] = D[(k + 1) * n + k + 1] = Dr[0][k];
        D[k * n + k + 1] = e;
        D[(k + 1) * n + k] = -e;
        ++k;
    }
    double r = 0;
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = 0; j < n; ++j) {
            double av = 0, vd = 0;
            for (unsigned int k = 0; k < n; ++k) {
                av += A[i][k] * V[k][j];
                vd += V[i][k] * D[k * n + j];
            }
            r += (av - vd) * (av - vd);
        }
    }
    return std::sqrt(r) / (tessel_test::divisor(frobenius_norm(A)) *
                           tessel_test::divisor(frobenius_norm(V)) * std::max(n, 1u) * kEps);
}

// ---- Shapes, names and refusals -------------------------------------------------

// A non-square matrix is refused before anything is written.
TEST(EigTest, NonSquareLeavesOutputsAlone) {
    Owned A, V, Dr, Di;
    set(A, 2, 3, {1, 2, 3, 4, 5, 6});
    set(V, 1, 1, {7});
    V.SetName("v");
    set(Dr, 1, 2, {8, 9});
    EXPECT_EQ(eig(A, V, Dr, Di, nullptr), 1007);
    EXPECT_EQ(V.M(), 1u);
    EXPECT_EQ(V[0][0], 7);
    EXPECT_EQ(V.GetName(), "v");
    EXPECT_EQ(row_of(Dr, 0), (std::vector<double>{8, 9}));
    EXPECT_EQ(Di.M(), 0u);
}

// 0 x 0 gives empty results of the documented shapes and names; 1 x 1 is
// its own eigenvalue.
TEST(EigTest, EmptyAndOneByOne) {
    Owned A, V, Dr, Di;
    set(V, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_EQ(V.M(), 0u);
    EXPECT_EQ(V.N(), 0u);
    EXPECT_EQ(Dr.M(), 1u);
    EXPECT_EQ(Dr.N(), 0u);
    EXPECT_EQ(Di.M(), 1u);
    EXPECT_EQ(Di.N(), 0u);
    EXPECT_EQ(V.GetName(), "Eigenvector");
    EXPECT_EQ(Dr.GetName(), "Eigenvalue_real");
    EXPECT_EQ(Di.GetName(), "Eigenvalue_imagine");

    set(A, 1, 1, {-2.5});
    EXPECT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_EQ(V[0][0], 1.0);
    EXPECT_EQ(Dr[0][0], -2.5);
    EXPECT_EQ(Di[0][0], 0.0);
}

// A may be one of the outputs: the solver works on its own copy, and what
// is handed over at the end is what a run into separate matrices gives.
TEST(EigTest, InputMayBeAnOutput) {
    const std::vector<double> a{1, 2, 3, 0, 3, 1, 0, 0, 2};
    Owned A, V, Dr, Di;
    set(A, 3, 3, a);
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    const CMatrix* want[] = {&V, &Dr, &Di};
    const char* labels[] = {"A is V", "A is Dr", "A is Di"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(labels[k]);
        Owned B, W, Er, Ei;
        set(B, 3, 3, a);
        CMatrix* out[] = {&W, &Er, &Ei};
        out[k] = &B;
        ASSERT_EQ(eig(B, *out[0], *out[1], *out[2], nullptr), 0);
        for (int r = 0; r < 3; ++r) {
            ASSERT_EQ(out[r]->M(), want[r]->M());
            ASSERT_EQ(out[r]->N(), want[r]->N());
            for (unsigned int i = 0; i < want[r]->M(); ++i)
                EXPECT_EQ(row_of(*out[r], i), row_of(*want[r], i));
        }
    }
}

// ---- Small cases with known answers ---------------------------------------------

// Traced by hand through tred2, tql2 and the sort: the signs of the columns
// are part of the result, so they are pinned exactly (to rounding).
TEST(EigTest, SymmetricTwoByTwoSignsAndOrder) {
    Owned A, V, Dr, Di;
    set(A, 2, 2, {2, 1, 1, 2});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_NEAR(Dr[0][0], 1.0, 1e-15);
    EXPECT_NEAR(Dr[0][1], 3.0, 1e-15);
    EXPECT_EQ(row_of(Di, 0), (std::vector<double>{0, 0}));
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(V[0][0], -h, 1e-15);
    EXPECT_NEAR(V[1][0], h, 1e-15);
    EXPECT_NEAR(V[0][1], -h, 1e-15);
    EXPECT_NEAR(V[1][1], -h, 1e-15);
}

// A diagonal matrix is sorted ascending, its columns move with it.
TEST(EigTest, DiagonalIsSortedWithItsColumns) {
    Owned A, V, Dr, Di;
    set(A, 3, 3, {3, 0, 0, 0, 1, 0, 0, 0, 2});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_EQ(row_of(Dr, 0), (std::vector<double>{1, 2, 3}));
    // Column k is +-e_j for the row j that held Dr[k].
    const unsigned int row_of[3] = {1, 2, 0};
    for (unsigned int k = 0; k < 3; ++k) {
        for (unsigned int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "V(" << i << "," << k << ")");
            EXPECT_EQ(std::fabs(V[i][k]), i == row_of[k] ? 1.0 : 0.0);
        }
    }
}

// The rotation: a complex pair +-i at positions 0, 1; columns 0 and 1 are
// the real and imaginary parts of the eigenvector of +i, here (-1, i),
// traced by hand through hqr2's 2 x 2 branch and the complex division.
TEST(EigTest, RotationGivesComplexPair) {
    Owned A, V, Dr, Di;
    set(A, 2, 2, {0, -1, 1, 0});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_EQ(row_of(Dr, 0), (std::vector<double>{0, 0}));
    EXPECT_EQ(row_of(Di, 0), (std::vector<double>{1, -1}));
    EXPECT_EQ(V[0][0], -1.0);
    EXPECT_EQ(V[1][0], 0.0);
    EXPECT_EQ(V[0][1], 0.0);
    EXPECT_EQ(V[1][1], 1.0);
    EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));
}

// A nonsymmetric matrix keeps the order in which hqr2 isolates the roots
// (from the bottom up), not a sorted one.
TEST(EigTest, NonsymmetricRealRootsStayUnsorted) {
    Owned A, V, Dr, Di;
    set(A, 3, 3, {1, 2, 3, 0, 3, 1, 0, 0, 2});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_EQ(row_of(Dr, 0), (std::vector<double>{1, 3, 2}));
    EXPECT_EQ(row_of(Di, 0), (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));
}

// Symmetry is tested bit for bit: one ulp off the transpose takes the
// general path, which keeps hqr2's order (3, 1) instead of sorting.
TEST(EigTest, OneUlpFromSymmetricIsGeneral) {
    Owned A, V, Dr, Di;
    set(A, 2, 2, {2, 1, std::nextafter(1.0, 2.0), 2});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_NEAR(Dr[0][0], 3.0, 1e-15);
    EXPECT_NEAR(Dr[0][1], 1.0, 1e-15);
    EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));

    set(A, 2, 2, {2, 1, 1, 2});
    ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
    EXPECT_NEAR(Dr[0][0], 1.0, 1e-15);
    EXPECT_NEAR(Dr[0][1], 3.0, 1e-15);
}

// ---- Against the reference table ------------------------------------------------

struct ReferenceCase {
    std::string name;
    bool symmetric = false;
    unsigned int n = 0;
    std::vector<double> a, re, im;
};

std::vector<ReferenceCase> load_reference() {
    std::ifstream in(std::string(TESSEL_TEST_DATA_DIR) + "/eigen/reference.txt");
    std::vector<ReferenceCase> cases;
    std::string word;
    while (in >> word) {
        if (word != "case") break;
        ReferenceCase c;
        std::string kind;
        in >> c.name >> kind >> c.n;
        c.symmetric = kind == "symmetric";
        c.a.resize(std::size_t(c.n) * c.n);
        for (double& x : c.a) in >> x;
        c.re.resize(c.n);
        c.im.resize(c.n);
        in >> word;
        for (double& x : c.re) in >> x;
        in >> word;
        for (double& x : c.im) in >> x;
        if (!in) break;
        cases.push_back(c);
    }
    return cases;
}

// Eigenvalues agree with an independent implementation, as a scaled error
// against the matrix norm; symmetric ones position by position (ascending),
// general ones as a set (each reference value claims the nearest unclaimed
// one).
TEST(EigTest, MatchesReferenceEigenvalues) {
    const std::vector<ReferenceCase> cases = load_reference();
    ASSERT_EQ(cases.size(), 15u) << "tests/data/eigen/reference.txt unreadable";
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A, V, Dr, Di;
        set(A, c.n, c.n, c.a);
        ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
        const double norm = frobenius_norm(A);
        if (c.symmetric) {
            EXPECT_TRUE(ScaledOK(scaled_value_error(row_of(Dr, 0), c.re, norm)));
            for (unsigned int k = 0; k < c.n; ++k) EXPECT_EQ(Di[0][k], 0.0) << "k=" << k;
            EXPECT_TRUE(ScaledOK(scaled_orthogonality(V)));
        } else {
            // The distance of each reference value to its match, against 0.
            std::vector<double> distance(c.n);
            std::vector<bool> used(c.n, false);
            for (unsigned int r = 0; r < c.n; ++r) {
                unsigned int best = c.n;
                double dist = INFINITY;
                for (unsigned int k = 0; k < c.n; ++k) {
                    const double dk = std::hypot(Dr[0][k] - c.re[r], Di[0][k] - c.im[r]);
                    if (!used[k] && dk < dist) {
                        dist = dk;
                        best = k;
                    }
                }
                ASSERT_LT(best, c.n);
                used[best] = true;
                distance[r] = dist;
            }
            EXPECT_TRUE(
                ScaledOK(scaled_value_error(distance, std::vector<double>(c.n, 0.0), norm)));
        }
        EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));
    }
}

// ---- Random matrices, orders 2 to 50 --------------------------------------------

enum class Family { kUniform, kRankOne, kClustered };

// A symmetric matrix (mirrored, so equal bit for bit): uniform entries, a
// rank-one u u^T (n - 1 zero eigenvalues), or eigenvalues in two tight
// clusters (Q diag Q^T), which strains the orthogonality of the vectors.
void random_symmetric(std::mt19937_64& g, unsigned int n, Family f, CMatrix& A) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    A.Resize(n, n);
    if (f == Family::kUniform) {
        for (unsigned int i = 0; i < n; ++i)
            for (unsigned int j = i; j < n; ++j) A[i][j] = A[j][i] = u(g);
        return;
    }
    std::vector<double> w(n);
    for (double& x : w) x = u(g);
    if (f == Family::kRankOne) {
        for (unsigned int i = 0; i < n; ++i)
            for (unsigned int j = i; j < n; ++j) A[i][j] = A[j][i] = w[i] * w[j];
        return;
    }
    // Householder Q = I - 2 w w^T / w^T w applied to diag(1 +- 1e-12 noise, 2).
    double ww = 0;
    for (double x : w) ww += x * x;
    std::vector<double> lambda(n);
    for (unsigned int k = 0; k < n; ++k) lambda[k] = (k % 2 ? 2.0 : 1.0) + 1e-12 * u(g);
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = i; j < n; ++j) {
            double s = 0;
            for (unsigned int k = 0; k < n; ++k) {
                const double qi = (i == k) - 2 * w[i] * w[k] / ww;
                const double qj = (j == k) - 2 * w[j] * w[k] / ww;
                s += qi * lambda[k] * qj;
            }
            A[i][j] = A[j][i] = s;
        }
    }
}

// tql2 path: A V = V diag(D) and V orthonormal as scaled ratios, D ascending.
TEST(EigTest, RandomSymmetricDecompose) {
    std::mt19937_64 g(7);
    for (Family f : {Family::kUniform, Family::kRankOne, Family::kClustered}) {
        for (unsigned int n = 2; n <= 50; ++n) {
            SCOPED_TRACE(testing::Message() << "family " << int(f) << ", n=" << n);
            Owned A, V, Dr, Di;
            random_symmetric(g, n, f, A);
            ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
            EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));
            EXPECT_TRUE(ScaledOK(scaled_orthogonality(V)));
            for (unsigned int k = 0; k < n; ++k) EXPECT_EQ(Di[0][k], 0.0);
            for (unsigned int k = 1; k < n; ++k) EXPECT_LE(Dr[0][k - 1], Dr[0][k]) << "k=" << k;
        }
    }
}

// hqr2 path: A V = V D in block form on uniform matrices, on cyclic
// permutations (all roots on the unit circle, zero shifts: they need the
// exceptional shifts to converge), and on reducible block-triangular ones.
TEST(EigTest, RandomNonsymmetricBlockForm) {
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int family = 0; family < 3; ++family) {
        for (unsigned int n = 2; n <= 50; ++n) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", n=" << n);
            Owned A, V, Dr, Di;
            A.Resize(n, n);
            for (unsigned int i = 0; i < n; ++i) {
                for (unsigned int j = 0; j < n; ++j) {
                    if (family == 0) A[i][j] = u(g);
                    if (family == 1) A[i][j] = (j == (i + 1) % n) ? 1.0 : 0.0;
                    if (family == 2) A[i][j] = (i >= n / 2 && j < n / 2) ? 0.0 : u(g);
                }
            }
            ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
            EXPECT_TRUE(ScaledOK(scaled_block_residual(A, V, Dr, Di)));
            if (family == 1) {
                std::vector<double> modulus(n);
                for (unsigned int k = 0; k < n; ++k) modulus[k] = std::hypot(Dr[0][k], Di[0][k]);
                EXPECT_TRUE(ScaledOK(
                    scaled_value_error(modulus, std::vector<double>(n, 1.0), frobenius_norm(A))));
            }
        }
    }
}

// A 4 x 4 matrix times s for s from 1e-300 to 1e300: the eigenvalues are
// s times those of the unscaled matrix (to rounding), and A V = V D holds
// with A and D taken back by s, on both paths. Squares of 1e154 overflow,
// so without scaling inside the solver the results were NaN.
TEST(EigTest, ExtremeScalesGiveTheScaledEigenvalues) {
    const double sym[16] = {4, 1, -2, 0.5, 1, 3, 0.25, 1, -2, 0.25, 5, -1, 0.5, 1, -1, 2};
    const double gen[16] = {4, 1, -2, 0.5, 3, 3, 0.25, 1, -2, 7, 5, -1, 0.5, 1, -6, 2};
    for (const double* B : {sym, gen}) {
        Owned A1, V1, Dr1, Di1;
        set(A1, 4, 4, std::vector<double>(B, B + 16));
        ASSERT_EQ(eig(A1, V1, Dr1, Di1, nullptr), 0);
        for (double scale : {1e-300, 1e-160, 1e-100, 1e100, 1e154, 1e160, 1e200, 1e300}) {
            SCOPED_TRACE(testing::Message()
                         << (B == sym ? "symmetric" : "general") << " x " << scale);
            Owned A, V, Dr, Di;
            set(A, 4, 4, std::vector<double>(B, B + 16));
            for (unsigned int i = 0; i < 4; ++i)
                for (unsigned int j = 0; j < 4; ++j) A[i][j] *= scale;
            ASSERT_EQ(eig(A, V, Dr, Di, nullptr), 0);
            std::vector<std::pair<double, double>> got, want;
            for (unsigned int k = 0; k < 4; ++k) {
                ASSERT_TRUE(std::isfinite(Dr[0][k]) && std::isfinite(Di[0][k])) << k;
                got.push_back({Dr[0][k] / scale, Di[0][k] / scale});
                want.push_back({Dr1[0][k], Di1[0][k]});
            }
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            for (unsigned int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k].first, want[k].first, 1e-12 * 10) << k;
                EXPECT_NEAR(got[k].second, want[k].second, 1e-12 * 10) << k;
            }
            Owned Dr_back, Di_back;
            set(Dr_back, 1, 4,
                {Dr[0][0] / scale, Dr[0][1] / scale, Dr[0][2] / scale, Dr[0][3] / scale});
            set(Di_back, 1, 4,
                {Di[0][0] / scale, Di[0][1] / scale, Di[0][2] / scale, Di[0][3] / scale});
            EXPECT_TRUE(ScaledOK(scaled_block_residual(A1, V, Dr_back, Di_back)));
        }
    }
}

// ---- Non-finite input and allocation failure ------------------------------------

// Checks in a child process report through the exit code, so that a hang
// (the alarm) or a wrong result both fail the death test.
int check_nonfinite(double bad, bool symmetric) {
    Owned A, V, Dr, Di;
    set(A, 3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
    if (!symmetric) A[0][2] = 7;
    A[1][1] = bad;
    if (eig(A, V, Dr, Di, nullptr) != 0) return 2;
    if (V.M() != 3 || V.N() != 3 || Dr.M() != 1 || Dr.N() != 3 || Di.M() != 1 || Di.N() != 3)
        return 3;
    for (unsigned int i = 0; i < 3; ++i) {
        for (unsigned int j = 0; j < 3; ++j)
            if (!std::isnan(V[i][j])) return 4;
        if (!std::isnan(Dr[0][i]) || !std::isnan(Di[0][i])) return 5;
    }
    return V.GetName() == "Eigenvector" ? 0 : 6;
}

// NaN and infinities are refused up front: status 0, everything NaN, and
// the call returns instead of iterating forever.
TEST(EigDeathTest, NonFiniteInputReturnsAllNaN) {
    const double bad[] = {NAN, INFINITY, -INFINITY};
    for (double b : bad) {
        for (bool symmetric : {true, false}) {
            SCOPED_TRACE(testing::Message() << b << (symmetric ? " symmetric" : " general"));
            EXPECT_EXIT(
                {
                    alarm(10);
                    std::exit(check_nonfinite(b, symmetric));
                },
                testing::ExitedWithCode(0), "");
        }
    }
}

// Run capped: eig returns 1023 and leaves V, Dr, Di as they were.
// Returns the number of the failed check.
int check_out_of_memory(unsigned int n) {
    // Zero, so cheap to decompose should an allocation that ought to fail
    // succeed after all (a zero matrix needs no QL sweep).
    tessel_test::SharedRowMatrix big(n, n);
    Owned V, Dr, Di;
    set(V, 1, 2, {1, 2});
    V.SetName("kept");
    set(Dr, 1, 1, {3});
    const int status = eig(big.A, V, Dr, Di, nullptr);
    if (status != 1023) return 1;
    if (V.M() != 1 || V.N() != 2 || V[0][0] != 1 || V[0][1] != 2) return 2;
    if (V.GetName() != "kept" || V.GetErrorCode() != 0) return 3;
    if (Dr.M() != 1 || Dr.N() != 1 || Dr[0][0] != 3) return 4;
    if (Di.M() != 0 || Di.GetErrorCode() != 0) return 5;
    return 0;
}

// Two failure points: order 70000, where eig's own result matrices cannot
// be had, and an order whose result rows fit but whose solver work block
// does not. Plain malloc charges the rows to the address space (5000: 200 MB
// of rows, then a 200 MB block over the 256 MB cap); the sanitizer's
// allocator serves such rows from space it reserved at start-up, so there
// the block alone must exceed the cap (6000: 288 MB).
TEST(EigDeathTest, OutOfMemoryLeavesOutputsAsTheyWere) {
#ifdef TESSEL_TEST_ASAN
    const unsigned int solver_fails = 6000;
#else
    const unsigned int solver_fails = 5000;
#endif
    for (unsigned int n : {70000u, solver_fails}) {
        SCOPED_TRACE(n);
        EXPECT_EXIT(
            {
                alarm(60);
                tessel_test::run_capped([n] { return check_out_of_memory(n); });
            },
            testing::ExitedWithCode(0), "");
    }
}

// ---- pca --------------------------------------------------------------------------

// The four stage messages, in order and nothing else; with a null
// callback the same call simply runs.
TEST(PcaTest, SendsItsFourMessages) {
    Owned X, T, V, D;
    set(X, 3, 2, {1, 2, 2, 1, 3, 5});
    Recorder rec;
    EXPECT_EQ(pca(X, T, V, D, &rec), 0);
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "Message PCA: Initializing...",
                              "Message PCA: Calculating eigenvalues",
                              "Message PCA: Transforming data...",
                              "Message PCA: Finish!",
                          }));
    EXPECT_EQ(pca(X, T, V, D, nullptr), 0);
    EXPECT_EQ(T.M(), 3u);
}

// Columns x and 2x + 1: one eigenvalue 0 (first), the other the total
// variance; the leading direction is (1, 2)/sqrt(5); T = X V of the
// uncentred data.
TEST(PcaTest, PerfectlyCorrelatedPair) {
    const std::vector<double> x = {1, 4, 2, 8, 5};
    std::vector<double> data;
    for (double v : x) {
        data.push_back(v);
        data.push_back(2 * v + 1);
    }
    Owned X, T, V, D;
    set(X, 5, 2, data);
    ASSERT_EQ(pca(X, T, V, D, nullptr), 0);

    double mean = 0, var = 0;
    for (double v : x) mean += v / 5;
    for (double v : x) var += (v - mean) * (v - mean) / 4;
    EXPECT_NEAR(D[0][0], 0.0, 1e-12 * var);
    EXPECT_NEAR(D[0][1], 5 * var, 1e-12 * var);
    EXPECT_EQ(D.GetName(), "Eigenvalue_real");
    EXPECT_EQ(V.GetName(), "Eigenvector");
    EXPECT_NEAR(std::fabs(V[0][1]), 1 / std::sqrt(5.0), 1e-14);
    EXPECT_NEAR(std::fabs(V[1][1]), 2 / std::sqrt(5.0), 1e-14);
    EXPECT_GT(V[0][1] * V[1][1], 0.0);

    ASSERT_EQ(T.M(), 5u);
    ASSERT_EQ(T.N(), 2u);
    EXPECT_TRUE(ScaledOK(scaled_product_residual(T, X, V)));
}

// A NaN is left out of the means and pairwise out of the covariance, and
// makes its whole row of T NaN; the other rows are X V.
TEST(PcaTest, MissingValueBlanksItsRowOnly) {
    Owned X, T, V, D;
    set(X, 5, 3, {1, 0, 2, 2, 1, 0, 4, 3, 1, NAN, 2, 2, 3, 1, 5});
    ASSERT_EQ(pca(X, T, V, D, nullptr), 0);
    EXPECT_TRUE(ScaledOK(scaled_orthogonality(V)));
    EXPECT_LE(D[0][0], D[0][1]);
    EXPECT_LE(D[0][1], D[0][2]);
    for (unsigned int i = 0; i < 5; ++i) {
        for (unsigned int k = 0; k < 3; ++k) {
            if (i == 3) {
                EXPECT_TRUE(std::isnan(T[i][k]));
                continue;
            }
            double s = 0;
            for (unsigned int j = 0; j < 3; ++j) s += X[i][j] * V[j][k];
            EXPECT_NEAR(T[i][k], s, 1e-13);
        }
    }
}

// No rows or no columns: 0, empty outputs, and still the four messages.
TEST(PcaTest, EmptyDataGivesEmptyResults) {
    const unsigned int shapes[][2] = {{0, 0}, {0, 4}, {3, 0}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        Owned X(s[0], s[1]), T, V, D;
        set(V, 1, 1, {1});
        Recorder rec;
        EXPECT_EQ(pca(X, T, V, D, &rec), 0);
        EXPECT_TRUE(T.isempty());
        EXPECT_EQ(V.M(), 0u);
        EXPECT_EQ(D.N(), 0u);
        EXPECT_EQ(rec.events.size(), 4u);
    }
}

}  // namespace
