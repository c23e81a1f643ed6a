// The pivot record, Crout_LU and the solves with its factors, Qsolve on
// compact Householder storage, col_rank, Gram_Schmidt and Power_Method:
// hand-traced small cases as tables, random and ill-conditioned matrices
// against an independent reference (tests/data/factor), and the contract
// exits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "numeric.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;

using tessel_test::Holds;
using tessel_test::kEps;
using tessel_test::Owned;
using tessel_test::Rows;
using tessel_test::ScaledOK;
using tessel_test::Vec;

using tessel_test::kNaN;

std::vector<unsigned int> rowperm_of(const pivot& P) {
    return std::vector<unsigned int>(P.rowperm, P.rowperm + P.m);
}

std::vector<unsigned int> colperm_of(const pivot& P) {
    return std::vector<unsigned int>(P.colperm, P.colperm + P.n);
}

// ---- pivot ----------------------------------------------------------------

// A new record is the identity, its two arrays one block, rowperm first.
TEST(PivotTest, StartsAsTheIdentityInOneBlock) {
    pivot P(3, 2);
    EXPECT_EQ(P.m, 3u);
    EXPECT_EQ(P.n, 2u);
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(colperm_of(P), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(P.colperm, P.rowperm + 3);

    pivot E(0, 0);
    EXPECT_EQ(E.m, 0u);
    EXPECT_EQ(E.n, 0u);
}

// Swaps touch their own array only, and set_identity undoes both.
TEST(PivotTest, SwapsAndSetIdentity) {
    pivot P(3, 3);
    P.rowswap(1, 3);
    P.rowswap(2, 2);
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{3, 2, 1}));
    EXPECT_EQ(colperm_of(P), (std::vector<unsigned int>{1, 2, 3}));
    P.colswap(2, 3);
    EXPECT_EQ(colperm_of(P), (std::vector<unsigned int>{1, 3, 2}));
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{3, 2, 1}));
    P.set_identity();
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(colperm_of(P), (std::vector<unsigned int>{1, 2, 3}));
}

// A copy has its own block and outlives its source; a move hands the block
// over and leaves the source empty; assignment does the same.
TEST(PivotTest, CopyIsDeepAndMoveHandsOver) {
    pivot* source = new pivot(2, 3);
    source->rowswap(1, 2);
    pivot copy(*source);
    source->colswap(1, 3);
    EXPECT_NE(copy.rowperm, source->rowperm);
    delete source;
    EXPECT_EQ(rowperm_of(copy), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(colperm_of(copy), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(copy.colperm, copy.rowperm + 2);

    unsigned int* block = copy.rowperm;
    pivot moved(std::move(copy));
    EXPECT_EQ(moved.rowperm, block);
    EXPECT_EQ(copy.rowperm, nullptr);
    EXPECT_EQ(copy.colperm, nullptr);
    EXPECT_EQ(copy.m, 0u);
    EXPECT_EQ(copy.n, 0u);

    pivot assigned(1, 1);
    assigned = moved;
    EXPECT_NE(assigned.rowperm, moved.rowperm);
    EXPECT_EQ(rowperm_of(assigned), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(assigned.colperm, assigned.rowperm + 2);
    pivot target(4, 4);
    target = std::move(assigned);
    EXPECT_EQ(rowperm_of(target), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(target.n, 3u);
    EXPECT_EQ(assigned.rowperm, nullptr);
    pivot& alias = assigned;
    assigned = alias;  // self-assignment keeps the (empty) record
    EXPECT_EQ(assigned.m, 0u);
}

// A block too large for memory leaves an empty record, never an exception;
// Crout_LU then refuses it because its dimensions do not fit.
TEST(PivotDeathTest, FailedAllocationLeavesEmptyRecord) {
    EXPECT_EXIT(tessel_test::run_capped([] {
                    pivot P(2000000000u, 2000000000u);
                    return P.rowperm == nullptr && P.colperm == nullptr && P.m == 0 && P.n == 0 ? 0
                                                                                                : 1;
                }),
                testing::ExitedWithCode(0), "");
}

TEST(PivotDeathTest, SwapOutsideTheRecord) {
    pivot P(2, 3);
    EXPECT_EXIT(P.rowswap(0, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(P.rowswap(1, 3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(P.colswap(4, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(P.colswap(1, 0), testing::ExitedWithCode(1), "");
}

// ---- Crout_LU: hand-traced cases ------------------------------------------

struct LuCase {
    const char* name;
    Rows A;
    unsigned int result;
    std::vector<unsigned int> rowperm;
    Rows after;  // U on and above the diagonal, L's multipliers below
};

const LuCase kLuCases[] = {
    {"exchange", {{0, 1}, {1, 0}}, 2, {2, 1}, {{1, 0}, {0, 1}}},
    // Column 1 zero: nothing pivoted, scaled or exchanged.
    {"zero_first_column", {{0, 1}, {0, 2}}, 0, {1, 2}, {{0, 1}, {0, 2}}},
    {"zero_first_column_tall",
     {{0, 3}, {-0.0, 1}, {0, 5}},
     0,
     {1, 2, 3},
     {{0, 3}, {-0.0, 1}, {0, 5}}},
    // |1| == |-1|: the upper row keeps the pivot.
    {"tie_at_top", {{1, 2}, {-1, 3}}, 2, {1, 2}, {{1, 2}, {-1, 5}}},
    // |2| == |-2| below the diagonal: row 2 wins over row 3; column 2's
    // U(1, 2) = 0 skips its update, and 5 > 1 then exchanges rows 2 and 3.
    {"tie_below", {{1, 1}, {2, 0}, {-2, 5}}, 2, {2, 3, 1}, {{2, 0}, {-1, 5}, {0.5, 0.2}}},
    // Column 2 cancels to 0 after its update: stop there with the column
    // updated but not scaled, column 3 untouched.
    {"singular_second_column",
     {{1, 2, 3}, {2, 4, 7}, {4, 8, 1}},
     1,
     {3, 2, 1},
     {{4, 8, 1}, {0.5, 0, 7}, {0.25, 0, 3}}},
    // U(1, 2) = 0 skips column 2's update, so the NaN multiplier below it
    // (a NaN never wins the pivot search) does not reach A(2, 2).
    {"zero_u_skips_update", {{1, 0}, {kNaN, 5}}, 2, {1, 2}, {{1, 0}, {kNaN, 5}}},
    {"one_by_one", {{5}}, 1, {1}, {{5}}},
    {"one_by_one_zero", {{0}}, 0, {1}, {{0}}},
    {"tall_column", {{1}, {-4}, {2}}, 1, {2, 1, 3}, {{-4}, {-0.25}, {-0.5}}},
};

class CroutLuCaseTest : public testing::TestWithParam<LuCase> {};

// Result, row order and every element of the factored matrix.
TEST_P(CroutLuCaseTest, FactorsAsTraced) {
    const LuCase& c = GetParam();
    Owned A(c.A, "A");
    pivot P(A.M(), A.N());
    EXPECT_EQ(Crout_LU(A, P), c.result);
    EXPECT_EQ(rowperm_of(P), c.rowperm);
    EXPECT_TRUE(Holds(A, c.after));
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j)
            EXPECT_EQ(std::signbit(A[i][j]), std::signbit(c.after[i][j])) << i << "," << j;
    EXPECT_EQ(A.GetName(), "A");
}

INSTANTIATE_TEST_SUITE_P(Cases, CroutLuCaseTest, testing::ValuesIn(kLuCases),
                         [](const testing::TestParamInfo<LuCase>& info) {
                             return std::string(info.param.name);
                         });

// Matrices without columns factor nothing and stay as they are.
TEST(CroutLuTest, NoColumns) {
    CMatrix empty;
    pivot P0(0, 0);
    EXPECT_EQ(Crout_LU(empty, P0), 0u);
    Owned tall(3, 0);
    pivot P(3, 0);
    EXPECT_EQ(Crout_LU(tall, P), 0u);
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{1, 2, 3}));
}

// A record that has served one factorization serves another after
// set_identity, and one that was not the identity composes its order.
TEST(CroutLuTest, RecordIsReusedAfterSetIdentity) {
    Owned A({{0, 1}, {1, 0}});
    pivot P(2, 2);
    ASSERT_EQ(Crout_LU(A, P), 2u);
    P.set_identity();
    Owned B({{0, 2}, {3, 0}});
    ASSERT_EQ(Crout_LU(B, P), 2u);
    EXPECT_EQ(rowperm_of(P), (std::vector<unsigned int>{2, 1}));
    EXPECT_TRUE(Holds(B, {{3, 0}, {0, 2}}));
}

// The elimination written column by column, as its method is stated:
// update column i with a = U(j, i) for j < i (skipping a == 0), pivot on
// the first largest magnitude, stop on a zero pivot, swap, scale nonzeros.
unsigned int column_oriented_lu(std::vector<std::vector<double>>& A,
                                std::vector<unsigned int>& perm) {
    const unsigned int m = static_cast<unsigned int>(A.size());
    const unsigned int n = m == 0 ? 0 : static_cast<unsigned int>(A[0].size());
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = 0; j < i; ++j) {
            const double a = A[j][i];
            if (a != 0)
                for (unsigned int k = j + 1; k < m; ++k) A[k][i] -= A[k][j] * a;
        }
        unsigned int p = i;
        double b = A[i][i];
        for (unsigned int k = i + 1; k < m; ++k)
            if (std::fabs(A[k][i]) > std::fabs(b)) {
                b = A[k][i];
                p = k;
            }
        if (b == 0) return i;
        std::swap(A[i], A[p]);
        std::swap(perm[i], perm[p]);
        for (unsigned int k = i + 1; k < m; ++k)
            if (A[k][i] != 0) A[k][i] /= b;
    }
    return n;
}

// The library reaches the elements row by row; every element must still
// come out bit for bit as the column-oriented statement leaves it, zeros
// that skip updates, cancellations and early stops included. Small integer
// entries give exact zeros and ties on the way; the tall and random cases
// give the ordinary rounding.
TEST(CroutLuTest, SameBitsAsTheColumnOrientedStatement) {
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    struct Shape {
        unsigned int m, n;
        int kind;  // 0: uniform, 1: small integers with many zeros, 2: rank 2
    };
    const Shape shapes[] = {{1, 1, 0},   {2, 2, 1},   {3, 3, 1},   {5, 5, 1},   {7, 4, 1},
                            {8, 8, 0},   {9, 9, 1},   {13, 7, 0},  {16, 16, 2}, {17, 17, 1},
                            {31, 31, 0}, {40, 23, 1}, {64, 64, 0}, {65, 65, 1}, {12, 12, 2}};
    for (const Shape& shape : shapes) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(testing::Message() << shape.m << "x" << shape.n << " kind " << shape.kind
                                            << " trial " << trial);
            std::vector<std::vector<double>> ref(shape.m, std::vector<double>(shape.n));
            std::vector<double> u(shape.n), v(shape.n), s(shape.m), t(shape.m);
            for (unsigned int k = 0; k < shape.n; ++k) {
                u[k] = double(next() % 5) - 2;
                v[k] = double(next() % 5) - 2;
            }
            for (unsigned int k = 0; k < shape.m; ++k) {
                s[k] = double(next() % 5) - 2;
                t[k] = double(next() % 5) - 2;
            }
            for (unsigned int i = 0; i < shape.m; ++i)
                for (unsigned int j = 0; j < shape.n; ++j) {
                    if (shape.kind == 0)
                        ref[i][j] = 2.0 * (double(next()) * 0x1p-53) - 1.0;
                    else if (shape.kind == 1)
                        ref[i][j] = double(next() % 7) - 3;
                    else
                        ref[i][j] = s[i] * u[j] + t[i] * v[j];
                }
            Owned A(ref);
            pivot P(shape.m, shape.n);
            std::vector<unsigned int> perm(shape.m);
            for (unsigned int k = 0; k < shape.m; ++k) perm[k] = k + 1;
            const unsigned int want = column_oriented_lu(ref, perm);
            EXPECT_EQ(Crout_LU(A, P), want);
            EXPECT_EQ(rowperm_of(P), perm);
            for (unsigned int i = 0; i < shape.m; ++i)
                for (unsigned int j = 0; j < shape.n; ++j)
                    ASSERT_TRUE(tessel_test::same_bits(A[i][j], ref[i][j]) ||
                                (std::isnan(A[i][j]) && std::isnan(ref[i][j])))
                        << "(" << i << ", " << j << ") " << A[i][j] << " vs " << ref[i][j];
        }
    }
}

// ||P A - L U||_F / (n ||A||_F eps) over columns 0..cols-1, P A read
// through rowperm; L is unit lower in columns < cols, U upper.
double lu_residual(const CMatrix& F, const std::vector<std::vector<double>>& A, const pivot& P,
                   unsigned int cols) {
    const unsigned int m = F.M();
    double diff = 0, norm = 0;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < cols; ++j) {
            double s = 0;
            for (unsigned int k = 0; k <= std::min(i, j); ++k)
                s += (k == i ? 1.0 : F[i][k]) * F[k][j];
            const double a = A[P.rowperm[i] - 1][j];
            diff += (a - s) * (a - s);
            norm += a * a;
        }
    return std::sqrt(diff) / (cols * std::sqrt(norm) * kEps);
}

std::vector<std::vector<double>> uniform_rows(unsigned int m, unsigned int n, std::uint64_t seed) {
    std::vector<std::vector<double>> a(m, std::vector<double>(n));
    for (auto& row : a)
        for (double& x : row) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            x = 2.0 * (double(seed >> 11) * 0x1p-53) - 1.0;
        }
    return a;
}

// Wide enough matrices are factored in panels with the matrix products of
// the vector kernels: the factor is backward stable as the column
// statement's is, multipliers stay within 1, and tall shapes and a last
// panel narrower than the others work.
TEST(CroutLuTest, PanelsFactorLargeMatricesStably) {
    struct Shape {
        unsigned int m, n;
    };
    const Shape shapes[] = {{256, 256}, {300, 257}, {520, 390}, {400, 400}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.m << "x" << shape.n);
        const auto ref = uniform_rows(shape.m, shape.n, shape.m * 31 + shape.n);
        Owned A(ref);
        pivot P(shape.m, shape.n);
        ASSERT_EQ(Crout_LU(A, P), shape.n);
        std::vector<unsigned int> perm = rowperm_of(P);
        std::sort(perm.begin(), perm.end());
        for (unsigned int i = 0; i < shape.m; ++i) ASSERT_EQ(perm[i], i + 1);
        double largest = 0;
        for (unsigned int i = 0; i < shape.m; ++i)
            for (unsigned int j = 0; j < std::min(i, shape.n); ++j)
                largest = std::max(largest, std::fabs(A[i][j]));
        EXPECT_LE(largest, 1.0);
        EXPECT_LT(lu_residual(A, ref, P, shape.n), 30.0);
    }
}

// A zero pivot inside a panel leaves what the column statement leaves: the
// count, column i up to date (here all zero), and every later column,
// those of the same panel included, as the input's with the rows
// exchanged so far.
TEST(CroutLuTest, ZeroPivotInsideAPanelLeavesLaterColumnsUntouched) {
    const unsigned int n = 300, zero = 200;
    auto ref = uniform_rows(n, n, 99);
    for (auto& row : ref) row[zero] = 0.0;
    Owned A(ref);
    pivot P(n, n);
    ASSERT_EQ(Crout_LU(A, P), zero);
    EXPECT_LT(lu_residual(A, ref, P, zero), 30.0);
    for (unsigned int i = 0; i < n; ++i) {
        EXPECT_EQ(A[i][zero], 0.0);
        for (unsigned int j = zero + 1; j < n; ++j)
            ASSERT_TRUE(tessel_test::same_bits(A[i][j], ref[P.rowperm[i] - 1][j]))
                << "(" << i << ", " << j << ")";
    }
}

// A NaN anywhere keeps a large matrix on the column statement's road, bit
// for bit (skips of zero multipliers decide where NaN spreads).
TEST(CroutLuTest, NonFiniteLargeMatrixKeepsTheColumnStatementsBits) {
    const unsigned int n = 260;
    auto ref = uniform_rows(n, n, 7);
    ref[5][3] = kNaN;
    ref[17][250] = std::numeric_limits<double>::infinity();
    Owned A(ref);
    pivot P(n, n);
    std::vector<unsigned int> perm(n);
    for (unsigned int k = 0; k < n; ++k) perm[k] = k + 1;
    const unsigned int want = column_oriented_lu(ref, perm);
    EXPECT_EQ(Crout_LU(A, P), want);
    EXPECT_EQ(rowperm_of(P), perm);
    for (unsigned int i = 0; i < n; ++i)
        for (unsigned int j = 0; j < n; ++j)
            ASSERT_TRUE(tessel_test::same_bits(A[i][j], ref[i][j]) ||
                        (std::isnan(A[i][j]) && std::isnan(ref[i][j])))
                << "(" << i << ", " << j << ")";
}

TEST(CroutLuDeathTest, RefusesWhatDoesNotFit) {
    Owned wide(2, 3);
    pivot P23(2, 3);
    EXPECT_EXIT(Crout_LU(wide, P23), testing::ExitedWithCode(1), "");
    Owned A({{1, 2}, {3, 4}});
    pivot fewer(1, 2);
    EXPECT_EXIT(Crout_LU(A, fewer), testing::ExitedWithCode(1), "");
    pivot more(3, 2);
    EXPECT_EXIT(Crout_LU(A, more), testing::ExitedWithCode(1), "");
    pivot empty(0, 0);
    EXPECT_EXIT(Crout_LU(A, empty), testing::ExitedWithCode(1), "");
}

// ---- Lsolve, Usolve: hand-traced cases ------------------------------------

struct SolveCase {
    const char* name;
    Rows factor;
    std::vector<double> b;
    std::vector<double> want;
};

// The diagonal and the upper part of L are NaN: they must not be read.
const SolveCase kLsolveCases[] = {
    {"unit_lower", {{kNaN, kNaN, kNaN}, {2, kNaN, kNaN}, {3, 4, kNaN}}, {1, 5, 20}, {1, 3, 5}},
    // b(1) = 0 skips column 1, so its NaN multiplier never enters.
    {"zero_skips_column",
     {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, 4, kNaN}},
     {0, 1, 2},
     {0, 1, -2}},
    // Elements after m are not touched.
    {"longer_vector", {{kNaN, kNaN}, {2, kNaN}}, {1, 5, 7}, {1, 3, 7}},
    // The tall factor of Crout_LU: column n is not applied.
    {"tall", {{kNaN, kNaN}, {2, kNaN}, {3, 4}}, {1, 5, 20}, {1, 3, 17}},
    {"one_by_one", {{kNaN}}, {4}, {4}},
};

const SolveCase kUsolveCases[] = {
    {"upper", {{2, 1, 1}, {kNaN, 4, 2}, {kNaN, kNaN, 4}}, {7, 8, 8}, {2, 1, 2}},
    // U(2, 2) = 0 gives b(2) = 0, and row 1 uses that 0, not the old 3.
    {"zero_diagonal", {{2, 1, 1}, {kNaN, 0, 1}, {kNaN, kNaN, 4}}, {5, 3, 8}, {1.5, 0, 2}},
    {"zero_last_diagonal", {{2, 1}, {kNaN, 0}}, {4, 9}, {2, 0}},
    // The surplus after n is zeroed.
    {"longer_vector", {{1, 2}, {kNaN, 4}}, {1, 8, 7, 9}, {-3, 2, 0, 0}},
    // The R of a tall QR: rows after n are not read.
    {"tall_factor", {{1, 2}, {kNaN, 4}, {kNaN, kNaN}}, {1, 8, 5}, {-3, 2, 0}},
    {"nan_diagonal_divides", {{kNaN}}, {1}, {kNaN}},
    {"one_by_one", {{-4}}, {2}, {-0.5}},
};

class LsolveCaseTest : public testing::TestWithParam<SolveCase> {};
class UsolveCaseTest : public testing::TestWithParam<SolveCase> {};

// The solution in place, and the same vector returned.
TEST_P(LsolveCaseTest, SolvesAsTraced) {
    const SolveCase& c = GetParam();
    Owned L(c.factor);
    Vec b(c.b);
    EXPECT_EQ(&b.Lsolve(L), &b);
    EXPECT_TRUE(Holds(b.values(), c.want));
}

TEST_P(UsolveCaseTest, SolvesAsTraced) {
    const SolveCase& c = GetParam();
    Owned U(c.factor);
    Vec b(c.b);
    EXPECT_EQ(&b.Usolve(U), &b);
    EXPECT_TRUE(Holds(b.values(), c.want));
}

const auto kSolveName = [](const testing::TestParamInfo<SolveCase>& info) {
    return std::string(info.param.name);
};
INSTANTIATE_TEST_SUITE_P(Cases, LsolveCaseTest, testing::ValuesIn(kLsolveCases), kSolveName);
INSTANTIATE_TEST_SUITE_P(Cases, UsolveCaseTest, testing::ValuesIn(kUsolveCases), kSolveName);

TEST(SolveDeathTest, RefusesVectorsAndFactorsThatDoNotFit) {
    Owned L3(3, 3);
    Vec two({1, 2});
    EXPECT_EXIT(two.Lsolve(L3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(two.Usolve(L3), testing::ExitedWithCode(1), "");
    Owned none(2, 0);
    EXPECT_EXIT(two.Usolve(none), testing::ExitedWithCode(1), "");
    Owned wide(1, 2);
    EXPECT_EXIT(two.Usolve(wide), testing::ExitedWithCode(1), "");
    CVec zapped(3);
    zapped.zap();
    EXPECT_EXIT(zapped.Lsolve(L3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(zapped.Usolve(L3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(zapped.Qsolve(L3), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(two.Qsolve(L3), testing::ExitedWithCode(1), "");
    Vec four({1, 2, 3, 4});
    EXPECT_EXIT(four.Qsolve(L3), testing::ExitedWithCode(1), "");
    Owned wide23(2, 3);
    EXPECT_EXIT(two.Qsolve(wide23), testing::ExitedWithCode(1), "");
}

// ---- col_rank -------------------------------------------------------------

struct RankCase {
    const char* name;
    Rows R;
    double tol;
    unsigned int rank;
    std::vector<double> diagonal;  // afterwards
};

const RankCase kRankCases[] = {
    {"small_middle", {{3, 1, 1}, {0, 1e-12, 1}, {0, 0, -2}}, 1e-10, 2, {3, 0, -2}},
    // Strictly below: an element equal to tol stays.
    {"equal_to_tol", {{1e-10, 0}, {0, -1e-10}}, 1e-10, 2, {1e-10, -1e-10}},
    {"nan_counts", {{kNaN, 0}, {0, 1e-20}}, 1e-10, 1, {kNaN, 0}},
    {"zero_tol_keeps_zero", {{0, 1}, {0, 2}}, 0.0, 2, {0, 2}},
    {"nan_tol_keeps_all", {{1e-20, 1}, {0, 0}}, kNaN, 2, {1e-20, 0}},
    {"tall", {{5, 1}, {0, 1e-13}, {7, 7}}, 1e-12, 1, {5, 0}},
    {"no_columns", {{}, {}}, 1.0, 0, {}},
};

class ColRankCaseTest : public testing::TestWithParam<RankCase> {};

// The count, the cleaned diagonal, and nothing off the diagonal changed.
TEST_P(ColRankCaseTest, CountsAndCleans) {
    const RankCase& c = GetParam();
    Owned R(c.R);
    EXPECT_EQ(R.col_rank(c.tol), c.rank);
    std::vector<double> diagonal;
    for (unsigned int i = 0; i < R.N(); ++i) diagonal.push_back(R[i][i]);
    EXPECT_TRUE(Holds(diagonal, c.diagonal));
    for (unsigned int i = 0; i < R.M(); ++i)
        for (unsigned int j = 0; j < R.N(); ++j)
            if (i != j) {
                EXPECT_EQ(R[i][j], c.R[i][j]);
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColRankCaseTest, testing::ValuesIn(kRankCases),
                         [](const testing::TestParamInfo<RankCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ColRankDeathTest, WideMatrix) {
    Owned wide(2, 3);
    EXPECT_EXIT(wide.col_rank(1e-10), testing::ExitedWithCode(1), "");
}

// ---- Qsolve ---------------------------------------------------------------

// Reduces A in place to the compact storage of the library's Householder
// convention (v(1) = 1 implied, v = x / (x(1) + alpha), alpha with the sign
// of x(1), + for a zero x(1)); a column with nothing to reduce is negated.
void householder_qr(CMatrix& A) {
    const unsigned int m = A.M(), n = A.N();
    for (unsigned int j = 0; j < n && j < m; ++j) {
        double a = 0;
        for (unsigned int i = j; i < m; ++i) a += A[i][j] * A[i][j];
        a = std::sqrt(a);
        const double alpha = A[j][j] < 0 ? -a : a;
        std::vector<double> v(m - j, 0.0);
        v[0] = 1.0;
        if (a != 0)
            for (unsigned int i = j + 1; i < m; ++i) v[i - j] = A[i][j] / (A[j][j] + alpha);
        double vtv = 0;
        for (double e : v) vtv += e * e;
        for (unsigned int c = j; c < n; ++c) {
            double s = 0;
            for (unsigned int i = j; i < m; ++i) s += v[i - j] * A[i][c];
            const double f = 2 * s / vtv;
            for (unsigned int i = j; i < m; ++i) A[i][c] -= f * v[i - j];
        }
        for (unsigned int i = j + 1; i < m; ++i) A[i][j] = v[i - j];
    }
}

struct QCase {
    const char* name;
    Rows QR;
    std::vector<double> b;
    std::vector<double> want;
};

const QCase kQsolveCases[] = {
    // A one-element reflector negates.
    {"one_by_one", {{7}}, {3}, {-3}},
    // v = (1, 1): H swaps and negates the two elements.
    {"swap_reflector", {{kNaN}, {1}}, {1, 2}, {-2, -1}},
    // v = e1 in column 1 (a zero tail), then the one-element last column.
    {"unit_reflectors", {{kNaN, kNaN}, {0, kNaN}}, {1, 2}, {-1, -2}},
    {"no_columns", {{}, {}}, {1, 2}, {1, 2}},
};

class QsolveCaseTest : public testing::TestWithParam<QCase> {};

// Q^T b in place, R (NaN here) never read, the same vector returned.
TEST_P(QsolveCaseTest, AppliesTheReflectors) {
    const QCase& c = GetParam();
    Owned QR(c.QR, "", 0);
    Vec b(c.b);
    EXPECT_EQ(&b.Qsolve(QR), &b);
    EXPECT_TRUE(Holds(b.values(), c.want));
}

INSTANTIATE_TEST_SUITE_P(Cases, QsolveCaseTest, testing::ValuesIn(kQsolveCases),
                         [](const testing::TestParamInfo<QCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Gram_Schmidt ---------------------------------------------------------

struct GsCase {
    const char* name;
    Rows A;
    Rows Q;
};

const GsCase kGsCases[] = {
    // The second row cancels exactly.
    {"dependent_row", {{1, 0}, {2, 0}}, {{1, 0}, {kNaN, kNaN}}},
    // A zero first row must not turn the rows after it into NaN.
    {"zero_first_row", {{0, 0}, {1, 0}, {0, 1}}, {{kNaN, kNaN}, {1, 0}, {0, 1}}},
    {"zero_middle_row", {{3, 4}, {0, 0}, {1, 0}}, {{0.6, 0.8}, {kNaN, kNaN}, {0.8, -0.6}}},
    // A row with a NaN, or an infinity, cannot be normalized either.
    {"nan_row", {{kNaN, 1}, {0, 2}}, {{kNaN, kNaN}, {0, 1}}},
    {"infinite_row", {{1, 0}, {HUGE_VAL, 1}, {1, 1}}, {{1, 0}, {kNaN, kNaN}, {0, 1}}},
    // Its norm underflows: the elements alone would give infinities.
    {"underflowing_row", {{1e-170, 1e-170}, {1, 0}}, {{kNaN, kNaN}, {1, 0}}},
    {"one_row", {{0, -2, 0}}, {{0, -1, 0}}},
};

class GramSchmidtCaseTest : public testing::TestWithParam<GsCase> {};

// Rows orthonormalized, unusable rows NaN throughout, Q named after A.
TEST_P(GramSchmidtCaseTest, Orthonormalizes) {
    const GsCase& c = GetParam();
    Owned A(c.A, "logs");
    Owned Q;
    Gram_Schmidt(A, Q);
    EXPECT_TRUE(Holds(Q, c.Q, 4 * kEps));
    EXPECT_EQ(Q.GetName(), "logs_GRAMSCHMIDT");
    EXPECT_EQ(Q.GetErrorCode(), 0);
    EXPECT_TRUE(Holds(A, c.A));
}

INSTANTIATE_TEST_SUITE_P(Cases, GramSchmidtCaseTest, testing::ValuesIn(kGsCases),
                         [](const testing::TestParamInfo<GsCase>& info) {
                             return std::string(info.param.name);
                         });

// A Q that held other rows and a callback is resized; Q may also be A.
TEST(GramSchmidtTest, TargetIsReplacedOrMayBeTheSource) {
    Owned A({{3, 4}, {1, 0}}, "A");
    Owned Q({{9, 9, 9}});
    Gram_Schmidt(A, Q);
    EXPECT_TRUE(Holds(Q, {{0.6, 0.8}, {0.8, -0.6}}, 4 * kEps));
    Gram_Schmidt(A, A);
    EXPECT_TRUE(Holds(A, {{0.6, 0.8}, {0.8, -0.6}}, 4 * kEps));
    EXPECT_EQ(A.GetName(), "A_GRAMSCHMIDT");
}

// Random rows: Q's rows orthonormal, and A = L Q with L = A Q^T lower
// triangular, so row i of Q lies in the span of A's first i rows.
TEST(GramSchmidtTest, RandomRowsAreOrthonormalAndTriangular) {
    const unsigned int m = 6, n = 9;
    std::uint64_t s = 77;
    Owned A(m, n);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            A[i][j] = 2.0 * (double(s >> 11) * 0x1p-53) - 1.0;
        }
    Owned Q;
    Gram_Schmidt(A, Q);
    EXPECT_TRUE(ScaledOK(tessel_test::scaled_orthogonality(Q, true)));
    Owned L(m, m);
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j <= i; ++j)
            for (unsigned int k = 0; k < n; ++k) L[i][j] += A[i][k] * Q[j][k];
    EXPECT_TRUE(ScaledOK(tessel_test::scaled_product_residual(A, L, Q)));
}

const CMatrix* g_large_source = nullptr;

// When the copy cannot be allocated, Q is left empty with 1023 (as CopyFrom
// leaves it) and still renamed.
TEST(GramSchmidtDeathTest, FailedCopyLeavesEmptyTarget) {
    EXPECT_EXIT(
        {
            // One shared row buffer of 320 MB: more than the capped child
            // can copy even once.
            static tessel_test::SharedRowMatrix large(2, 40000000u);
            large.A.SetName("large");
            g_large_source = &large.A;
            tessel_test::run_capped([] {
                Owned Q(Rows{{1, 2}});
                Gram_Schmidt(*g_large_source, Q);
                return Q.M() == 0 && Q.N() == 0 && Q.GetErrorCode() == 1023 &&
                               Q.GetName() == "large_GRAMSCHMIDT"
                           ? 0
                           : 1;
            });
        },
        testing::ExitedWithCode(0), "");
}

TEST(GramSchmidtDeathTest, SourceWithoutRows) {
    Owned A(0, 3);
    Owned Q(Rows{{1}});
    EXPECT_EXIT(Gram_Schmidt(A, Q), testing::ExitedWithCode(1), "");
}

// ---- Power_Method ---------------------------------------------------------

// diag(1, -3) from (1, 1): x_k is proportional to ((-1)^(k-1), 3^(k-1)),
// so the first estimate is -1, the second element stays positive while the
// first alternates, and all 4 x 2 passes run: the result is pass 8's
// (1 - 3^15) / (1 + 3^14), with x = (-1, 3^7) / ||(-1, 3^7)||.
TEST(PowerMethodTest, NegativeDominantEigenvalueRunsEveryPass) {
    Owned A({{1, 0}, {0, -3}});
    Vec x({1, 1});
    const double lambda = Power_Method(A, x);
    const double p7 = 2187.0, p14 = p7 * p7;
    EXPECT_NEAR(lambda, (1 - 3 * p14) / (1 + p14), 1e-14);
    EXPECT_NEAR(lambda, -2.9999992, 1e-7);
    const double r = std::sqrt(1 + p14);
    EXPECT_NEAR(x[0], -1 / r, 1e-15);
    EXPECT_NEAR(x[1], p7 / r, 1e-15);
    EXPECT_NEAR(x[0], -0.00046, 1e-5);
}

struct PowerCase {
    const char* name;
    Rows A;
    std::vector<double> x;
    double lambda;
    double tol;
    std::vector<double> x_after;  // up to sign when signed is false
    double x_tol;
};

const PowerCase kPowerCases[] = {
    // x^T A x = 0 on the first pass: the estimate 0 is not accepted, and
    // the eight passes move towards 3 instead.
    {"first_estimate_near_zero", {{3, 0}, {0, -1}}, {1, std::sqrt(3.0)}, 3, 1e-5, {1, 0}, 1e-3},
    // Meets the 1e-12 test well inside its 12 passes.
    {"converges", {{10, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}, 10, 1e-11, {1, 0, 0}, 1e-6},
    // 1 x 1: the second pass repeats the estimate and stops.
    {"one_by_one_negative", {{-2}}, {5}, -2, 0, {1}, 0},
    // A zero start vector stops at once with its norm; x is left as it was.
    {"zero_start", {{1, 2}, {3, 4}}, {0, 0}, 0, 0, {0, 0}, 0},
    // A zero matrix: the second pass finds ||y|| = 0 and keeps pass 1's x.
    {"zero_matrix", {{0, 0}, {0, 0}}, {3, 4}, 0, 0, {0.6, 0.8}, 1e-15},
};

class PowerMethodCaseTest : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerMethodCaseTest, EstimatesDominantPair) {
    const PowerCase& c = GetParam();
    Owned A(c.A);
    Vec x(c.x);
    EXPECT_NEAR(Power_Method(A, x), c.lambda, c.tol);
    const double sign = x[0] * c.x_after[0] < 0 ? -1.0 : 1.0;
    for (unsigned int i = 0; i < x.N(); ++i) EXPECT_NEAR(sign * x[i], c.x_after[i], c.x_tol) << i;
    EXPECT_TRUE(Holds(A, c.A));
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerMethodCaseTest, testing::ValuesIn(kPowerCases),
                         [](const testing::TestParamInfo<PowerCase>& info) {
                             return std::string(info.param.name);
                         });

// NaN never meets a stopping test; the pass cap still ends the loop.
TEST(PowerMethodTest, NanRunsToTheCapAndReturnsNan) {
    Owned A({{1, 0}, {0, kNaN}});
    Vec x({1, 1});
    EXPECT_TRUE(std::isnan(Power_Method(A, x)));
}

// An empty x computes nothing: NaN, with A and x unchanged.
TEST(PowerMethodTest, EmptyStartVector) {
    Owned A({{1, 2}, {3, 4}});
    CVec x;
    EXPECT_TRUE(std::isnan(Power_Method(A, x)));
    EXPECT_EQ(x.data, nullptr);
    EXPECT_EQ(x.N(), 0u);
    EXPECT_TRUE(Holds(A, {{1, 2}, {3, 4}}));
    CMatrix none;
    EXPECT_TRUE(std::isnan(Power_Method(none, x)));
}

TEST(PowerMethodDeathTest, NonSquareOrMismatchedStartVector) {
    Owned wide(2, 3);
    Vec x3({1, 1, 1});
    EXPECT_EXIT(Power_Method(wide, x3), testing::ExitedWithCode(1), "");
    Owned A(2, 2);
    EXPECT_EXIT(Power_Method(A, x3), testing::ExitedWithCode(1), "");
    CVec empty;
    EXPECT_EXIT(Power_Method(wide, empty), testing::ExitedWithCode(1), "");
}

// ---- Against the reference ------------------------------------------------

// The generator the reference script uses, so the matrices need not be
// stored: 64-bit LCG, top 53 bits as u in [0, 1), entry 2u - 1.
struct Generator {
    std::uint64_t state;
    explicit Generator(std::uint64_t seed) : state(seed) {}
    double next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return 2.0 * (double(state >> 11) * 0x1p-53) - 1.0;
    }
};

struct RefCase {
    std::string kind, name, matrix_kind;
    unsigned int m = 0, n = 0;
    std::uint64_t seed = 0;
    std::vector<double> check, b, x, qtb;
    std::vector<unsigned int> perm;
    double cond = 0, kappa = 0;
};

std::vector<RefCase> load_reference() {
    std::ifstream in(std::string(TESSEL_TEST_DATA_DIR) + "/factor/lu_reference.txt");
    std::vector<RefCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        s >> key;
        if (key == "lu" || key == "qr") {
            RefCase c;
            c.kind = key;
            s >> c.name;
            if (key == "lu")
                s >> c.matrix_kind;
            else
                c.matrix_kind = "random";
            s >> c.m >> c.n >> c.seed;
            cases.push_back(c);
            continue;
        }
        if (cases.empty()) continue;
        RefCase& c = cases.back();
        if (key == "perm") {
            unsigned int p;
            while (s >> p) c.perm.push_back(p);
            continue;
        }
        std::vector<double> values;
        double v;
        while (s >> v) values.push_back(v);
        if (key == "check")
            c.check = values;
        else if (key == "b")
            c.b = values;
        else if (key == "x")
            c.x = values;
        else if (key == "qtb")
            c.qtb = values;
        else if (key == "cond")
            c.cond = values.at(0);
        else if (key == "kappa")
            c.kappa = values.at(0);
    }
    return cases;
}

// The case's matrix, rebuilt as the script built it; the generator is left
// where b continues.
void build(const RefCase& c, Generator& g, CMatrix& A) {
    A.Resize(c.m, c.n);
    for (unsigned int i = 0; i < c.m; ++i)
        for (unsigned int j = 0; j < c.n; ++j) {
            if (c.matrix_kind == "hilbert") {
                A[i][j] = 1.0 / (i + j + 1);
                continue;
            }
            A[i][j] = g.next();
            if (c.matrix_kind == "graded")
                A[i][j] = A[i][j] * std::ldexp(1.0, -3 * int(i)) * std::ldexp(1.0, -2 * int(j));
        }
}

testing::AssertionResult SameMatrix(const RefCase& c, const CMatrix& A) {
    double sum = 0;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j) sum += A[i][j];
    if (c.check.size() != 3 || A[0][0] != c.check[0] || A[c.m - 1][c.n - 1] != c.check[1] ||
        sum != c.check[2])
        return testing::AssertionFailure() << "the rebuilt matrix differs from the script's";
    return testing::AssertionSuccess();
}

const std::vector<RefCase>& reference() {
    static const std::vector<RefCase> cases = load_reference();
    return cases;
}

double norm2(const std::vector<double>& v) { return tessel_test::euclidean_norm(v); }

// ||got - want|| / (n * kappa * ||want|| * eps): the forward error of a
// backward-stable solve, kappa being the problem's condition number.
double scaled_forward_error(const std::vector<double>& got, const std::vector<double>& want,
                            double kappa) {
    std::vector<double> d(got.size());
    for (std::size_t i = 0; i < got.size(); ++i) d[i] = got[i] - want[i];
    return norm2(d) / (std::max<std::size_t>(got.size(), 1) * kappa *
                       tessel_test::divisor(norm2(want)) * kEps);
}

TEST(ReferenceTest, TableIsComplete) {
    unsigned int lu = 0, qr = 0, largest = 0;
    for (const RefCase& c : reference()) {
        (c.kind == "lu" ? lu : qr) += 1;
        largest = std::max(largest, c.n);
    }
    EXPECT_GT(lu, 10u);
    EXPECT_GT(qr, 4u);
    EXPECT_EQ(largest, 100u);
}

// L.U = P.A, the pivot order of LAPACK's partial pivoting, and the solve of
// A x = b through Map, Lsolve and Usolve: a small residual, and the
// reference's solution up to the condition number.
TEST(CroutLuReferenceTest, FactorsAndSolves) {
    for (const RefCase& c : reference()) {
        if (c.kind != "lu") continue;
        SCOPED_TRACE(c.name);
        Generator g(c.seed);
        Owned A0;
        build(c, g, A0);
        ASSERT_TRUE(SameMatrix(c, A0));
        Owned A;
        A.CopyFrom(A0);
        pivot P(c.m, c.n);
        ASSERT_EQ(Crout_LU(A, P), c.n);
        EXPECT_EQ(rowperm_of(P), c.perm);

        Owned L(c.m, c.n), U(c.n, c.n), PA(c.m, c.n);
        for (unsigned int i = 0; i < c.m; ++i)
            for (unsigned int j = 0; j < c.n; ++j) {
                if (i > j)
                    L[i][j] = A[i][j];
                else
                    U[i][j] = A[i][j];
                if (i == j) L[i][j] = 1;
                PA[i][j] = A0[P.rowperm[i] - 1][j];
            }
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_product_residual(PA, L, U)));

        if (c.m != c.n) continue;
        Vec x(c.b);
        x.Map(P.rowperm, nullptr).Lsolve(A).Usolve(A);
        EXPECT_TRUE(ScaledOK(tessel_test::scaled_solve_residual(A0, x.values(), c.b)));
        EXPECT_TRUE(ScaledOK(scaled_forward_error(x.values(), c.x, c.cond)));
    }
}

// Q^T A = R column by column, Q^T b against the reference (its first n
// elements, and the norm of the rest, the least-squares residual), and
// the least-squares solution through Qsolve and Usolve; with the factor of
// the test's own few lines of Householder, and with CMatrix::HouseholderQR's.
TEST(QsolveReferenceTest, AppliesQTransposeAndSolvesLeastSquares) {
    for (const bool library_qr : {false, true})
        for (const RefCase& c : reference()) {
            if (c.kind != "qr") continue;
            SCOPED_TRACE(c.name + (library_qr ? " HouseholderQR" : " test's QR"));
            const unsigned int m = c.m, n = c.n;
            Generator g(c.seed);
            Owned A;
            build(c, g, A);
            ASSERT_TRUE(SameMatrix(c, A));
            Owned QR;
            QR.CopyFrom(A);
            if (library_qr)
                QR.HouseholderQR();
            else
                householder_qr(QR);

            // Q^T applied to each column of A gives R, with zeros below it.
            double residual = 0;
            for (unsigned int j = 0; j < n; ++j) {
                std::vector<double> column;
                for (unsigned int i = 0; i < m; ++i) column.push_back(A[i][j]);
                Vec a(column);
                a.Qsolve(QR);
                for (unsigned int i = 0; i < m; ++i) {
                    const double d = a[i] - (i <= j ? QR[i][j] : 0.0);
                    residual += d * d;
                }
            }
            EXPECT_TRUE(
                ScaledOK(std::sqrt(residual) / (m * tessel_test::frobenius_norm(A) * kEps)));

            Vec qtb(c.b);
            qtb.Qsolve(QR);
            std::vector<double> got = qtb.values(), want = c.qtb;
            // The reference leaves a column with nothing below its diagonal
            // unreflected; the library negates it.
            if (m == n) want[n - 1] = -want[n - 1];
            std::vector<double> head(got.begin(), got.begin() + n),
                want_head(want.begin(), want.begin() + n);
            const double cond = c.kappa;  // bounds cond(A) from above
            EXPECT_TRUE(ScaledOK(scaled_forward_error(head, want_head, cond)));
            const double tail = norm2(std::vector<double>(got.begin() + n, got.end()));
            const double want_tail = norm2(std::vector<double>(want.begin() + n, want.end()));
            EXPECT_TRUE(ScaledOK(std::fabs(tail - want_tail) / (m * cond * norm2(c.b) * kEps)));
            EXPECT_TRUE(ScaledOK(std::fabs(norm2(got) - norm2(c.b)) / (m * norm2(c.b) * kEps)));

            qtb.Usolve(QR);
            const std::vector<double> solved = qtb.values();
            std::vector<double> x(solved.begin(), solved.begin() + n);
            EXPECT_TRUE(Holds(std::vector<double>(solved.begin() + n, solved.end()),
                              std::vector<double>(m - n, 0.0)));
            EXPECT_TRUE(ScaledOK(scaled_forward_error(x, c.x, c.kappa)));
        }
}

}  // namespace
