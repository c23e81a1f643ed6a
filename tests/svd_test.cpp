// The symmetric tridiagonal QR iteration (both forms), the Jacobi rotation
// and the SVD: hand-worked cases, the inputs that once hung or gave wrong
// eigenvalues, values against an independent reference, non-finite input
// that must still return, and the refused preconditions.
#include <gtest/gtest.h>
#include <tessel/tessel.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "factor_data.h"
#include "numeric.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;

using tessel_test::FactorCase;
using tessel_test::Holds;
using tessel_test::Owned;
using tessel_test::Rows;
using tessel_test::ScaledOK;
using tessel_test::Vec;

using tessel_test::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The dense form of the vector-held (D, E), both triangles.
void dense_tridiagonal(const std::vector<double>& D, const std::vector<double>& E, Owned& T) {
    const unsigned int n = static_cast<unsigned int>(D.size());
    T.Resize(n, n);
    for (unsigned int i = 0; i < n; ++i)
        for (unsigned int j = 0; j < n; ++j) T[i][j] = 0.0;
    for (unsigned int i = 0; i < n; ++i) T[i][i] = D[i];
    for (unsigned int i = 1; i < n; ++i) T[i][i - 1] = T[i - 1][i] = E[i];
}

std::vector<double> diagonal(const CMatrix& T) {
    std::vector<double> d;
    for (unsigned int i = 0; i < T.N(); ++i) d.push_back(T[i][i]);
    return d;
}

// ---- alg_823, both forms ----------------------------------------------------

struct EigenCase {
    const char* name;
    std::vector<double> D, E;
    std::vector<double> want;  // in the order the iteration leaves them
    bool ordered;              // false: compared sorted
};

const double r3 = std::sqrt(3.0), r5 = std::sqrt(5.0), r125 = std::sqrt(1.25);

const EigenCase kEigenCases[] = {
    {"[[2,1],[1,2]] in one step", {2, 2}, {0, 1}, {3, 1}, true},
    {"order 3", {1, 2, 3}, {0, 1, 1}, {2 - r3, 2, 2 + r3}, true},
    {"diagonal: the rotation is skipped", {4, 1}, {0, 0}, {4, 1}, true},
    // Once never returned: the zero at E(2) stopped every sweep there.
    {"zero above the bottom", {1, 2, 3}, {0, 0, 1}, {1, 2.5 - r125, 2.5 + r125}, false},
    // Once rotated the stale bulge 5 into T (7.21, -3.18, 1.96).
    {"nonzero bulge slot on entry", {1, 2, 3}, {5, 0, 1}, {1, 2.5 - r125, 2.5 + r125}, false},
    // Once divided by d + r = 0 in the shift and spread NaN.
    {"diagonal trailing block, equal entries",
     {1, 2, 2},
     {0, 1, 0},
     {(3 - r5) / 2, (3 + r5) / 2, 2},
     false},
    {"order 1", {7}, {0}, {7}, true},
    {"zero in the middle: two blocks",
     {1, 5, 2, 4},
     {0, 1, 0, 2},
     {3 - r5, 3 + r5, 3 - r5, 3 + r5},
     false},
};

// The eigenvalues of the examples and of the inputs that once failed, from
// the vector form; E comes back all zero.
TEST(Alg823Test, VectorFormExamples) {
    for (const EigenCase& c : kEigenCases) {
        SCOPED_TRACE(c.name);
        Vec D(c.D), E(c.E);
        alg_823(D, E);
        if (c.ordered)
            EXPECT_TRUE(Holds(D.values(), c.want, 1e-12));
        else
            EXPECT_TRUE(Holds(sorted(D.values()), sorted(c.want), 1e-12));
        for (double e : E.values()) EXPECT_EQ(e, 0.0);
    }
}

// The same inputs in the dense form: diagonal, then zero sub- and
// superdiagonals.
TEST(Alg823Test, DenseFormExamples) {
    for (const EigenCase& c : kEigenCases) {
        SCOPED_TRACE(c.name);
        Owned T;
        dense_tridiagonal(c.D, c.E, T);
        alg_823(T);
        if (c.ordered)
            EXPECT_TRUE(Holds(diagonal(T), c.want, 1e-12));
        else
            EXPECT_TRUE(Holds(sorted(diagonal(T)), sorted(c.want), 1e-12));
        for (unsigned int i = 1; i < T.N(); ++i) {
            EXPECT_EQ(T[i][i - 1], 0.0);
            EXPECT_EQ(T[i - 1][i], 0.0);
        }
    }
}

// One step of alg_822 on [[2,1],[1,2]]: the shift is exact and the
// subdiagonal vanishes; a bulge slot left over from elsewhere is ignored.
TEST(Alg822Test, OneStep) {
    Vec D({2, 2}), E({9, 1});
    alg_822(D, E, 2);
    EXPECT_NEAR(D[0], 3.0, 1e-15);
    EXPECT_NEAR(D[1], 1.0, 1e-15);
    EXPECT_NEAR(E[1], 0.0, 1e-15);
    Owned T(Rows{{2, 1}, {1, 2}});
    alg_822(T);
    EXPECT_TRUE(Holds(T, {{3, 0}, {0, 1}}, 1e-15));
}

// A trailing block diagonal with equal entries makes the shift's divisor
// d + r zero; the step takes mu = b and stays finite (it once spread NaN).
TEST(Alg822Test, ShiftOfAnEqualDiagonalTrailingBlock) {
    Vec D({1, 2, 2}), E({0, 1, 0});
    alg_822(D, E, 3);
    for (double d : D.values()) EXPECT_TRUE(std::isfinite(d));
    EXPECT_NEAR(D[0] + D[1] + D[2], 5.0, 1e-14);
    EXPECT_EQ(D[2], 2.0);
    EXPECT_EQ(E[2], 0.0);
    Owned T;
    dense_tridiagonal({1, 2, 2}, {0, 1, 0}, T);
    alg_822(T);
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(T[i][j])) << i << "," << j;
    EXPECT_EQ(T[2][2], 2.0);
}

// Eigenvalues of A's tridiagonal form against numpy's of A, for orders 1
// to 100 and the Hilbert and graded matrices, by both forms.
TEST(Alg823Test, EigenvaluesAgainstReference) {
    for (const FactorCase& c : tessel_test::load_cases("eig_")) {
        SCOPED_TRACE(c.name);
        Owned A;
        tessel_test::build_case(c, A);
        const double norm = tessel_test::frobenius_norm(A);
        A.HouseTridiag();
        const unsigned int n = c.n;
        std::vector<double> d(n), e(n, 0.0);
        for (unsigned int k = 0; k < n; ++k) {
            d[k] = A[k][k];
            if (k > 0) e[k] = A[k][k - 1];
        }
        Vec D(d), E(e);
        alg_823(D, E);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_value_error(sorted(D.values()), c.values, norm)));
        alg_823(A);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_value_error(sorted(diagonal(A)), c.values, norm)));
    }
}

// A matrix of order 1e200 converges like any other: the shift neither
// squares e nor overflows in r. [[2, 1, 0], [1, 2, 1], [0, 1, 2]] has the
// eigenvalues 2 - sqrt(2), 2, 2 + sqrt(2).
TEST(Alg823Test, HugeEntries) {
    const double big = 1e200;
    Vec D({2 * big, 2 * big, 2 * big}), E({0, big, big});
    alg_823(D, E);
    Owned T;
    dense_tridiagonal({2 * big, 2 * big, 2 * big}, {0, big, big}, T);
    alg_823(T);
    const std::vector<double> want = {2 - std::sqrt(2.0), 2, 2 + std::sqrt(2.0)};
    for (const std::vector<double>& values : {D.values(), diagonal(T)}) {
        std::vector<double> got = sorted(values);
        for (double& d : got) d /= big;
        EXPECT_TRUE(Holds(got, want, 1e-14));
    }
}

// A block-diagonal matrix tridiagonalizes to exact zeros; every block must
// still converge.
TEST(Alg823Test, BlockDiagonalInput) {
    Owned A(
        Rows{{2, 1, 0, 0, 0}, {1, 2, 0, 0, 0}, {0, 0, 4, 1, 1}, {0, 0, 1, 4, 1}, {0, 0, 1, 1, 4}});
    A.HouseTridiag();
    alg_823(A);
    EXPECT_TRUE(Holds(sorted(diagonal(A)), {1, 3, 3, 3, 6}, 1e-12));
}

// Runs body in a child under an alarm: a loop that never ends fails the
// test by the signal instead of hanging the run. body returns true when
// its checks hold.
void returns_under_alarm(const std::function<bool()>& body) {
    EXPECT_EXIT(
        {
            alarm(20);
            std::exit(body() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// NaN and infinite input end in bounded time, with NaN where no value was
// found and E cleared.
TEST(Alg823Test, NonFiniteInputReturns) {
    const std::vector<double> Ds[] = {{1, kNaN, 3, 4}, {1, 2, 3, 4}, {kInf, 2, 3, 4}};
    const std::vector<double> Es[] = {{0, 1, 1, 1}, {0, 1, kNaN, 1}, {0, 1, 1, -kInf}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        returns_under_alarm([&] {
            Vec D(Ds[i]), E(Es[i]);
            alg_823(D, E);
            bool ok = true;
            for (double e : E.values()) ok = ok && e == 0.0;
            if (i < 2) ok = ok && std::isnan(D[3]);
            return ok;
        });
        returns_under_alarm([&] {
            Owned T;
            dense_tridiagonal(Ds[i], Es[i], T);
            alg_823(T);
            bool ok = true;
            for (unsigned int k = 1; k < 4; ++k)
                ok = ok && T[k][k - 1] == 0.0 && T[k - 1][k] == 0.0;
            if (i < 2) ok = ok && std::isnan(T[3][3]);
            return ok;
        });
    }
}

// ---- Jacobi -----------------------------------------------------------------

// No rotation for orthogonal or zero vectors; otherwise a rotation that
// makes a and b orthogonal, keeps their norms' sum and moves u and v alike.
TEST(JacobiTest, RotatesOnlyWhenNeeded) {
    {
        Vec a({1, 0}), b({0, 2}), u({1, 2}), v({3, 4});
        EXPECT_EQ(Jacobi(a, b, u, v), 0u);
        EXPECT_EQ(a.values(), (std::vector<double>{1, 0}));
        EXPECT_EQ(b.values(), (std::vector<double>{0, 2}));
        EXPECT_EQ(u.values(), (std::vector<double>{1, 2}));
    }
    {
        Vec a({0, 0}), b({1, 2}), u({1}), v({2});
        EXPECT_EQ(Jacobi(a, b, u, v), 0u);
        EXPECT_EQ(Jacobi(b, a, u, v), 0u);
        EXPECT_EQ(b.values(), (std::vector<double>{1, 2}));
    }
    {
        Vec a({3, 1}), b({4, 2}), u({1, 0}), v({0, 1});
        EXPECT_EQ(Jacobi(a, b, u, v), 1u);
        EXPECT_NEAR(a * b, 0.0, 1e-14);
        EXPECT_NEAR(a * a + b * b, 30.0, 1e-13);
        // u and v started as e1 and e2, so they now hold the rotation itself,
        // and rotating the input rows by it gives a and b.
        EXPECT_NEAR(u[0] * 3 + u[1] * 4, a[0], 1e-14);
        EXPECT_NEAR(v[0] * 3 + v[1] * 4, b[0], 1e-14);
        EXPECT_NEAR(u * v, 0.0, 1e-15);
    }
}

// ---- SVD --------------------------------------------------------------------

// The m x m identity.
void identity(unsigned int m, Owned& V) {
    V.Resize(m, m);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < m; ++j) V[i][j] = i == j ? 1.0 : 0.0;
}

// The rotations stop at |a.b| <= 1e-12 ||a|| ||b|| and rows of norm up to
// 1e-12 ||A||_F are dropped, so orthogonality and the residual are stated
// in units of that tolerance instead of eps: ratio * eps / 1e-12.
double in_tolerance_units(double eps_ratio) { return eps_ratio * tessel_test::kEps / 1e-12; }

// ||A_in - V^T diag(s) A_out|| scaled, with the nonzero rows of A_out and
// the matching rows of V orthonormal, and zero rows where s is 0; the
// count of zero values returned.
void check_decomposition(const CMatrix& A_in, const CMatrix& A_out, const CMatrix& V,
                         const std::vector<double>& s, unsigned int* zeros = nullptr) {
    const unsigned int m = A_in.M(), n = A_in.N();
    Owned Vt(m, m), SA(m, n), Ar, Vr;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < m; ++j) Vt[i][j] = V[j][i];
    std::vector<unsigned int> kept;
    for (unsigned int i = 0; i < m; ++i) {
        for (unsigned int j = 0; j < n; ++j) SA[i][j] = s[i] * A_out[i][j];
        if (s[i] != 0.0) kept.push_back(i);
    }
    EXPECT_TRUE(ScaledOK(in_tolerance_units(tessel_test::scaled_product_residual(A_in, Vt, SA))));
    Ar.Resize(static_cast<unsigned int>(kept.size()), n);
    Vr.Resize(static_cast<unsigned int>(kept.size()), m);
    for (unsigned int r = 0; r < kept.size(); ++r) {
        for (unsigned int j = 0; j < n; ++j) Ar[r][j] = A_out[kept[r]][j];
        for (unsigned int j = 0; j < m; ++j) Vr[r][j] = V[kept[r]][j];
    }
    if (!kept.empty()) {
        EXPECT_TRUE(ScaledOK(in_tolerance_units(tessel_test::scaled_orthogonality(Ar, true))));
        EXPECT_TRUE(ScaledOK(in_tolerance_units(tessel_test::scaled_orthogonality(Vr, true))));
    }
    for (unsigned int i = 0; i < m; ++i)
        if (s[i] == 0.0) {
            for (unsigned int j = 0; j < n; ++j) EXPECT_EQ(A_out[i][j], 0.0);
            for (unsigned int j = 0; j < m; ++j) EXPECT_EQ(V[i][j], 0.0);
        }
    if (zeros != nullptr) *zeros = m - static_cast<unsigned int>(kept.size());
}

// The largest |a.b| / (|a| |b|) over the pairs of rows whose value is not 0,
// summed in long double so that the check itself adds no rounding of note.
double largest_cosine(const CMatrix& M, const std::vector<double>& s) {
    double worst = 0.0;
    for (unsigned int i = 0; i < M.M(); ++i)
        for (unsigned int j = i + 1; j < M.M(); ++j) {
            if (s[i] == 0.0 || s[j] == 0.0) continue;
            long double ab = 0, aa = 0, bb = 0;
            for (unsigned int k = 0; k < M.N(); ++k) {
                ab += static_cast<long double>(M[i][k]) * M[j][k];
                aa += static_cast<long double>(M[i][k]) * M[i][k];
                bb += static_cast<long double>(M[j][k]) * M[j][k];
            }
            worst = std::max(worst, static_cast<double>(std::fabs(ab) / std::sqrt(aa * bb)));
        }
    return worst;
}

// [[3, 0], [4, 0]]: one rotation moves the whole norm into the second row.
TEST(SVDTest, TwoByTwoOfRankOne) {
    Owned A(Rows{{3, 0}, {4, 0}}), V;
    identity(2, V);
    Vec s({9, 9});
    SVD(A, V, s);
    EXPECT_TRUE(Holds(s.values(), {0, 5}, 1e-14));
    EXPECT_TRUE(Holds(A, {{0, 0}, {1, 0}}, 1e-15));
    EXPECT_TRUE(Holds(V, {{0, 0}, {0.6, 0.8}}, 1e-15));
}

// A 3 x 2 matrix of rank 2 has exactly one zero value, with zero rows in A
// and V; rows already orthogonal are not rotated at all.
TEST(SVDTest, RankTwoAndOrthogonalRows) {
    {
        Owned A(Rows{{1, 2}, {3, 4}, {5, 6}}), A0(Rows{{1, 2}, {3, 4}, {5, 6}}), V;
        identity(3, V);
        Vec s({0, 0, 0});
        SVD(A, V, s);
        unsigned int zeros = 0;
        check_decomposition(A0, A, V, s.values(), &zeros);
        EXPECT_EQ(zeros, 1u);
    }
    {
        Owned A(Rows{{3, 4, 0}, {-4, 3, 0}, {0, 0, 0.5}}), V;
        identity(3, V);
        Vec s({0, 0, 0});
        SVD(A, V, s);
        EXPECT_EQ(s.values(), (std::vector<double>{5, 5, 0.5}));
        EXPECT_TRUE(Holds(A, {{0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}}, 1e-15));
        EXPECT_TRUE(Holds(V, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    }
}

// Singular values against numpy's for orders 1 to 100, wide and tall
// shapes, a Hilbert matrix and graded rows; the decomposition reproduces A.
// The 60 x 40 case once gave 18 spurious values between 1e-12 and 7e-12.
TEST(SVDTest, SingularValuesAgainstReference) {
    for (const FactorCase& c : tessel_test::load_cases("svd_")) {
        SCOPED_TRACE(c.name);
        Owned A, A0, V;
        tessel_test::build_case(c, A);
        A0.CopyFrom(A);
        identity(c.m, V);
        Vec s(std::vector<double>(c.m, 0.0));
        SVD(A, V, s);
        unsigned int zeros = 0;
        check_decomposition(A0, A, V, s.values(), &zeros);
        std::vector<double> got = s.values();
        std::sort(got.rbegin(), got.rend());
        EXPECT_TRUE(ScaledOK(
            tessel_test::scaled_value_error(got, c.values, tessel_test::frobenius_norm(A0))));
        EXPECT_EQ(zeros, c.m > c.n ? c.m - c.n : 0u);
    }
}

// Zero is relative to the matrix: scaling A by 1e-13, 1e200 or 1e-170
// scales the singular values and changes nothing else (an absolute 1e-12
// once wiped the small matrix).
TEST(SVDTest, ScaleDoesNotChangeTheDecomposition) {
    const Rows a = {{1, 2, 0}, {3, 4, 1}, {5, 6, 2}, {1, 1, 1}};
    Owned A(a), V;
    identity(4, V);
    Vec s({0, 0, 0, 0});
    SVD(A, V, s);
    for (double scale : {1e-13, 1e200, 1e-170}) {
        SCOPED_TRACE(scale);
        Owned B(a), W;
        for (unsigned int i = 0; i < B.M(); ++i)
            for (unsigned int j = 0; j < B.N(); ++j) B[i][j] *= scale;
        identity(4, W);
        Vec t({0, 0, 0, 0});
        SVD(B, W, t);
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_NEAR(t[i] / scale, s[i], 1e-13 * s[0]) << i;
            for (unsigned int j = 0; j < 3; ++j) EXPECT_NEAR(B[i][j], A[i][j], 1e-13);
            for (unsigned int j = 0; j < 4; ++j) EXPECT_NEAR(W[i][j], V[i][j], 1e-13);
        }
    }
}

// Matrices past the cache-sized blocks of rows, where early sweeps leave
// nearly orthogonal pairs alone and later ones skip pairs of rows that
// nothing has moved since they were found orthogonal: a dense random one,
// a tall one with zero values, and an orthogonal matrix (graded diagonal)
// with two dense rows, where most rows settle after the first sweep.
// Every pair must still end orthogonal, so the decomposition is exact.
TEST(SVDTest, LargeMatricesEndWithEveryPairOrthogonal) {
    unsigned long long state = 12345;
    auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    };
    struct Shape {
        unsigned int m, n;
        bool diagonal;
    };
    for (const Shape& sh : {Shape{300, 300, false}, Shape{330, 200, false}, Shape{200, 330, false},
                            Shape{300, 300, true}}) {
        SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) +
                     (sh.diagonal ? " diagonal" : ""));
        Owned A(sh.m, sh.n), A0, V;
        for (unsigned int i = 0; i < sh.m; ++i)
            for (unsigned int j = 0; j < sh.n; ++j)
                A[i][j] = sh.diagonal ? (i == j ? 1.0 + i : 0.0) : uniform();
        if (sh.diagonal)
            for (unsigned int r : {7u, 211u})
                for (unsigned int j = 0; j < sh.n; ++j) A[r][j] = uniform();
        A0.CopyFrom(A);
        identity(sh.m, V);
        Vec s(std::vector<double>(sh.m, 0.0));
        SVD(A, V, s);
        unsigned int zeros = 0;
        check_decomposition(A0, A, V, s.values(), &zeros);
        EXPECT_EQ(zeros, sh.m - std::min(sh.m, sh.n));
        // The sweeps stop only when every pair passes the orthogonality
        // test, so no pair may be left above it: in A's rows, or in V's
        // when the rotations ran on the transpose's factor (m < n).
        EXPECT_LE(largest_cosine(sh.m < sh.n ? V : A, s.values()), 1e-12 + 1e-14);
    }
}

// A product of an m x r and an r x n random matrix has rank r: exactly m - r
// zero values, with zero rows, in square, tall and wide shapes large enough
// to be factored first.
TEST(SVDTest, LargeRankDeficientMatrices) {
    struct Shape {
        unsigned int m, n, r;
    };
    for (const Shape& sh : {Shape{100, 100, 70}, Shape{120, 90, 60}, Shape{80, 140, 50}}) {
        SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n));
        tessel_test::Uniform u(sh.m * 1000 + sh.r);
        Owned B(sh.m, sh.r), C(sh.r, sh.n), A(sh.m, sh.n), A0, V;
        for (unsigned int i = 0; i < sh.m; ++i)
            for (unsigned int k = 0; k < sh.r; ++k) B[i][k] = u.next();
        for (unsigned int k = 0; k < sh.r; ++k)
            for (unsigned int j = 0; j < sh.n; ++j) C[k][j] = u.next();
        for (unsigned int i = 0; i < sh.m; ++i)
            for (unsigned int j = 0; j < sh.n; ++j) {
                double p = 0.0;
                for (unsigned int k = 0; k < sh.r; ++k) p += B[i][k] * C[k][j];
                A[i][j] = p;
            }
        A0.CopyFrom(A);
        identity(sh.m, V);
        Vec s(std::vector<double>(sh.m, 0.0));
        SVD(A, V, s);
        unsigned int zeros = 0;
        check_decomposition(A0, A, V, s.values(), &zeros);
        EXPECT_EQ(zeros, sh.m - sh.r);
    }
}

// V need not start as the identity: it receives the same orthogonal
// transformation, so V_out is the identity's result times V_in; V may be
// wider than m, and its rows past m are not touched.
TEST(SVDTest, AnyStartingVIsTransformedAlike) {
    struct Shape {
        unsigned int m, n;
    };
    for (const Shape& sh : {Shape{100, 100}, Shape{130, 90}, Shape{90, 130}}) {
        SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n));
        const unsigned int m = sh.m, p = m + 3;
        tessel_test::Uniform u(m + 7 * sh.n);
        Owned A(m, sh.n), A1, I, V(m + 2, p), V0;
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < sh.n; ++j) A[i][j] = u.next();
        for (unsigned int i = 0; i < m + 2; ++i)
            for (unsigned int j = 0; j < p; ++j) V[i][j] = u.next();
        A1.CopyFrom(A);
        V0.CopyFrom(V);
        identity(m, I);
        Vec s(std::vector<double>(m, 0.0)), t(std::vector<double>(m, 0.0));
        SVD(A, I, s);
        SVD(A1, V, t);
        EXPECT_TRUE(Holds(t.values(), s.values(), 1e-13 * s[0]));
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < sh.n; ++j) EXPECT_NEAR(A1[i][j], A[i][j], 1e-13);
        Owned IV(m, p);
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < p; ++j) {
                double x = 0.0;
                for (unsigned int k = 0; k < m; ++k) x += I[i][k] * V0[k][j];
                IV[i][j] = x;
            }
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < p; ++j)
                EXPECT_NEAR(V[i][j], IV[i][j], 1e-12) << i << "," << j;
        for (unsigned int i = m; i < m + 2; ++i)
            for (unsigned int j = 0; j < p; ++j) EXPECT_EQ(V[i][j], V0[i][j]);
    }
}

// Rows already orthogonal are finished as they are at any size: the values
// are exactly the row norms, A the normalised rows, V untouched (a
// factorization first would round all three).
TEST(SVDTest, LargeOrthogonalRowsAreNotRotated) {
    const unsigned int m = 80, n = 90;
    Owned A(m, n), V;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) A[i][j] = 0.0;
    // Row i holds -(i + 1) / 4 in column 7 i mod 90, a column of its own.
    for (unsigned int i = 0; i < m; ++i) A[i][(7 * i) % n] = -(i + 1.0) / 4;
    identity(m, V);
    Vec s(std::vector<double>(m, 0.0));
    SVD(A, V, s);
    for (unsigned int i = 0; i < m; ++i) {
        EXPECT_EQ(s[i], (i + 1.0) / 4) << i;
        for (unsigned int j = 0; j < n; ++j)
            EXPECT_NEAR(A[i][j], j == (7 * i) % n ? -1.0 : 0.0, 1e-15) << i << "," << j;
        for (unsigned int j = 0; j < m; ++j) EXPECT_EQ(V[i][j], i == j ? 1.0 : 0.0);
    }
}

// V's rows are rotated in pairs over the length of the row with the larger
// index, so the part of a longer earlier row past it is never touched: here
// row 1 of V holds a fourth element, 7, that rows 2 and 3 do not have.
TEST(SVDTest, ALongerEarlierRowOfVKeepsItsTail) {
    Owned A(Rows{{1, 2}, {3, 4}, {5, 6}}), B(Rows{{1, 2}, {3, 4}, {5, 6}}), I, V(3u, 4u);
    identity(3, I);
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 4; ++j) V[i][j] = i == j ? 1.0 : 0.0;
    V[0][3] = 7.0;
    V.rows[1].length = V.rows[2].length = 3;
    Vec s({0, 0, 0}), t({0, 0, 0});
    SVD(A, I, s);
    SVD(B, V, t);
    EXPECT_EQ(V[0][3], 7.0);
    EXPECT_TRUE(Holds(t.values(), s.values(), 1e-13));
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j) EXPECT_NEAR(V[i][j], I[i][j], 1e-14) << i << "," << j;
    V.rows[1].length = V.rows[2].length = 4;
}

// An empty matrix and one row: nothing to rotate.
TEST(SVDTest, EmptyAndSingleRow) {
    Owned A, V;
    Vec s(std::vector<double>{});
    SVD(A, V, s);
    Owned R(Rows{{0, 3, 4}}), W(Rows{{1}});
    Vec t({0});
    SVD(R, W, t);
    EXPECT_EQ(t[0], 5.0);
    EXPECT_TRUE(Holds(R, {{0, 0.6, 0.8}}, 1e-15));
    Owned Z(Rows{{0, 0}}), Y(Rows{{1}});
    SVD(Z, Y, t);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_TRUE(Holds(Y, {{0}}));
}

// NaN and infinite input return at once with NaN values.
TEST(SVDTest, NonFiniteInputReturns) {
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        returns_under_alarm([bad] {
            Owned A(Rows{{1, 2, 3}, {4, bad, 6}, {7, 8, 10}, {1, 0, 1}}), V;
            identity(4, V);
            Vec s({0, 0, 0, 0});
            SVD(A, V, s);
            bool ok = true;
            for (double x : s.values()) ok = ok && std::isnan(x);
            // Nothing was found, so nothing is changed.
            ok = ok && V[0][0] == 1.0 && V[1][0] == 0.0 && A[0][0] == 1.0;
            return ok;
        });
    }
}

// ---- Refused preconditions --------------------------------------------------

using SvdDeathTest = testing::Test;

// Calls that would address elements that do not exist end the process.
TEST(SvdDeathTest, RefusedCalls) {
    Vec D({1, 2, 3}), E({0, 1, 1}), shortE({0, 1}), one({1});
    EXPECT_EXIT(alg_822(D, E, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(alg_822(D, E, 4), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(alg_822(D, shortE, 3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(alg_823(D, shortE), testing::ExitedWithCode(1), "");
    Owned T1(Rows{{1}}), W(2u, 3u);
    EXPECT_EXIT(alg_822(T1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(alg_822(W), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(alg_823(W), testing::ExitedWithCode(1), "");
    Vec a({1, 2}), b({2, 1}), u({1, 0}), v({0});
    EXPECT_EXIT(Jacobi(a, b, u, v), testing::ExitedWithCode(1), "");
    Owned A(Rows{{1, 2}, {3, 4}, {5, 6}}), V2, V3;
    identity(2, V2);
    identity(3, V3);
    Vec s3({0, 0, 0}), s2({0, 0});
    EXPECT_EXIT(SVD(A, V2, s3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(SVD(A, V3, s2), testing::ExitedWithCode(1), "");
}

}  // namespace
