// Householder reflectors, the QR, bidiagonal and tridiagonal reductions and
// the Givens kernels: hand-worked cases, the compact storage read back into
// factors that must reproduce the input, eigenvalues of the tridiagonal
// form against an independent reference, and the refused preconditions.
#include <gtest/gtest.h>
#include <tessel/tessel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
using tessel_test::Within;

// M <- H M on rows r..r+len(v)-1 (0-based r), H the reflector of v.
void reflect_rows(CMatrix& M, const std::vector<double>& v, unsigned int r) {
    double q = 0.0;
    for (double x : v) q += x * x;
    for (unsigned int j = 0; j < M.N(); ++j) {
        double w = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) w += v[i] * M[r + i][j];
        for (std::size_t i = 0; i < v.size(); ++i) M[r + i][j] -= 2.0 * w / q * v[i];
    }
}

// The j-th left reflector (0-based) stored below the diagonal.
std::vector<double> left_reflector(const CMatrix& F, unsigned int j) {
    std::vector<double> v{1.0};
    for (unsigned int i = j + 1; i < F.M(); ++i) v.push_back(F[i][j]);
    return v;
}

// U = H1 ... Hk (m x m) from the first k stored left reflectors.
void rebuild_left(const CMatrix& F, unsigned int k, CMatrix& U) {
    const unsigned int m = F.M();
    U.Resize(m, m);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < m; ++j) U[i][j] = i == j ? 1.0 : 0.0;
    for (unsigned int j = k; j-- > 0;) reflect_rows(U, left_reflector(F, j), j);
}

// The upper triangle (band lo..hi above the diagonal, hi < 0 for all) of F.
void upper_part(const CMatrix& F, int hi, CMatrix& R) {
    R.Resize(F.M(), F.N());
    for (unsigned int i = 0; i < F.M(); ++i)
        for (unsigned int j = 0; j < F.N(); ++j) {
            const int d = int(j) - int(i);
            R[i][j] = d >= 0 && (hi < 0 || d <= hi) ? F[i][j] : 0.0;
        }
}

Rows rows_of(const CMatrix& X) {
    Rows r;
    for (unsigned int i = 0; i < X.M(); ++i) r.push_back(tessel_test::row_of(X, i));
    return r;
}

void transpose_into(const CMatrix& X, CMatrix& Y) {
    Y.Resize(X.N(), X.M());
    for (unsigned int i = 0; i < X.M(); ++i)
        for (unsigned int j = 0; j < X.N(); ++j) Y[j][i] = X[i][j];
}

void product(const CMatrix& X, const CMatrix& Y, CMatrix& Z) {
    Z.Resize(X.M(), Y.N());
    for (unsigned int i = 0; i < X.M(); ++i)
        for (unsigned int j = 0; j < Y.N(); ++j) {
            double s = 0.0;
            for (unsigned int l = 0; l < X.N(); ++l) s += X[i][l] * Y[l][j];
            Z[i][j] = s;
        }
}

// ---- house and sym_house ----------------------------------------------------

struct HouseCase {
    const char* name;
    std::vector<double> x;
    std::vector<double> v;
};

// The reflector convention: sign of alpha, e1 for a zero column, one element,
// and columns whose squares would overflow or underflow.
TEST(HouseTest, VectorsFollowTheSignAndScalingConvention) {
    const HouseCase cases[] = {
        {"zero column gives e1", {0, 0, 0}, {1, 0, 0}},
        {"positive lead", {3, 4}, {1, 0.5}},
        {"negative lead", {-3, 4}, {1, -0.5}},
        {"zero lead takes +a", {0, 2}, {1, 1}},
        {"negative zero lead takes +a", {-0.0, 2}, {1, 1}},
        {"one element", {7}, {1}},
        {"order 1e200", {3e200, 4e200}, {1, 0.5}},
        {"order 1e-170", {3e-170, 4e-170}, {1, 0.5}},
        {"order 1e-170, three rows", {2e-170, -1e-170, 2e-170}, {1, -0.2, 0.4}},
    };
    for (const HouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 2 of a two-column matrix, so the column index is honoured.
        Owned A(static_cast<unsigned int>(c.x.size()), 2u);
        for (unsigned int i = 0; i < A.M(); ++i) {
            A[i][0] = 99.0;
            A[i][1] = c.x[i];
        }
        Vec v(house(A, 2));
        EXPECT_TRUE(Holds(v.values(), c.v, 1e-15, Within::Relative));
        for (unsigned int i = 0; i < A.M(); ++i) {
            EXPECT_EQ(A[i][0], 99.0);
            EXPECT_TRUE(tessel_test::same_bits(A[i][1], c.x[i]));
        }
    }
}

// A CVec initialized from house keeps the vector after the temporary is gone.
TEST(HouseTest, ReceivingVectorTakesTheStorageOver) {
    Owned A(Rows{{3}, {4}});
    CVec v = house(A, 1);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(v.N(), 2u);
    EXPECT_EQ(v(1), 1.0);
    EXPECT_EQ(v(2), 0.5);
    v.zap();
}

// Reflecting a huge or tiny column reduces it: the norm neither overflows
// (which once left v = e1 and the column unreduced) nor underflows.
TEST(HouseTest, HugeAndTinyColumnsAreReduced) {
    for (double scale : {1e200, 1e-170}) {
        SCOPED_TRACE(scale);
        Owned A(Rows{{1 * scale, 2.0}, {2 * scale, 0.0}, {2 * scale, 1.0}});
        A.HouseholderQR();
        EXPECT_NEAR(A[0][0] / scale, -3.0, 1e-15);
        EXPECT_NEAR(A[1][0], 0.5, 1e-15);  // 2 / (1 + 3)
        EXPECT_NEAR(A[2][0], 0.5, 1e-15);
    }
}

// sym_house writes -alpha in both triangles and keeps or clears the tail.
TEST(SymHouseTest, KeepWritesTheTailIntoRowAndColumnOne) {
    const Rows a = {{5, 1, 2, 2}, {1, 6, 7, 8}, {2, 7, 9, 1}, {2, 8, 1, 4}};
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep" : "clear");
        Owned A(a);
        Vec v(sym_house(A, keep));
        // x = (1, 2, 2): alpha = 3, v = (1, 2/4, 2/4).
        EXPECT_TRUE(Holds(v.values(), {1, 0.5, 0.5}, 1e-15, Within::Relative));
        const double t = keep ? 0.5 : 0.0;
        EXPECT_TRUE(Holds(A, {{5, -3, t, t}, {-3, 6, 7, 8}, {t, 7, 9, 1}, {t, 8, 1, 4}}, 1e-15));
    }
}

// ---- row_house and col_house ------------------------------------------------

// The e1 reflector of a zero column negates the first row (column) of the block.
TEST(RowHouseTest, ZeroColumnReflectorNegatesTheFirstRow) {
    Owned A(Rows{{0, 2, 5}, {0, 3, 7}});
    Vec v(house(A, 1));
    A.row_house(v);
    EXPECT_TRUE(Holds(A, {{0, -2, -5}, {0, 3, 7}}));

    Owned B(Rows{{0, 0}, {2, 3}, {5, 7}});
    CSubMatrix row(B.rows[0], 1);
    Vec u(house(row, 1));
    B.col_house(u);
    EXPECT_TRUE(Holds(B, {{0, 0}, {-2, 3}, {-5, 7}}));
}

// col_house reduces a row and stores the tail of u beside it.
TEST(ColHouseTest, ReducesTheFirstRowAndStoresU) {
    Owned A(Rows{{3, 4}, {1, 2}});
    Owned R(Rows{{3}, {4}});
    Vec u(house(R, 1));
    A.col_house(u);
    // A H with u = (1, 0.5), q = 1.25: row 1 becomes (-5, 0), then u(2) is stored.
    EXPECT_TRUE(Holds(A, {{-5, 0.5}, {-2.2, 0.4}}, 1e-15));
}

// ---- HouseholderQR ----------------------------------------------------------

// Hand-reduced cases: 1 x 1, the negated last diagonal of a square matrix,
// the sign of R(j, j) against the leading element, an empty matrix.
TEST(HouseholderQRTest, SmallCasesAndSigns) {
    struct Case {
        const char* name;
        Rows a, want;
    };
    const Case cases[] = {
        {"1x1 positive", {{2}}, {{-2}}},
        {"1x1 negative", {{-3}}, {{3}}},
        {"1x1 zero", {{0}}, {{-0.0}}},
        // Column 1: alpha = 5, v = (1, 0.5); column 2 becomes (-2.2, 0.4) and
        // the one-element reflector of the last column negates 0.4.
        {"2x2 last diagonal negated", {{3, 1}, {4, 2}}, {{-5, -2.2}, {0.5, -0.4}}},
        // Negative leads give positive diagonals: alpha = -5, v(2) = 4 / -8.
        {"3x1 negative lead", {{-3}, {4}, {0}}, {{5}, {-0.5}, {0}}},
        // The e1 reflector of the zero column negates row 1; then (2, 2)
        // reduces to -2 sqrt(2) with v(2) = 1 / (1 + sqrt(2)).
        {"3x2 zero column",
         {{0, 1}, {0, 2}, {0, 2}},
         {{0, -1}, {0, -2 * std::sqrt(2.0)}, {0, 1 / (1 + std::sqrt(2.0))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(c.a);
        A.HouseholderQR();
        EXPECT_TRUE(Holds(A, c.want, 1e-15));
    }
    Owned E;
    E.HouseholderQR();
    EXPECT_EQ(E.M(), 0u);
}

// Q R = A with Q rebuilt from the stored reflectors, on random matrices of
// orders 1 to 100 and on ill-conditioned ones (Hilbert, graded rows).
TEST(HouseholderQRTest, ReflectorsRebuildTheMatrix) {
    for (const FactorCase& c : tessel_test::load_cases("svd_")) {
        if (c.m < c.n) continue;
        SCOPED_TRACE(c.name);
        Owned A, F, Q, R;
        tessel_test::build_case(c, A);
        F.CopyFrom(A);
        F.HouseholderQR();
        rebuild_left(F, c.n, Q);
        upper_part(F, -1, R);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_product_residual(A, Q, R)));
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_orthogonality(Q)));
    }
}

// Wide matrices are reduced in panels whose reflectors reach the columns
// on their right as matrix products: the factor still rebuilds the matrix
// with an orthogonal Q, the first panel's columns are the column-by-column
// loop's bit for bit (they see no product), and the rest agree with that
// loop to rounding. Shapes cover a square, a partial last panel and a tall
// matrix.
TEST(HouseholderQRTest, PanelsMatchTheColumnByColumnReduction) {
    struct Shape {
        unsigned int m, n;
    };
    const Shape shapes[] = {{64, 64}, {150, 97}, {300, 200}};
    std::uint64_t state = 2027;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.m << "x" << shape.n);
        Owned A(shape.m, shape.n), F, L, Q, R;
        for (unsigned int i = 0; i < shape.m; ++i)
            for (unsigned int j = 0; j < shape.n; ++j) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                A[i][j] = 2.0 * (double(state >> 11) * 0x1p-53) - 1.0;
            }
        F.CopyFrom(A);
        F.HouseholderQR();
        L.CopyFrom(A);
        for (unsigned int j = 1; j <= shape.n; ++j) {
            CSubMatrix block(L, j, j);
            CVec v = house(block, 1);
            block.row_house(v);
            v.zap();
        }
        double worst = 0, scale = 0;
        for (unsigned int i = 0; i < shape.m; ++i)
            for (unsigned int j = 0; j < shape.n; ++j) {
                if (j < 32) {
                    ASSERT_TRUE(tessel_test::same_bits(F[i][j], L[i][j]))
                        << "(" << i << ", " << j << ")";
                }
                worst = std::max(worst, std::fabs(F[i][j] - L[i][j]));
                scale = std::max(scale, std::fabs(L[i][j]));
            }
        EXPECT_LT(worst / (scale * shape.m * tessel_test::kEps), 30.0);
        rebuild_left(F, shape.n, Q);
        upper_part(F, -1, R);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_product_residual(A, Q, R)));
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_orthogonality(Q)));
    }
}

// ---- HouseBidiag ------------------------------------------------------------

// One and two columns take left steps only (the same result as QR); three
// columns take the right step for j = 1, which stores u(2) in row 1, column 3.
TEST(HouseBidiagTest, RightStepsOnlyFromThreeColumns) {
    const Rows inputs[] = {
        {{1}, {2}, {2}}, {{1, 4}, {2, 5}, {2, 7}}, {{1, 4, 3}, {2, 5, 0}, {2, 7, 1}}};
    for (const Rows& a : inputs) {
        const unsigned int n = static_cast<unsigned int>(a[0].size());
        SCOPED_TRACE(n);
        Owned B(a), Q(a);
        B.HouseBidiag();
        Q.HouseholderQR();
        if (n < 3) {
            for (unsigned int i = 0; i < B.M(); ++i)
                for (unsigned int j = 0; j < n; ++j)
                    EXPECT_TRUE(tessel_test::same_bits(B[i][j], Q[i][j])) << i << "," << j;
        } else {
            // After the left step row 1 is (-3, r12, r13); u reduces (r12, r13).
            Owned L(a);
            {
                CSubMatrix block(L, 1, 1);
                Vec v(house(block, 1));
                block.row_house(v);
            }
            Owned row(Rows{{L[0][1]}, {L[0][2]}});
            Vec u(house(row, 1));
            EXPECT_EQ(B[0][2], u(2));
            EXPECT_NE(B[0][2], 0.0);
        }
    }
}

// U^T A V = B with U and V rebuilt from the stored reflectors.
TEST(HouseBidiagTest, ReflectorsRebuildTheMatrix) {
    for (const FactorCase& c : tessel_test::load_cases("svd_")) {
        if (c.m < c.n) continue;
        SCOPED_TRACE(c.name);
        Owned A, F, U, B, G, Vt, UB, UBVt;
        tessel_test::build_case(c, A);
        F.CopyFrom(A);
        F.HouseBidiag();
        rebuild_left(F, c.n, U);
        upper_part(F, 1, B);
        // V = G1 ... G(n-2): the right reflectors are stored in rows, acting on
        // columns j+1..n; rebuilt as V^T by reflecting the rows of I.
        G.Resize(c.n, c.n);
        for (unsigned int i = 0; i < c.n; ++i)
            for (unsigned int j = 0; j < c.n; ++j) G[i][j] = i == j ? 1.0 : 0.0;
        for (unsigned int j = c.n >= 3 ? c.n - 2 : 0; j-- > 0;) {
            std::vector<double> u{1.0};
            for (unsigned int k = j + 2; k < c.n; ++k) u.push_back(F[j][k]);
            reflect_rows(G, u, j + 1);
        }
        transpose_into(G, Vt);  // G holds V, so Vt is V^T
        product(U, B, UB);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_product_residual(A, UB, Vt)));
    }
}

// ---- HouseTridiag -----------------------------------------------------------

// Orders 1 and 2 are left alone; order 3 takes one step.
TEST(HouseTridiagTest, SmallOrders) {
    const Rows one = {{4}}, two = {{1, 2}, {2, 3}};
    for (const Rows& a : {one, two}) {
        Owned A(a);
        A.HouseTridiag();
        EXPECT_TRUE(Holds(A, a));
    }
    Owned A(Rows{{2, 3, 4}, {3, 1, 5}, {4, 5, 6}});
    A.HouseTridiag();
    EXPECT_EQ(A[2][0], 0.0);
    EXPECT_EQ(A[0][2], 0.0);
    EXPECT_NEAR(A[1][0], -5.0, 1e-14);
    EXPECT_EQ(A[0][1], A[1][0]);
    EXPECT_NEAR(A[1][2], A[2][1], 1e-14);
    // Trace and Frobenius norm are kept by the similarity.
    EXPECT_NEAR(A[0][0] + A[1][1] + A[2][2], 9.0, 1e-13);
    EXPECT_NEAR(tessel_test::frobenius_norm(A), std::sqrt(141.0), 1e-13);
}

// The tridiagonal form keeps the eigenvalues (reference: numpy), is zero
// outside the band and symmetric to rounding.
TEST(HouseTridiagTest, KeepsEigenvaluesAndBand) {
    for (const FactorCase& c : tessel_test::load_cases("eig_")) {
        SCOPED_TRACE(c.name);
        Owned A;
        tessel_test::build_case(c, A);
        const double norm = tessel_test::frobenius_norm(A);
        A.HouseTridiag();
        const unsigned int n = c.n;
        for (unsigned int i = 0; i < n; ++i)
            for (unsigned int j = 0; j < n; ++j) {
                if (i > j + 1 || j > i + 1) {
                    EXPECT_EQ(A[i][j], 0.0) << i << "," << j;
                }
            }
        double asym = 0.0;
        for (unsigned int i = 1; i < n; ++i)
            asym = std::max(asym, std::fabs(A[i][i - 1] - A[i - 1][i]));
        EXPECT_TRUE(ScaledOK(asym / (n * norm * tessel_test::kEps)));
        Vec D(std::vector<double>(n, 0.0)), E(std::vector<double>(n, 0.0));
        for (unsigned int k = 0; k < n; ++k) {
            D[k] = A[k][k];
            E[k] = k > 0 ? A[k][k - 1] : 0.0;
        }
        alg_823(D, E);
        std::vector<double> got = D.values();
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_value_error(got, c.values, norm)));
    }
}

// ---- Givens kernels ---------------------------------------------------------

// (c, s) as the kernels define them, for the explicit product below.
void rotation(double x, double z, double& c, double& s) {
    if (std::fabs(z) > std::fabs(x)) {
        const double t = -x / z;
        s = 1.0 / std::sqrt(1.0 + t * t);
        c = s * t;
    } else {
        const double t = -z / x;
        c = 1.0 / std::sqrt(1.0 + t * t);
        s = c * t;
    }
}

// G^T T G on rows and columns k, k+1 (1-based), as a full matrix product.
void explicit_step(const CMatrix& T, unsigned int k, double c, double s, CMatrix& out) {
    const unsigned int n = T.N();
    Owned G(n, n), Gt, TG;
    for (unsigned int i = 0; i < n; ++i) G[i][i] = 1.0;
    G[k - 1][k - 1] = c;
    G[k - 1][k] = s;
    G[k][k - 1] = -s;
    G[k][k] = c;
    transpose_into(G, Gt);
    product(T, G, TG);
    product(Gt, TG, out);
}

// A symmetric tridiagonal matrix of order 5 with a bulge at (k+1, k-1).
void bulged(unsigned int k, Owned& T) {
    const double d[] = {4, -1, 3, 2, 5}, e[] = {0, 1.5, -2, 0.7, 1.1};
    T.Resize(5, 5);
    for (unsigned int i = 0; i < 5; ++i)
        for (unsigned int j = 0; j < 5; ++j) T[i][j] = 0.0;
    for (unsigned int i = 0; i < 5; ++i) T[i][i] = d[i];
    for (unsigned int i = 1; i < 5; ++i) T[i][i - 1] = T[i - 1][i] = e[i];
    if (k > 1) T[k][k - 2] = T[k - 2][k] = 0.6;
}

// Each kernel does G^T T G: against the explicit product, for a first
// rotation (k = 1, from the shifted diagonal), a middle and the last one.
TEST(GivensTest, KernelsMatchTheExplicitRotation) {
    for (unsigned int k : {1u, 2u, 4u}) {
        SCOPED_TRACE(k);
        Owned T;
        bulged(k, T);
        const double x = k == 1 ? T[0][0] - 0.3 : T[k - 1][k - 2];
        const double z = k == 1 ? T[1][0] : T[k][k - 2];
        double c, s;
        rotation(x, z, c, s);
        Owned want;
        explicit_step(T, k, c, s, want);

        Owned P;
        P.CopyFrom(T);
        givens_2x2_prepost(P, k, x, z);
        EXPECT_TRUE(Holds(P, rows_of(want), 1e-14));

        Owned L;
        L.CopyFrom(T);
        for (unsigned int i = 0; i < 5; ++i)
            for (unsigned int j = i + 1; j < 5; ++j) L[i][j] = 77.0;  // never read
        givens_2x2_symmetric(L, k, x, z);
        for (unsigned int i = 0; i < 5; ++i)
            for (unsigned int j = 0; j < 5; ++j) {
                if (j > i)
                    EXPECT_EQ(L[i][j], 77.0);
                else
                    EXPECT_NEAR(L[i][j], want[i][j], 1e-14) << i << "," << j;
            }

        Vec D(std::vector<double>(5, 0.0)), E(std::vector<double>(5, 0.0));
        for (unsigned int i = 0; i < 5; ++i) {
            D[i] = T[i][i];
            E[i] = i > 0 ? T[i][i - 1] : 0.0;
        }
        if (k > 1) E[0] = T[k][k - 2];
        const double slot = E[0];
        givens(D, E, 5, k, x, z);
        for (unsigned int i = 0; i < 5; ++i) {
            EXPECT_NEAR(D[i], want[i][i], 1e-14) << i;
            if (i > 0) {
                EXPECT_NEAR(E[i], want[i][i - 1], 1e-14) << i;
            }
        }
        // The new bulge at (k+2, k), or the old slot after the last rotation.
        if (k + 1 < 5)
            EXPECT_NEAR(E[0], want[k + 1][k - 1], 1e-14);
        else
            EXPECT_EQ(E[0], slot);
    }
}

// The vector-held rotation is the header's formulas bit for bit in both
// orders (|z| above, equal to and below |x|, of either sign) and at the
// extremes where the order not taken would divide by zero, overflow or
// meet an infinity: a middle rotation (k = 2 of 4) against the step
// written out with the scalar (c, s).
TEST(GivensTest, RotationHasTheFormulasBitsInEveryOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, z;
    } cases[] = {{0.8, 0.3},     {0.3, 0.8},     {-0.3, 0.8},  {0.3, -0.8}, {-0.5, -0.5},
                 {0.5, -0.5},    {0.0, 0.7},     {-0.0, -2.0}, {1e-300, 1}, {1, 1e-300},
                 {1e300, 1e-10}, {1e-10, 1e300}, {inf, 1.0},   {1.0, inf},  {3e-310, 5e-324}};
    for (const auto& t : cases) {
        SCOPED_TRACE(std::to_string(t.x) + ", " + std::to_string(t.z));
        const double d0[4] = {1.5, -0.25, 2.0, 0.75}, e0[4] = {0.125, 0.5, -1.25, 0.375};
        Vec D(std::vector<double>(d0, d0 + 4)), E(std::vector<double>(e0, e0 + 4));
        givens(D, E, 4, 2, t.x, t.z);
        double c, s;
        rotation(t.x, t.z, c, s);
        const double d1 = d0[1], e = e0[2], d2 = d0[2];
        const double p = c * d1 - s * e, q = s * d1 + c * e, r = s * e + c * d2;
        const double want_d[4] = {d0[0], c * p - s * (c * e - s * d2), s * q + c * r, d0[3]};
        const double want_e[4] = {-s * e0[3], c * e0[1] - s * e0[0], c * q - s * r, c * e0[3]};
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_TRUE(tessel_test::same_bits(D[i], want_d[i]) ||
                        (std::isnan(D[i]) && std::isnan(want_d[i])))
                << "D(" << i + 1 << ") " << D[i] << " for " << want_d[i];
            EXPECT_TRUE(tessel_test::same_bits(E[i], want_e[i]) ||
                        (std::isnan(E[i]) && std::isnan(want_e[i])))
                << "E(" << i + 1 << ") " << E[i] << " for " << want_e[i];
        }
    }
}

// With k = 1 the bulge slot is neither read nor, for n = 2, written.
TEST(GivensTest, FirstRotationLeavesTheSlotAloneForOrderTwo) {
    Vec D({2, 2}), E({0.25, 1});
    givens(D, E, 2, 1, 1.0, 1.0);
    EXPECT_EQ(E[0], 0.25);
    EXPECT_NEAR(D[0] + D[1], 4.0, 1e-14);
}

// z = 0 leaves every argument of every kernel as it was.
TEST(GivensTest, ZeroZChangesNothing) {
    Owned T;
    bulged(2, T);
    Owned P, L;
    P.CopyFrom(T);
    L.CopyFrom(T);
    givens_2x2_prepost(P, 2, 1.0, 0.0);
    givens_2x2_symmetric(L, 2, 1.0, -0.0);
    EXPECT_TRUE(Holds(P, rows_of(T)));
    EXPECT_TRUE(Holds(L, rows_of(T)));
    Vec D({1, 2, 3}), E({0.5, 4, 5});
    givens(D, E, 3, 1, 7.0, 0.0);
    EXPECT_EQ(D.values(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(E.values(), (std::vector<double>{0.5, 4, 5}));
}

// ---- Refused preconditions --------------------------------------------------

using HouseholderDeathTest = testing::Test;

// Calls that would address elements that do not exist end the process
// before touching anything; so does a zero reflector.
TEST(HouseholderDeathTest, RefusedCalls) {
    Owned A(Rows{{1, 2}, {3, 4}, {5, 6}});
    Owned W(Rows{{1, 2, 3}, {4, 5, 6}});
    EXPECT_EXIT(house(A, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(house(A, 3), testing::ExitedWithCode(1), "");
    Owned one(Rows{{1}});
    EXPECT_EXIT(sym_house(one, true), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(sym_house(A, true), testing::ExitedWithCode(1), "");  // row 1 cannot reach column 3
    Vec zero({0, 0, 0}), two({1, 1}), three({1, 1, 1}), empty(std::vector<double>{});
    EXPECT_EXIT(A.row_house(zero), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(A.row_house(empty), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(A.row_house(two), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(A.col_house(three), testing::ExitedWithCode(1), "");
    Vec zero2({0, 0});
    EXPECT_EXIT(A.col_house(zero2), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(W.HouseholderQR(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(W.HouseBidiag(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(A.HouseTridiag(), testing::ExitedWithCode(1), "");
}

TEST(HouseholderDeathTest, GivensIndexAndLengths) {
    Vec D({1, 2, 3}), E({0, 1, 1}), shortE({0, 1});
    EXPECT_EXIT(givens(D, E, 3, 0, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(givens(D, E, 3, 3, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(givens(D, E, 4, 1, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(givens(D, shortE, 3, 1, 1, 1), testing::ExitedWithCode(1), "");
    Owned T(3u, 3u), W(2u, 3u);
    EXPECT_EXIT(givens_2x2_prepost(T, 3, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(givens_2x2_symmetric(T, 0, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(givens_2x2_prepost(W, 2, 1, 1), testing::ExitedWithCode(1), "");
}

}  // namespace
