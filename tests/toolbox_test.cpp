// The toolbox's fill, exponential, replication, selection, product,
// concatenation and transpose functions: results, NaN rules, result names,
// the target after an error, sources that share the target's storage, and
// what a failed resize of the target leaves.
#include <cmath>
#include <cstdio>
#include <limits>
#include <list>
#include <sstream>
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

// A matrix whose element (i, j) is 10 * i + j, so a value names its place.
Rows tagged(unsigned int m, unsigned int n) {
    Rows r(m, std::vector<double>(n));
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) r[i][j] = 10.0 * i + j;
    return r;
}

// ---- Fill --------------------------------------------------------------

// The fill functions keep shape and name; eye puts ones on the leading
// diagonal only and renames.
TEST(FillTest, ConstantsAndIdentity) {
    Owned X(tagged(2, 3), "X");
    AssignAllValue(-2.5, X);
    EXPECT_TRUE(Holds(X, {{-2.5, -2.5, -2.5}, {-2.5, -2.5, -2.5}}));
    zeros(X);
    EXPECT_TRUE(Holds(X, {{0, 0, 0}, {0, 0, 0}}));
    ones(X);
    EXPECT_TRUE(Holds(X, {{1, 1, 1}, {1, 1, 1}}));
    EXPECT_EQ(X.GetName(), "X");

    struct Case {
        const char* name;
        unsigned int m, n;
        Rows want;
    };
    const Case cases[] = {
        {"wide", 2, 3, {{1, 0, 0}, {0, 1, 0}}},
        {"tall", 3, 2, {{1, 0}, {0, 1}, {0, 0}}},
        {"square with NaN before", 2, 2, {{1, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(Rows(c.m, std::vector<double>(c.n, kNaN)), "A");
        eye(A);
        EXPECT_TRUE(Holds(A, c.want));
        EXPECT_EQ(A.GetName(), "A_I");
    }
}

// ---- Exponential -------------------------------------------------------

// exp(X, Y) resizes Y only when the shapes differ, keeps NaN in place and
// names Y after X; on one matrix it works in place.
TEST(ExpTest, TwoMatrixForm) {
    Owned X({{0, kNaN, 1}, {-1, 2, kNaN}}, "X");
    Owned Y(tagged(2, 5), "Y");
    exp(X, Y);
    EXPECT_TRUE(Holds(Y, {{1, kNaN, std::exp(1.0)}, {std::exp(-1.0), std::exp(2.0), kNaN}}));
    EXPECT_EQ(Y.GetName(), "X_exp");

    // Same shape: written into the existing rows.
    Owned Z(tagged(2, 3), "Z");
    CVec* before = Z.rows;
    exp(X, Z);
    EXPECT_EQ(Z.rows, before);
    EXPECT_TRUE(Holds(Z, {{1, kNaN, std::exp(1.0)}, {std::exp(-1.0), std::exp(2.0), kNaN}}));

    exp(X, X);
    EXPECT_TRUE(Holds(X, {{1, kNaN, std::exp(1.0)}, {std::exp(-1.0), std::exp(2.0), kNaN}}));
    EXPECT_EQ(X.GetName(), "X_exp");
}

// The in-place form keeps NaN and appends the suffix on every call.
TEST(ExpTest, InPlaceFormAppendsSuffixEachTime) {
    Owned X({{0, kNaN}}, "X");
    exp(X);
    exp(X);
    EXPECT_TRUE(Holds(X, {{std::exp(1.0), kNaN}}));
    EXPECT_EQ(X.GetName(), "X_exp_exp");
}

// ---- Replication -------------------------------------------------------

// Both forms copy one row count times; the matrix form reads row 0 only,
// and a matrix without rows gives rows of NaN.
TEST(RepmatTest, CopiesOneRow) {
    Owned Y(tagged(1, 1), "Y");
    CVec v(3);
    v[0] = 1;
    v[1] = kNaN;
    v[2] = 3;
    repmat(v, 2, Y);
    EXPECT_TRUE(Holds(Y, {{1, kNaN, 3}, {1, kNaN, 3}}));
    EXPECT_EQ(Y.GetName(), "Y");
    v.zap();

    Owned X(tagged(5, 2), "X");
    repmat(X, 3, Y);
    EXPECT_TRUE(Holds(Y, {{0, 1}, {0, 1}, {0, 1}}));

    Owned empty;
    empty.Resize(0, 2);
    repmat(empty, 2, Y);
    EXPECT_TRUE(Holds(Y, {{kNaN, kNaN}, {kNaN, kNaN}}));

    repmat(X, 0, Y);
    EXPECT_EQ(Y.M(), 0u);
    EXPECT_EQ(Y.N(), 2u);
}

// The target as the source: the row is taken before the target is resized.
TEST(RepmatTest, SourceIsTarget) {
    Owned Y(tagged(3, 2), "Y");
    repmat(Y, 2, Y);
    EXPECT_TRUE(Holds(Y, {{0, 1}, {0, 1}}));

    Owned Z(tagged(3, 2), "Z");
    repmat(Z[2], 4, Z);
    EXPECT_TRUE(Holds(Z, {{20, 21}, {20, 21}, {20, 21}, {20, 21}}));
}

// ---- Selection ---------------------------------------------------------

// One row or one column: a good index copies it; a bad one leaves the
// target sized and all NaN; the same matrix as target is refused untouched.
// The target's name never changes.
TEST(SelectRowColumnTest, Cases) {
    using Select = int (*)(CMatrix&, unsigned int, CMatrix&);
    struct Case {
        const char* name;
        Select fn;
        unsigned int index;
        int status;
        Rows want;
    };
    const Case cases[] = {
        {"row 1", select_row, 1, Status::kNormal, {{10, 11, 12}}},
        {"last row", select_row, 2, Status::kNormal, {{20, 21, 22}}},
        {"row = m", select_row, 3, Status::kInvalidRow, {{kNaN, kNaN, kNaN}}},
        {"row far out", select_row, 1000, Status::kInvalidRow, {{kNaN, kNaN, kNaN}}},
        {"column 2", select_column, 2, Status::kNormal, {{2}, {12}, {22}}},
        {"column = n", select_column, 3, Status::kInvalidColumn, {{kNaN}, {kNaN}, {kNaN}}},
    };
    Owned X(tagged(3, 3), "X");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned Y(tagged(1, 1), "Y");
        EXPECT_EQ(c.fn(X, c.index, Y), c.status);
        EXPECT_TRUE(Holds(Y, c.want));
        EXPECT_EQ(Y.GetName(), "Y");
        EXPECT_TRUE(Holds(X, tagged(3, 3)));
    }

    for (Select fn : {Select(select_row), Select(select_column)}) {
        EXPECT_EQ(fn(X, 0, X), Status::kSameMatrix);
        EXPECT_TRUE(Holds(X, tagged(3, 3)));
        EXPECT_EQ(X.GetName(), "X");
    }
}

// A shallow copy of the target is a different object: it is not refused,
// and the row is read before the resize releases the shared rows.
TEST(SelectRowColumnTest, ShallowCopyOfTargetAsSource) {
    Owned Y(tagged(3, 2), "Y");
    CMatrix alias = Y;
    EXPECT_EQ(select_row(alias, 2, Y), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{20, 21}}));
}

// The rows the generator x <- 214013 x + 2531011 (mod 2^32), draw =
// (x >> 16) & 0x7FFF picks from m rows after seeding, computed here
// independently of the library.
std::vector<unsigned int> expected_rows(int seed, unsigned int m, unsigned int k) {
    std::uint32_t x = static_cast<std::uint32_t>(seed);
    std::vector<unsigned int> rows;
    for (unsigned int i = 0; i < k; ++i) {
        x = x * 214013u + 2531011u;
        const int r = static_cast<int>((x >> 16) & 0x7FFF);
        unsigned int d = static_cast<unsigned int>(r * static_cast<double>(m) / 32767.0);
        if (d == m) d = m - 1;
        rows.push_back(d);
    }
    return rows;
}

// Source row of each row of Y, read back from the tags of column 0.
std::vector<unsigned int> picked_rows(const CMatrix& Y) {
    std::vector<unsigned int> rows;
    for (unsigned int i = 0; i < Y.M(); ++i)
        rows.push_back(static_cast<unsigned int>(Y[i][0] / 10));
    return rows;
}

// Seed 1, fraction 1 on ten rows gives the generator's rows, whole rows are
// copied, and the same seed gives the same rows again.
TEST(SelectRandomRowsTest, SeedOnePicksTheGeneratorsRows) {
    Owned X(tagged(10, 2), "X");
    Owned Y(tagged(1, 1), "Y");
    ASSERT_EQ(select_random_rows(X, Y, 1.0, 1), Status::kNormal);
    ASSERT_EQ(Y.M(), 10u);
    ASSERT_EQ(Y.N(), 2u);
    EXPECT_EQ(picked_rows(Y), expected_rows(1, 10, 10));
    for (unsigned int i = 0; i < 10; ++i) EXPECT_EQ(Y[i][1], Y[i][0] + 1);
    EXPECT_EQ(Y.GetName(), "Y");

    Owned again;
    select_random_rows(X, again, 1.0, 1);
    EXPECT_TRUE(Holds(again, [&] {
        Rows r;
        for (unsigned int i = 0; i < Y.M(); ++i) r.push_back({Y[i][0], Y[i][1]});
        return r;
    }()));
}

// The row count is trunc(m * fraction); a negative fraction draws nothing.
TEST(SelectRandomRowsTest, RowCounts) {
    struct Case {
        const char* name;
        unsigned int m;
        double fraction;
        unsigned int k;
    };
    const Case cases[] = {
        {"half of 7 truncates", 7, 0.5, 3}, {"zero", 7, 0.0, 0},
        {"above one", 4, 1.5, 6},           {"no rows", 0, 1.0, 0},
        {"negative", 5, -1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned X(tagged(c.m, 3), "X");
        Owned Y(tagged(1, 1), "Y");
        EXPECT_EQ(select_random_rows(X, Y, c.fraction, 7), Status::kNormal);
        EXPECT_EQ(Y.M(), c.k);
        EXPECT_EQ(Y.N(), X.N());
        EXPECT_EQ(picked_rows(Y), expected_rows(7, c.m, c.k));
    }
}

// The largest draw scales to m, one past the end; it takes the last row.
TEST(SelectRandomRowsTest, LargestDrawTakesLastRow) {
    int seed = 0;
    for (; seed < (1 << 24); ++seed) {
        const std::uint32_t x = static_cast<std::uint32_t>(seed) * 214013u + 2531011u;
        if (((x >> 16) & 0x7FFF) == 0x7FFF) break;
    }
    ASSERT_LT(seed, 1 << 24);
    Owned X(tagged(4, 2), "X");
    Owned Y;
    EXPECT_EQ(select_random_rows(X, Y, 0.25, seed), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{30, 31}}));
}

// Drawing from the target into itself gives what separate matrices give.
TEST(SelectRandomRowsTest, SourceIsTarget) {
    Owned X(tagged(6, 2), "X");
    EXPECT_EQ(select_random_rows(X, X, 1.0, 3), Status::kNormal);
    EXPECT_EQ(picked_rows(X), expected_rows(3, 6, 6));
}

// Columns in list order, repeated as often as listed; an index outside the
// matrix gives a column of NaN.
TEST(SelectColumnsTest, ListOrderAndBadIndexes) {
    Owned X(tagged(2, 3), "X");
    Owned Y(tagged(1, 1), "Y");
    std::list<int> list{2, 0, 7, -1, 2};
    EXPECT_EQ(select_columns(X, list, Y), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{2, 0, kNaN, kNaN, 2}, {12, 10, kNaN, kNaN, 12}}));
    EXPECT_EQ(Y.GetName(), "Y");

    std::list<int> none;
    EXPECT_EQ(select_columns(X, none, Y), Status::kNormal);
    EXPECT_EQ(Y.M(), 2u);
    EXPECT_EQ(Y.N(), 0u);

    std::list<int> swap{1, 0};
    EXPECT_EQ(select_columns(X, swap, X), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{1, 0}, {11, 10}}));
}

// Blocks: inclusive bounds; a block outside the matrix or with reversed
// bounds is refused with the target untouched.
TEST(SubmatrixTest, Blocks) {
    struct Case {
        const char* name;
        unsigned int r1, r2, c1, c2;
        int status;
        Rows want;
    };
    const Rows untouched{{42}};
    const Case cases[] = {
        {"row 1 whole", 1, 1, 0, 3, Status::kNormal, {{10, 11, 12, 13}}},
        {"inner block", 1, 2, 1, 2, Status::kNormal, {{11, 12}, {21, 22}}},
        {"one element", 2, 2, 3, 3, Status::kNormal, {{23}}},
        {"whole matrix", 0, 2, 0, 3, Status::kNormal, tagged(3, 4)},
        {"r1 > r2", 2, 1, 0, 0, Status::kSubmatrixIndex, untouched},
        {"c1 > c2", 0, 0, 3, 2, Status::kSubmatrixIndex, untouched},
        {"r2 = m", 0, 3, 0, 0, Status::kSubmatrixIndex, untouched},
        {"c2 = n", 0, 0, 0, 4, Status::kSubmatrixIndex, untouched},
    };
    Owned X(tagged(3, 4), "X");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned Y(untouched, "Y");
        EXPECT_EQ(submatrix(X, c.r1, c.r2, c.c1, c.c2, Y), c.status);
        EXPECT_TRUE(Holds(Y, c.want));
        EXPECT_EQ(Y.GetName(), "Y");
    }
}

// A block into its own matrix returns 1009 and the matrix holds the block;
// a shallow copy as source is a different object and returns 0.
TEST(SubmatrixTest, SourceIsTarget) {
    Owned X(tagged(3, 4), "X");
    EXPECT_EQ(submatrix(X, 1, 2, 2, 3, X), Status::kSubmatrixSame);
    EXPECT_TRUE(Holds(X, {{12, 13}, {22, 23}}));
    EXPECT_EQ(X.GetName(), "X");

    CMatrix alias = X;
    EXPECT_EQ(submatrix(alias, 0, 0, 1, 1, X), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{13}}));
}

// ---- Products, concatenation, transpose --------------------------------

// The ordinary product; a NaN factor makes its whole element NaN; an inner
// dimension of 0 gives zeros; mismatched sizes leave Z untouched.
TEST(CrossProductTest, ProductAndNaN) {
    Owned X({{1, 2, 3}, {4, 5, 6}}, "X");
    Owned Y({{1, 0}, {0, 1}, {2, -1}}, "Y");
    Owned Z(tagged(1, 1), "Z");
    EXPECT_EQ(cross_product(X, Y, Z), Status::kNormal);
    EXPECT_TRUE(Holds(Z, {{7, -1}, {16, -1}}));
    EXPECT_EQ(Z.GetName(), "Z");

    X[0][1] = kNaN;
    Y[2][1] = kNaN;
    EXPECT_EQ(cross_product(X, Y, Z), Status::kNormal);
    EXPECT_TRUE(Holds(Z, {{kNaN, kNaN}, {16, kNaN}}));

    Owned A, B, C;
    A.Resize(2, 0);
    B.Resize(0, 3);
    EXPECT_EQ(cross_product(A, B, C), Status::kNormal);
    EXPECT_TRUE(Holds(C, {{0, 0, 0}, {0, 0, 0}}));

    Owned W(tagged(1, 1), "W");
    EXPECT_EQ(cross_product(X, X, W), Status::kCrossProductSize);
    EXPECT_TRUE(Holds(W, tagged(1, 1)));
}

// The product written over one of its factors equals the product into a
// separate matrix.
TEST(CrossProductTest, TargetIsAFactor) {
    Owned X({{1, 2}, {3, 4}}, "X");
    Owned Y({{0, 1}, {1, 1}}, "Y");
    EXPECT_EQ(cross_product(X, Y, X), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{2, 3}, {4, 7}}));
    EXPECT_EQ(cross_product(Y, Y, Y), Status::kNormal);
    EXPECT_TRUE(Holds(Y, {{1, 1}, {1, 2}}));
}

// Stacking and side by side: order of the parts, and mismatched counts
// refused with Z untouched.
TEST(ConcatTest, StackAndJoin) {
    Owned X(tagged(2, 3), "X");
    Owned Y({{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}, {kNaN, 0, 1}}, "Y");
    Owned Z(tagged(1, 1), "Z");
    EXPECT_EQ(m_concat(X, Y, Z), Status::kNormal);
    EXPECT_TRUE(Holds(
        Z, {{0, 1, 2}, {10, 11, 12}, {-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}, {kNaN, 0, 1}}));
    EXPECT_EQ(Z.GetName(), "Z");

    Owned W({{100, 101, 102, 103}, {110, 111, 112, 113}}, "W");
    Owned U(tagged(1, 1), "U");
    EXPECT_EQ(n_concat(X, W, U), Status::kNormal);
    EXPECT_TRUE(Holds(U, {{0, 1, 2, 100, 101, 102, 103}, {10, 11, 12, 110, 111, 112, 113}}));

    Owned keep(tagged(1, 1), "keep");
    EXPECT_EQ(m_concat(X, W, keep), Status::kMConcatSize);
    EXPECT_TRUE(Holds(keep, tagged(1, 1)));
    EXPECT_EQ(n_concat(X, Y, keep), Status::kNConcatSize);
    EXPECT_TRUE(Holds(keep, tagged(1, 1)));
}

// A part that is also the target is read before the target is resized.
TEST(ConcatTest, TargetIsAPart) {
    Owned X(tagged(2, 2), "X");
    EXPECT_EQ(m_concat(X, X, X), Status::kNormal);
    EXPECT_TRUE(Holds(X, {{0, 1}, {10, 11}, {0, 1}, {10, 11}}));

    Owned A(tagged(2, 1), "A");
    Owned B({{5}, {6}}, "B");
    EXPECT_EQ(n_concat(A, B, B), Status::kNormal);
    EXPECT_TRUE(Holds(B, {{0, 5}, {10, 6}}));
}

// Transpose into another matrix leaves the source alone and renames the
// target; into the source itself it gives the same result.
TEST(TransposeTest, ShapeNameAndSource) {
    Owned X({{1, 2, 3}, {4, kNaN, 6}}, "X");
    Owned Y(tagged(1, 1), "Y");
    transpose(X, Y);
    EXPECT_TRUE(Holds(Y, {{1, 4}, {2, kNaN}, {3, 6}}));
    EXPECT_EQ(Y.GetName(), "X_TRANSPOSE");
    EXPECT_TRUE(Holds(X, {{1, 2, 3}, {4, kNaN, 6}}));
    EXPECT_EQ(X.GetName(), "X");

    transpose(X, X);
    EXPECT_TRUE(Holds(X, {{1, 4}, {2, kNaN}, {3, 6}}));
    EXPECT_EQ(X.GetName(), "X_TRANSPOSE");
}

// ---- Failed resize of the target ---------------------------------------
//
// Each case runs in a death-test child whose address space is capped a
// little above what it maps already, so a huge target cannot be had. The
// child exits with 0 when every check held, else with the number of the
// first failed check (named on stderr). Under ASan the leak checker at the
// child's exit shows that nothing was left allocated.

int first_failed(std::initializer_list<bool> checks) {
    int k = 1;
    for (bool ok : checks) {
        if (!ok) {
            std::fprintf(stderr, "check %d failed\n", k);
            return k;
        }
        ++k;
    }
    return 0;
}

// The state every failed resize leaves: no rows, error code 1023.
bool empty_1023(const CMatrix& A) {
    return A.GetErrorCode() == Status::kOutOfMemory && A.rows == nullptr && A.M() == 0 &&
           A.N() == 0;
}

using tessel_test::run_capped;

// A target too large to allocate: the function stops without writing,
// the target is empty with 1023, and the int-returning ones return 1023.
TEST(ToolboxOutOfMemoryDeathTest, FailedTargetResizeStops) {
    struct Case {
        const char* name;
        int (*body)();
    };
    const Case cases[] = {
        {"repmat",
         [] {
             Owned Y(tagged(1, 1), "Y");
             CVec v(1);
             repmat(v, 0x40000000u, Y);
             v.zap();
             return first_failed({empty_1023(Y), Y.GetName() == "Y"});
         }},
        {"select_random_rows",
         [] {
             Owned X(tagged(1, 1), "X");
             Owned Y(tagged(1, 1), "Y");
             const int s = select_random_rows(X, Y, 1e9, 1);
             return first_failed({s == Status::kOutOfMemory, empty_1023(Y)});
         }},
        {"cross_product",
         [] {
             Owned X, Y, Z(tagged(1, 1), "Z");
             X.Resize(1, 0);
             Y.Resize(0, 0x40000000u);
             const int s = cross_product(X, Y, Z);
             return first_failed({s == Status::kOutOfMemory, empty_1023(Z)});
         }},
        {"m_concat with counts that overflow",
         [] {
             // Only the counts are read before the sum overflows, so X
             // needs no rows behind its row count.
             CMatrix X;
             X.m = 0xFFFFFFFFu;
             Owned Y, Z(tagged(1, 1), "Z");
             Y.Resize(2, 0);
             const int s = m_concat(X, Y, Z);
             return first_failed({s == Status::kOutOfMemory, empty_1023(Z)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_capped(c.body), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
