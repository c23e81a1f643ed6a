// Sparse LU (Gauss_LU without and with pivoting, Crout_LU), the pivot
// choice, the four sparse triangular solves and the LDLt forms: the worked
// examples entry by entry (value, position, which list holds it), stops at
// each stage, order 0, the contract exits, and scaled residuals on random
// sparse matrices of orders 10 to 2000.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "numeric.h"
#include "sparse_reference.h"
#include "sparse_support.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::col_list;
using tessel_test::Entry;
using tessel_test::frobenius;
using tessel_test::kEps;
using tessel_test::List;
using tessel_test::Rng;
using tessel_test::row_list;
using tessel_test::ScaledOK;
using tessel_test::Vec;

// ---- Helpers ---------------------------------------------------------------------

// Entries in creation order.
List created(const CSparse& A) {
    List out;
    for (unsigned int k = 0; k < A.NZ(); ++k) {
        const element& e = A.elements[A.m + A.n + k];
        out.push_back({e.row, e.col, e.val});
    }
    return out;
}

// A sparse matrix entered row by row, left to right, skipping zeros.
void enter(CSparse& A, const tessel_test::Rows& rows) {
    for (unsigned int i = 0; i < rows.size(); ++i)
        for (unsigned int j = 0; j < rows[i].size(); ++j)
            if (rows[i][j] != 0) A(i + 1, j + 1) = rows[i][j];
}

std::vector<unsigned int> perm(const unsigned int* p, unsigned int n) {
    return std::vector<unsigned int>(p, p + n);
}

// ---- Gauss_LU without pivoting --------------------------------------------------

// [[2, 1], [4, 5]]: the multiplier 2 replaces 4, A(2, 2) becomes 3, every
// entry stays in both lists; Lsolve then Usolve solve A x = (3, 9).
TEST(GaussLuTest, WorkedExample) {
    CSparse A(2, 2, 4);
    enter(A, {{2, 1}, {4, 5}});
    EXPECT_EQ(A.Gauss_LU(), 2u);
    EXPECT_EQ(created(A), (List{{1, 1, 2}, {1, 2, 1}, {2, 1, 2}, {2, 2, 3}}));
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, 3}, {2, 1, 2}}));
    EXPECT_EQ(col_list(A, 1), (List{{2, 1, 2}, {1, 1, 2}}));
    Vec b({3, 9});
    b.Lsolve(A).Usolve(A);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 1}));
}

// Where the elimination stops: the missing or zero diagonal at each stage,
// created as an entry of value 0 when it was missing.
struct StopCase {
    const char* name;
    tessel_test::Rows A;
    unsigned int result;
};

TEST(GaussLuTest, StopsAtAZeroPivot) {
    const StopCase cases[] = {
        {"missing (1, 1)", {{0, 1}, {1, 0}}, 0},
        {"zero at stage 2 of 3", {{1, 2, 0}, {2, 4, 1}, {0, 1, 1}}, 1},
        {"only the last is zero", {{1, 2}, {2, 4}}, 1},
        {"order 1, nonzero", {{3}}, 1},
        {"order 1, missing", {{0}}, 0},
        {"complete 3 x 3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}, 3},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int n = static_cast<unsigned int>(c.A.size());
        CSparse A(n, n, 16);
        enter(A, c.A);
        const unsigned int nz = A.NZ();
        EXPECT_EQ(A.Gauss_LU(), c.result);
        if (c.A[0][0] == 0 && n > 1) {
            EXPECT_EQ(A.NZ(), nz + 1);
            EXPECT_EQ(created(A).back(), (Entry{1, 1, 0}));
        }
    }
    CSparse E(0, 0, 0);
    EXPECT_EQ(E.Gauss_LU(), 0u);
    CSparse wide(2, 3, 8);  // m <= n: every diagonal position exists
    enter(wide, {{2, 0, 1}, {4, 1, 0}});
    EXPECT_EQ(wide.Gauss_LU(), 2u);
    EXPECT_EQ(wide.getval(2, 3), -2.0);
}

// ---- The pivot choice ----------------------------------------------------------------

// Each case is one Pivot(1): the value it returns, which input entry it
// brought to (1, 1), and that the old (1, 1) went to the chosen place.
struct PivotCase {
    const char* name;
    tessel_test::Rows A;
    double value;
    unsigned int row, col;  // input position of the chosen entry
};

TEST(PivotTest, SparsityFirstThenSizeWithThreshold) {
    const PivotCase cases[] = {
        // Column 3 has one entry: it wins over denser columns however small.
        {"single-entry column beats a denser one",
         {{9, 8, 0}, {7, 6, 0}, {5, 4, 0.001}},
         0.001,
         3,
         3},
        // Columns 1 and 2 both have two entries: the leftmost stays.
        {"tie goes to the leftmost column", {{1, 2, 3}, {4, 5, 6}, {0, 0, 7}}, 4, 2, 1},
        // Row 3 (2 entries) is sparser than row 1 (3) and 0.1 >= 0.1 * 1.
        {"sparser row at exactly the threshold", {{1, 1, 1}, {0, 1, 1}, {0.1, 0, 1}}, 0.1, 3, 1},
        {"sparser row just below the threshold", {{1, 1, 1}, {0, 1, 1}, {0.0999, 0, 1}}, 1, 1, 1},
        // Equal magnitudes in rows of equal count: the first in list order,
        // which is the newest entry (row 2 was entered after row 1).
        {"first of equal maxima in list order", {{-3, 1, 0}, {3, 0, 1}, {0, 1, 1}}, 3, 2, 1},
        // The sparsest acceptable row is the one chosen, not the first that
        // improves on the largest.
        // Pass two meets row 3 (2 entries), then row 2 (3 entries, fewer
        // than row 1's 4 but more than the choice it must now beat).
        {"each new choice lowers the count",
         {{10, 1, 1, 1}, {5, 1, 1, 0}, {4, 0, 0, 1}, {0, 1, 1, 1}},
         4,
         3,
         1},
    };
    for (const PivotCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int n = static_cast<unsigned int>(c.A.size());
        CSparse A(n, n, 32);
        enter(A, c.A);
        const double want = c.A[c.row - 1][c.col - 1];
        const unsigned int rowcount = A.rowcount(c.row), colcount = A.colcount(c.col);
        EXPECT_EQ(A.Pivot(1), c.value);
        EXPECT_EQ(A.getval(1, 1), want);
        EXPECT_EQ(A.rowcount(1), rowcount);
        EXPECT_EQ(A.colcount(1), colcount);
        EXPECT_EQ(A.getval(c.row, c.col), c.A[0][0]);
    }
}

// No column with entries from k on: 0, nothing exchanged. A column whose
// candidates are explicit zeros: 0 as well.
TEST(PivotTest, NoPivot) {
    CSparse A(3, 3, 8);
    A(1, 1) = 1;
    A(2, 1) = 2;
    const CSparse before(A);
    EXPECT_EQ(A.Pivot(2), 0.0);
    for (unsigned int k = 1; k <= 3; ++k) EXPECT_EQ(row_list(A, k), row_list(before, k));

    CSparse Z(2, 2, 4);
    Z(1, 1) = 1;
    Z(1, 2) = 1;
    Z(2, 1) = 1;
    Z.stash(2, 2) = 0.0;  // column 2 holds two entries, one an explicit zero
    EXPECT_EQ(Z.Pivot(2), 0.0);
}

TEST(PivotDeathTest, StepOutsideTheMatrixExits) {
    EXPECT_EXIT(
        {
            CSparse A(2, 3, 4);
            A.Pivot(3);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            CSparse A(2, 2, 4);
            A.Pivot(0);
        },
        testing::ExitedWithCode(1), "^$");
}

// ---- Gauss_LU with pivoting ----------------------------------------------------------

// [[2, 1], [4, 5]] entered row by row with P the identity: column 1 stays,
// row 2 becomes the pivot row; U = [[4, 5], [0, -1.5]] in the row lists
// only, the multiplier 0.5 at (2, 1) in column 1's list only.
TEST(GaussLuPivotTest, WorkedExample) {
    CSparse A(2, 2, 4);
    enter(A, {{2, 1}, {4, 5}});
    pivot P(2, 2);
    EXPECT_EQ(A.Gauss_LU(P), 2u);
    EXPECT_EQ(perm(P.rowperm, 2), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(perm(P.colperm, 2), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(row_list(A, 1), (List{{1, 2, 5}, {1, 1, 4}}));
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, -1.5}}));
    EXPECT_EQ(col_list(A, 1), (List{{2, 1, 0.5}}));
    EXPECT_EQ(col_list(A, 2), List{});
    EXPECT_EQ(A.rowcount(1), 2u);
    EXPECT_EQ(A.rowcount(2), 1u);
    EXPECT_EQ(A.colcount(1), 1u);
    EXPECT_EQ(A.colcount(2), 0u);
    // The heads carry the input line each position holds.
    EXPECT_EQ(A.rowhead[0]->row, 2u);
    EXPECT_EQ(A.rowhead[1]->row, 1u);
    EXPECT_EQ(A.colhead[0]->col, 1u);
    EXPECT_EQ(A.colhead[1]->col, 2u);

    // Solve A x = (3, 9): map by rowperm, L, U, scatter by colperm.
    Vec b({3, 9});
    b.Map(P.rowperm, nullptr).Lsolve(A).Usolve(A).Pam(P.colperm, nullptr);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 1}));
}

// A column exchange: the single-entry column 2 is pivoted first, and colperm
// records it; the factors still solve the system.
TEST(GaussLuPivotTest, ColumnExchangeIsRecorded) {
    CSparse A(3, 3, 12);
    enter(A, {{1, 0, 2}, {3, 4, 1}, {1, 0, 5}});
    pivot P(3, 3);
    EXPECT_EQ(A.Gauss_LU(P), 3u);
    EXPECT_EQ(P.colperm[0], 2u);
    EXPECT_EQ(P.rowperm[0], 2u);
    Vec b({3, 8, 6});  // A (1, 1, 1)
    b.Map(P.rowperm, nullptr).Lsolve(A).Usolve(A).Pam(P.colperm, nullptr);
    for (double x : b.values()) EXPECT_NEAR(x, 1.0, 1e-15);
}

// Zero pivots at each stage: the result names the last good step and P
// still holds the order reached; order 0 and 1.
TEST(GaussLuPivotTest, StopsAtAZeroPivot) {
    const StopCase cases[] = {
        {"no entries", {{0, 0}, {0, 0}}, 0},
        {"nothing left at stage 2", {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, 1},
        {"zero at the last stage, after a column exchange", {{1, 1, 0}, {1, 1, 0}, {0, 0, 2}}, 2},
        {"only the last is zero", {{1, 2}, {2, 4}}, 1},
        {"order 1", {{3}}, 1},
        {"order 1, no entry", {{0}}, 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int n = static_cast<unsigned int>(c.A.size());
        CSparse A(n, n, 16);
        enter(A, c.A);
        pivot P(n, n);
        EXPECT_EQ(A.Gauss_LU(P), c.result);
        std::vector<unsigned int> r = perm(P.rowperm, n), q = perm(P.colperm, n);
        std::sort(r.begin(), r.end());
        std::sort(q.begin(), q.end());
        for (unsigned int k = 0; k < n; ++k) {
            EXPECT_EQ(r[k], k + 1) << "rowperm stays a permutation";
            EXPECT_EQ(q[k], k + 1) << "colperm stays a permutation";
        }
    }
    CSparse E(0, 0, 0);
    pivot P0(0, 0);
    EXPECT_EQ(E.Gauss_LU(P0), 0u);
}

// Rows holding duplicate entries (two stash calls at one position) cannot
// overrun the pivot row's work arrays.
TEST(GaussLuPivotTest, DuplicatesStayInBounds) {
    CSparse A(3, 3, 64);
    for (int k = 0; k < 8; ++k) A.stash(1, 1) = 1;
    for (int k = 0; k < 8; ++k) A.stash(1, 2) = 1;
    A(2, 1) = 1;
    A(2, 2) = 3;
    A(3, 3) = 1;
    A(2, 3) = 1;
    pivot P(3, 3);
    const unsigned int result = A.Gauss_LU(P);
    EXPECT_LE(result, 3u);
}

// Each column and row holds two entries in a cycle, so the first step
// makes fill-in whichever pivot it takes; the pool has no slot for it.
TEST(GaussLuPivotDeathTest, FillBeyondThePoolExits) {
    EXPECT_EXIT(
        {
            CSparse A(3, 3, 6);
            enter(A, {{2, 1, 0}, {0, 2, 1}, {1, 0, 2}});
            pivot P(3, 3);
            A.Gauss_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
}

TEST(GaussLuPivotDeathTest, RefusesWhatItCannotFactor) {
    EXPECT_EXIT(
        {
            CSparse A(2, 3, 4);
            pivot P(2, 3);
            A.Gauss_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            CSparse A(3, 3, 4);
            A(1, 1) = 1;
            pivot P(2, 2);  // smaller: would be written out of bounds
            A.Gauss_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            CSparse A(2, 2, 4);
            pivot P(2, 2);
            P.rowperm[1] = 3;
            A.Gauss_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
}

// ---- Crout_LU -------------------------------------------------------------------------

// The same example gives the same L, U and rowperm, with every entry in
// both of its lists; colperm is left alone.
TEST(CroutLuTest, WorkedExample) {
    CSparse A(2, 2, 4);
    enter(A, {{2, 1}, {4, 5}});
    pivot P(2, 2);
    P.colperm[0] = 2;  // not touched
    P.colperm[1] = 1;
    EXPECT_EQ(A.Crout_LU(P), 2u);
    EXPECT_EQ(perm(P.rowperm, 2), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(perm(P.colperm, 2), (std::vector<unsigned int>{2, 1}));
    EXPECT_EQ(A.getval(1, 1), 4.0);
    EXPECT_EQ(A.getval(1, 2), 5.0);
    EXPECT_EQ(A.getval(2, 1), 0.5);
    EXPECT_EQ(A.getval(2, 2), -1.5);
    EXPECT_EQ(A.NZ(), 4u);
    for (unsigned int k = 1; k <= 2; ++k) {
        EXPECT_EQ(A.rowcount(k), 2u);
        EXPECT_EQ(A.colcount(k), 2u);
        for (const Entry& e : row_list(A, k)) EXPECT_EQ(e.row, k);
        for (const Entry& e : col_list(A, k)) EXPECT_EQ(e.col, k);
    }
    Vec b({3, 9});
    b.Map(P.rowperm, nullptr).Lsolve(A).Usolve(A);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 1}));
}

// A stored entry whose updated value is 0 is overwritten with 0, not left
// stale; a tall matrix factors its n columns.
TEST(CroutLuTest, CancelledEntriesAndTallMatrices) {
    CSparse A(3, 3, 8);
    enter(A, {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}});
    pivot P(3, 3);
    EXPECT_EQ(A.Crout_LU(P), 3u);
    EXPECT_EQ(A.NZ(), 6u);
    EXPECT_EQ(row_list(A, 2), (List{{2, 3, 0}, {2, 2, 1}, {2, 1, 1}}));

    CSparse T(3, 2, 8);
    enter(T, {{1, 2}, {2, 1}, {0, 3}});
    pivot Q(3, 2);
    EXPECT_EQ(T.Crout_LU(Q), 2u);
    EXPECT_EQ(perm(Q.rowperm, 3), (std::vector<unsigned int>{2, 3, 1}));
    // (L U)(i, j) = A(rowperm(i), j) on the tall matrix: U(2, 2) = 3 from row 3.
    EXPECT_EQ(T.getval(1, 1), 2.0);
    EXPECT_EQ(T.getval(2, 2), 3.0);
    EXPECT_EQ(T.getval(3, 2), 0.5);
}

// Zero pivot at each stage, and order 0.
TEST(CroutLuTest, StopsAtAZeroPivot) {
    const StopCase cases[] = {
        {"first column zero", {{0, 1}, {0, 2}}, 0},
        {"zero at stage 2", {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}}, 1},
        {"only the last", {{2, 1}, {4, 2}}, 1},
        {"complete", {{0, 1}, {1, 0}}, 2},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int n = static_cast<unsigned int>(c.A.size());
        CSparse A(n, n, 16);
        enter(A, c.A);
        pivot P(n, n);
        EXPECT_EQ(A.Crout_LU(P), c.result);
    }
    CSparse E(0, 0, 0);
    pivot P0(0, 0);
    EXPECT_EQ(E.Crout_LU(P0), 0u);
}

TEST(CroutLuDeathTest, RefusesWhatItCannotFactor) {
    EXPECT_EXIT(
        {
            CSparse A(2, 3, 4);
            pivot P(2, 3);
            A.Crout_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            CSparse A(3, 3, 4);
            A(3, 1) = 1;
            pivot P(2, 3);  // a smaller record would be swapped out of bounds
            A.Crout_LU(P);
        },
        testing::ExitedWithCode(1), "^$");
}

// ---- The triangular solves --------------------------------------------------------------

// The transposed solves on the unpivoted factors of [[2, 1], [4, 5]]:
// A^T x = b through TUsolve then TLsolve.
TEST(SparseSolveTest, TransposedSolves) {
    CSparse A(2, 2, 4);
    enter(A, {{2, 1}, {4, 5}});
    ASSERT_EQ(A.Gauss_LU(), 2u);
    Vec b({6, 6});  // A^T (1, 1)
    b.TUsolve(A).TLsolve(A);
    EXPECT_EQ(b.values(), (std::vector<double>{1, 1}));

    // Order 0: nothing to do, nothing read.
    CSparse E(0, 0, 0);
    CVec none;
    none.Lsolve(E).TLsolve(E).Usolve(E).TUsolve(E);
    EXPECT_EQ(none.N(), 0u);
}

// Lsolve and TUsolve skip a whole column / row when its driving value is
// exactly 0: a NaN in the factor below a zero does not reach the result.
TEST(SparseSolveTest, ZeroDrivingValuesSkip) {
    CSparse A(2, 2, 4);
    A(1, 1) = 1;
    A(2, 2) = 1;
    A(2, 1) = std::nan("");
    A(1, 2) = std::nan("");
    Vec b({0, 2});
    b.Lsolve(A);
    EXPECT_EQ(b.values(), (std::vector<double>{0, 2}));
    b.TUsolve(A);
    EXPECT_EQ(b.values(), (std::vector<double>{0, 2}));
}

// Length mismatches, non-square factors and zero or missing diagonals end
// the process with status 1 and print nothing.
TEST(SparseSolveDeathTest, ContractExits) {
    struct Case {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        {"Lsolve length",
         [] {
             CSparse L(2, 2, 1);
             CVec b(3);
             b.Lsolve(L);
         }},
        {"TLsolve length",
         [] {
             CSparse L(2, 2, 1);
             CVec b(1);
             b.TLsolve(L);
         }},
        {"Usolve length",
         [] {
             CSparse U(2, 2, 2);
             CVec b(3);
             b.Usolve(U);
         }},
        {"TUsolve length",
         [] {
             CSparse U(2, 2, 2);
             CVec b(1);
             b.TUsolve(U);
         }},
        {"Lsolve not square",
         [] {
             CSparse L(3, 2, 1);
             CVec b(2);
             b.Lsolve(L);
         }},
        {"TLsolve not square",
         [] {
             CSparse L(3, 2, 1);
             CVec b(3);
             b.TLsolve(L);
         }},
        {"Usolve not square",
         [] {
             CSparse U(2, 3, 1);
             CVec b(3);
             b.Usolve(U);
         }},
        {"TUsolve not square",
         [] {
             CSparse U(2, 3, 1);
             CVec b(2);
             b.TUsolve(U);
         }},
        {"Usolve zero diagonal",
         [] {
             CSparse U(2, 2, 3);
             U(1, 1) = 1;
             U(2, 2) = 0;
             CVec b(2);
             b.Usolve(U);
         }},
        {"Usolve missing upper diagonal",
         [] {
             CSparse U(2, 2, 3);
             U(2, 2) = 1;
             CVec b(2);
             b.Usolve(U);
         }},
        {"TUsolve zero diagonal",
         [] {
             CSparse U(2, 2, 3);
             U(1, 1) = 1;
             CVec b(2);
             b.TUsolve(U);
         }},
        // Far from the first rows solved: the lists are read sixteen
        // lines at a time, and the zero still ends the solve.
        {"Usolve zero diagonal at row 5 of 40",
         [] {
             CSparse U(40, 40, 40);
             for (unsigned int k = 1; k <= 40; ++k)
                 if (k != 5) U(k, k) = 1;
             CVec b(40);
             b.Usolve(U);
         }},
        {"TUsolve zero diagonal at row 30 of 40",
         [] {
             CSparse U(40, 40, 41);
             for (unsigned int k = 1; k <= 40; ++k) U(k, k) = 1;
             U.stash(30, 30) = -1;
             CVec b(40);
             b.TUsolve(U);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), "^$");
    }
}

// ---- LDLt ------------------------------------------------------------------------------

// Diagonal (4, 3), lower entry (2, 1) = 2: D = (4, 2), L = {(2, 1) = 0.5}.
TEST(LdltTest, WorkedExample) {
    CSparse A(2, 2, 4);
    A(1, 1) = 4;
    A(2, 2) = 3;
    A(2, 1) = 2;
    A(1, 2) = 99;  // above the diagonal: not read
    CSparse L(2, 2, 4);
    CVec D(2);
    tessel_test::Zap<CVec> zd(D);
    L.LDLt(A, D);
    EXPECT_EQ(D(1), 4.0);
    EXPECT_EQ(D(2), 2.0);
    EXPECT_EQ(created(L), (List{{2, 1, 0.5}}));
    EXPECT_EQ(col_list(L, 1), (List{{2, 1, 0.5}}));
    EXPECT_EQ(row_list(L, 2), (List{{2, 1, 0.5}}));
}

// The quasi-definite example K = [[-1, 1, 2], [1, 1, 0], [2, 0, 1]] from A =
// [1, 2] in both forms and both storages: D = (-1, 2, 3), L = (2, 1) = -1,
// (3, 1) = -2, then the fill-in (3, 2) = 1, created in that order.
TEST(LdltTest, QuasiDefiniteExample) {
    const List want{{2, 1, -1}, {3, 1, -2}, {3, 2, 1}};
    auto check = [&](const char* name, auto&& factor) {
        SCOPED_TRACE(name);
        CSparse L(3, 3, 4);
        Vec D({-1, 1, 1});
        factor(L, D);
        EXPECT_EQ(D.values(), (std::vector<double>{-1, 2, 3}));
        EXPECT_EQ(created(L), want);
        EXPECT_EQ(col_list(L, 1), (List{{3, 1, -2}, {2, 1, -1}}));
        EXPECT_EQ(row_list(L, 3), (List{{3, 2, 1}, {3, 1, -2}}));
    };
    check("sparse QD", [](CSparse& L, CVec& D) {
        CSparse A(1, 2, 2);
        A(1, 1) = 1;
        A(1, 2) = 2;
        L.LDLt_QD(A, D);
    });
    check("dense QD", [](CSparse& L, CVec& D) {
        tessel_test::Owned A(tessel_test::Rows{{1, 2}});
        L.LDLt_QD(A, D);
    });
    check("sparse QDt", [](CSparse& L, CVec& D) {
        CSparse A(2, 1, 2);
        A(1, 1) = 1;
        A(2, 1) = 2;
        L.LDLt_QDt(A, D);
    });
    check("dense QDt", [](CSparse& L, CVec& D) {
        tessel_test::Owned A(tessel_test::Rows{{1}, {2}});
        L.LDLt_QDt(A, D);
    });
}

// A zero pivot D(1) is skipped: column 1 gets no entries and the later rows
// are factored as if it were absent.
TEST(LdltTest, ZeroPivotIsSkipped) {
    CSparse A(1, 2, 2);
    A(1, 1) = 1;
    A(1, 2) = 2;
    CSparse L(3, 3, 4);
    Vec D({0, 1, 1});
    L.LDLt_QD(A, D);
    EXPECT_EQ(L.NZ(), 0u);
    EXPECT_EQ(D.values(), (std::vector<double>{0, 1, 1}));

    CSparse S(3, 3, 8);  // symmetric, zero (1, 1), coupled (2, 1), (3, 2)
    S(2, 1) = 5;
    S(2, 2) = 2;
    S(3, 2) = 1;
    S(3, 3) = 4;
    CSparse M(3, 3, 4);
    Vec E({9, 9, 9});
    M.LDLt(S, E);
    EXPECT_EQ(created(M), (List{{3, 2, 0.5}}));
    EXPECT_EQ(E.values(), (std::vector<double>{0, 2, 3.5}));
}

// Shapes that do not fit: A against L's order, L not square, D's length.
struct ShapeCase {
    const char* name;
    int form;  // 0 LDLt, 1 LDLt_QD, 2 LDLt_QDt
    bool dense;
    unsigned int am, an, lm, ln, dn;
};

constexpr ShapeCase kShapeCases[] = {
    {"QD order", 1, false, 1, 2, 4, 4, 4},          {"QD dense order", 1, true, 1, 2, 2, 2, 2},
    {"QDt order", 2, false, 2, 2, 3, 3, 3},         {"QDt dense order", 2, true, 2, 1, 4, 4, 4},
    {"QD D length", 1, false, 1, 2, 3, 3, 2},       {"QD L not square", 1, false, 1, 2, 3, 2, 3},
    {"QDt dense D length", 2, true, 1, 2, 3, 3, 4}, {"LDLt D length", 0, false, 2, 2, 2, 2, 1},
    {"LDLt A too small", 0, false, 2, 1, 2, 2, 2},  {"LDLt L not square", 0, false, 3, 3, 2, 3, 2},
};

void factor_with_shape(const ShapeCase& c) {
    CSparse L(c.lm, c.ln, 4);
    CVec D(c.dn);
    if (c.dense) {
        tessel_test::Owned A(c.am, c.an);
        if (c.form == 1) L.LDLt_QD(A, D);
        if (c.form == 2) L.LDLt_QDt(A, D);
    } else {
        CSparse A(c.am, c.an, 1);
        if (c.form == 0) L.LDLt(A, D);
        if (c.form == 1) L.LDLt_QD(A, D);
        if (c.form == 2) L.LDLt_QDt(A, D);
    }
}

TEST(LdltDeathTest, ShapesThatDoNotFitExit) {
    for (const ShapeCase& c : kShapeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(factor_with_shape(c), testing::ExitedWithCode(1), "^$");
    }
}

// An L without room for the fill-in meets the full-pool exit.
TEST(LdltDeathTest, PoolTooSmallExits) {
    EXPECT_EXIT(
        {
            CSparse A(3, 3, 6);
            A(2, 1) = 1;
            A(3, 1) = 1;
            A(1, 1) = A(2, 2) = A(3, 3) = 4;
            CSparse L(3, 3, 2);  // needs 3 with the fill-in at (3, 2)
            Vec D({0, 0, 0});
            L.LDLt(A, D);
        },
        testing::ExitedWithCode(1), "^$");
}

// ---- Random sparse matrices ----------------------------------------------------------
//
// Made in the test by a fixed-seed generator (splitmix64, so the matrices
// are the same on every platform). Each solve is checked by its scaled
// residual ||A x - b|| / (||A||_F ||x|| n eps) against the matrix as it was
// entered (a deep copy kept before the factorization), each L D L^T by
// ||K - L D L^T||_F / (n ||K||_F eps); both below 30.

double norm2(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// A x through A's row lists (entries in both lists, as entered).
std::vector<double> times(const CSparse& A, const std::vector<double>& x) {
    std::vector<double> y(A.M(), 0.0);
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (const Entry& e : row_list(A, i)) y[i - 1] += e.val * x[e.col - 1];
    return y;
}

double scaled_residual(const std::vector<double>& Ax, const std::vector<double>& b, double normA,
                       const std::vector<double>& x) {
    std::vector<double> r(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) r[i] = Ax[i] - b[i];
    return norm2(r) / (normA * norm2(x) * static_cast<double>(b.size()) * kEps);
}

enum class Kind { General, Dominant, Symmetric };

// n x n with the diagonal and about per_row more entries in each row, values
// on [-1, 1). General: anywhere in the row. Dominant: within 30 places of
// the diagonal (elimination in the given order fills the whole band, and
// a pattern spread over the row would fill most of the matrix), the
// diagonal above the row's other magnitudes so that no pivoting is needed.
// Symmetric: (i, j) and (j, i) alike, diagonally dominant and so positive
// definite.
void random_matrix(CSparse& A, unsigned int n, unsigned int per_row, Kind kind, Rng& rng) {
    const unsigned int band = std::min(n - 1, 30u);
    for (unsigned int i = 1; i <= n; ++i) A(i, i) = rng.value();
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = 0; k < per_row; ++k) {
            unsigned int j = 1 + rng.below(n);
            if (kind == Kind::Dominant) {
                const unsigned int lo = i > band ? i - band : 1, hi = std::min(n, i + band);
                j = lo + rng.below(hi - lo + 1);
            }
            if (j == i) continue;
            const double v = rng.value();
            A(i, j) += v;
            if (kind == Kind::Symmetric) A(j, i) += v;
        }
    if (kind == Kind::General) return;
    for (unsigned int i = 1; i <= n; ++i) {
        double off = 0;
        for (const Entry& e : row_list(A, i))
            if (e.col != i) off += std::fabs(e.val);
        A(i, i) = off + 1.0;
    }
}

std::vector<double> random_vector(unsigned int n, Rng& rng) {
    std::vector<double> v(n);
    for (double& x : v) x = rng.value();
    return v;
}

struct RandomCase {
    unsigned int n, per_row;
    std::string name() const { return "n" + std::to_string(n) + "_k" + std::to_string(per_row); }
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name(); }

// Orders 10 to 2000, a sparse and a denser pattern where the fill allows.
const RandomCase kRandomCases[] = {{10, 1}, {10, 5}, {100, 2}, {100, 10}, {500, 3}, {2000, 2}};

class RandomSparseTest : public testing::TestWithParam<RandomCase> {};

// Room for the fill of the random cases: up to the dense matrix.
unsigned int room(unsigned int n) { return n <= 500 ? n * n + 4 * n : 40 * n * n / 100; }

// A x = b through each LU and the permutation maps; A^T x = b through the
// transposed solves on the unpivoted factors.
TEST_P(RandomSparseTest, LuSolvesHaveSmallResiduals) {
    const RandomCase c = GetParam();
    Rng rng{0x5EED0000ull + c.n * 31 + c.per_row};
    for (Kind kind : {Kind::General, Kind::Dominant}) {
        CSparse A(c.n, c.n, room(c.n));
        random_matrix(A, c.n, c.per_row, kind, rng);
        const CSparse A0(A);
        const double normA = frobenius(A0);
        const std::vector<double> x = random_vector(c.n, rng);
        const std::vector<double> b = times(A0, x);

        {
            SCOPED_TRACE("Gauss_LU (P)");
            CSparse F(A0);
            pivot P(c.n, c.n);
            ASSERT_EQ(F.Gauss_LU(P), c.n);
            Vec y(b);
            y.Map(P.rowperm, nullptr).Lsolve(F).Usolve(F).Pam(P.colperm, nullptr);
            EXPECT_TRUE(ScaledOK(scaled_residual(times(A0, y.values()), b, normA, y.values())));
        }
        {
            SCOPED_TRACE("Crout_LU");
            CSparse F(A0);
            pivot P(c.n, c.n);
            ASSERT_EQ(F.Crout_LU(P), c.n);
            Vec y(b);
            y.Map(P.rowperm, nullptr).Lsolve(F).Usolve(F);
            EXPECT_TRUE(ScaledOK(scaled_residual(times(A0, y.values()), b, normA, y.values())));
        }
        if (kind == Kind::Dominant) {
            SCOPED_TRACE("Gauss_LU ()");
            CSparse F(A0);
            ASSERT_EQ(F.Gauss_LU(), c.n);
            Vec y(b);
            y.Lsolve(F).Usolve(F);
            EXPECT_TRUE(ScaledOK(scaled_residual(times(A0, y.values()), b, normA, y.values())));
            // A^T z = b: U^T then L^T.
            Vec z(b);
            z.TUsolve(F).TLsolve(F);
            std::vector<double> ATz(c.n, 0.0);
            for (unsigned int i = 1; i <= c.n; ++i)
                for (const Entry& e : row_list(A0, i)) ATz[e.col - 1] += e.val * z(i);
            EXPECT_TRUE(ScaledOK(scaled_residual(ATz, b, normA, z.values())));
        }
    }
}

// ||K - L D L^T||_F / (n ||K||_F eps), K given densely (row-major, n x n).
double ldlt_residual(const std::vector<double>& K, unsigned int n, const CSparse& L,
                     const CVec& D) {
    std::vector<double> R(K);
    for (unsigned int j = 1; j <= n; ++j) {
        List col = col_list(L, j);
        col.push_back({j, j, 1.0});
        for (const Entry& a : col)
            for (const Entry& b : col)
                R[std::size_t(a.row - 1) * n + (b.row - 1)] -= D(j) * a.val * b.val;
    }
    double r = 0, k = 0;
    for (std::size_t t = 0; t < R.size(); ++t) {
        r += R[t] * R[t];
        k += K[t] * K[t];
    }
    return std::sqrt(r) / (n * std::sqrt(k) * kEps);
}

// Entries of L as a row-major list, for exact comparisons of two factors.
bool same_factor(const CSparse& L1, const CVec& D1, const CSparse& L2, const CVec& D2) {
    const List a = created(L1), b = created(L2);
    if (a.size() != b.size()) return false;
    for (std::size_t t = 0; t < a.size(); ++t)
        if (a[t].row != b[t].row || a[t].col != b[t].col ||
            !tessel_test::same_bits(a[t].val, b[t].val))
            return false;
    for (unsigned int k = 0; k < D1.N(); ++k)
        if (!tessel_test::same_bits(D1[k], D2[k])) return false;
    return D1.N() == D2.N();
}

// LDLt on a symmetric positive definite matrix: K s = r through Lsolve,
// Dsolve, TLsolve, and L D L^T = K where K is small enough to hold densely.
TEST_P(RandomSparseTest, LdltFactorsSymmetricMatrices) {
    const RandomCase c = GetParam();
    Rng rng{0x1D170000ull + c.n * 31 + c.per_row};
    CSparse K(c.n, c.n, 4 * c.n * (c.per_row + 1));
    random_matrix(K, c.n, c.per_row, Kind::Symmetric, rng);
    CSparse L(c.n, c.n, room(c.n));
    CVec D(c.n);
    tessel_test::Zap<CVec> zd(D);
    L.LDLt(K, D);
    // Strictly lower, row by row and left to right within a row.
    const List entries = created(L);
    for (std::size_t t = 0; t < entries.size(); ++t) {
        ASSERT_GT(entries[t].row, entries[t].col);
        if (t > 0) {
            const Entry& a = entries[t - 1];
            const Entry& b = entries[t];
            ASSERT_TRUE(a.row < b.row || (a.row == b.row && a.col < b.col));
        }
    }
    const std::vector<double> x = random_vector(c.n, rng);
    const std::vector<double> r = times(K, x);
    Vec s(r);
    s.Lsolve(L).Dsolve(D).TLsolve(L);
    EXPECT_TRUE(ScaledOK(scaled_residual(times(K, s.values()), r, frobenius(K), s.values())));
    if (c.n <= 500) {
        std::vector<double> dense(std::size_t(c.n) * c.n, 0.0);
        for (unsigned int i = 1; i <= c.n; ++i)
            for (const Entry& e : row_list(K, i))
                dense[std::size_t(i - 1) * c.n + (e.col - 1)] = e.val;
        EXPECT_TRUE(ScaledOK(ldlt_residual(dense, c.n, L, D)));
    }
}

// The quasi-definite forms on K = [[-E, A], [A^T, F]] with E, F positive
// diagonals and A of p x q: dense and sparse A give identical factors,
// LDLt_QDt on A^T gives the factor of LDLt_QD on A, and L D L^T = K.
TEST_P(RandomSparseTest, QuasiDefiniteForms) {
    const RandomCase c = GetParam();
    Rng rng{0x0D000000ull + c.n * 31 + c.per_row};
    const unsigned int p = (c.n + 1) / 2, q = c.n - p, N = p + q;
    CSparse A(p, q, p * (c.per_row + 1) + 1);
    tessel_test::Owned dense(p, q);
    CSparse At(q, p, p * (c.per_row + 1) + 1);
    for (unsigned int i = 1; i <= p; ++i)
        for (unsigned int k = 0; k <= c.per_row && q > 0; ++k) {
            const unsigned int j = 1 + rng.below(q);
            const double v = rng.value();
            A(i, j) += v;
            At(j, i) += v;
            dense(i, j) += v;
        }
    std::vector<double> diag(N);
    for (unsigned int k = 0; k < N; ++k)
        diag[k] = (k < p ? -1.0 : 1.0) * (1.0 + std::fabs(rng.value()));

    CSparse L(N, N, room(N));
    Vec D(diag);
    L.LDLt_QD(A, D);
    for (unsigned int k = 0; k < p; ++k) EXPECT_EQ(D[k], diag[k]) << "leading block unchanged";
    {
        CSparse L2(N, N, room(N));
        Vec D2(diag);
        L2.LDLt_QD(dense, D2);
        EXPECT_TRUE(same_factor(L, D, L2, D2)) << "dense and sparse LDLt_QD";
        CSparse L3(N, N, room(N));
        Vec D3(diag);
        L3.LDLt_QDt(At, D3);
        EXPECT_TRUE(same_factor(L, D, L3, D3)) << "LDLt_QDt on A^T";
        tessel_test::Owned denseT(q, p);
        for (unsigned int i = 1; i <= p; ++i)
            for (unsigned int j = 1; j <= q; ++j) denseT(j, i) = dense(i, j);
        CSparse L4(N, N, room(N));
        Vec D4(diag);
        L4.LDLt_QDt(denseT, D4);
        EXPECT_TRUE(same_factor(L, D, L4, D4)) << "dense LDLt_QDt on A^T";
    }

    // K s = r with K applied blockwise, never formed.
    auto apply_K = [&](const std::vector<double>& s) {
        std::vector<double> y(N, 0.0);
        for (unsigned int k = 0; k < N; ++k) y[k] = diag[k] * s[k];
        for (unsigned int i = 1; i <= p; ++i)
            for (const Entry& e : row_list(A, i)) {
                y[i - 1] += e.val * s[p + e.col - 1];
                y[p + e.col - 1] += e.val * s[i - 1];
            }
        return y;
    };
    double normK = 0;
    for (double d : diag) normK += d * d;
    normK = std::sqrt(normK + 2 * std::pow(frobenius(A), 2));
    const std::vector<double> x = random_vector(N, rng);
    const std::vector<double> r = apply_K(x);
    Vec s(r);
    s.Lsolve(L).Dsolve(D).TLsolve(L);
    EXPECT_TRUE(ScaledOK(scaled_residual(apply_K(s.values()), r, normK, s.values())));
    if (N <= 500) {
        std::vector<double> K(std::size_t(N) * N, 0.0);
        for (unsigned int k = 0; k < N; ++k) K[std::size_t(k) * N + k] = diag[k];
        for (unsigned int i = 1; i <= p; ++i)
            for (const Entry& e : row_list(A, i)) {
                K[std::size_t(i - 1) * N + (p + e.col - 1)] = e.val;
                K[std::size_t(p + e.col - 1) * N + (i - 1)] = e.val;
            }
        EXPECT_TRUE(ScaledOK(ldlt_residual(K, N, L, D)));
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RandomSparseTest, testing::ValuesIn(kRandomCases),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                             return info.param.name();
                         });

// ---- QD_order and LDLt_QD in an order -----------------------------------------------

// A p x q block with about per_row entries per row, values on [-1, 1).
void random_block(CSparse& A, unsigned int per_row, Rng& rng) {
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (unsigned int k = 0; k < per_row; ++k) A(i, 1 + rng.below(A.N())) += rng.value();
}

// Strictly lower entries of the factor in K's own order, for any values.
unsigned int natural_count(CSparse& A) {
    const unsigned int N = A.M() + A.N();
    CSparse L(N, N, N * (N - 1) / 2 + 1);
    std::vector<double> d(N);
    for (unsigned int k = 0; k < N; ++k) d[k] = k < A.M() ? -1.0 : 1.0;
    Vec D(d);
    L.LDLt_QD(A, D);
    return L.NZ();
}

struct OrderCase {
    const char* name;
    unsigned int p, q, per_row;
};

constexpr OrderCase kOrderCases[] = {
    {"tiny", 3, 2, 1},    {"square", 40, 40, 2}, {"wide", 30, 90, 4},
    {"tall", 120, 40, 2}, {"denser", 60, 60, 8}, {"larger", 400, 300, 3},
};

// The order is a permutation that keeps the blocks apart (one whole block
// before the other), its count is exact for generic values and never above
// K's own order's, and the factor in that order solves K s = r; with the
// identity the ordered form is LDLt_QD itself, bit for bit.
TEST(QdOrderTest, PermutationCountAndSolve) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        Rng rng{0x0DDE5ull + c.p * 131 + c.q};
        const unsigned int N = c.p + c.q;
        CSparse A(c.p, c.q, c.p * c.per_row + 1);
        random_block(A, c.per_row, rng);
        pivot P(N, N);
        const unsigned int count = A.QD_order(P);

        std::vector<unsigned int> seen(N + 1, 0);
        for (unsigned int k = 0; k < N; ++k) {
            ASSERT_GE(P.rowperm[k], 1u);
            ASSERT_LE(P.rowperm[k], N);
            ++seen[P.rowperm[k]];
            EXPECT_EQ(P.colperm[k], P.rowperm[k]);
        }
        for (unsigned int o = 1; o <= N; ++o) EXPECT_EQ(seen[o], 1u) << o;
        const bool rows_first = P.rowperm[0] <= c.p;
        for (unsigned int k = 0; k < N; ++k)
            EXPECT_EQ(P.rowperm[k] <= c.p, k < (rows_first ? c.p : c.q) ? rows_first : !rows_first)
                << "blocks mixed at position " << k + 1;
        EXPECT_LE(count, natural_count(A));

        std::vector<double> diag(N);
        for (unsigned int k = 0; k < N; ++k)
            diag[k] = (k < c.p ? -1.0 : 1.0) * (1.0 + std::fabs(rng.value()));
        CSparse L(N, N, count);  // the exact pool: one entry more would exit
        Vec D(diag);
        L.LDLt_QD(A, D, P);
        EXPECT_EQ(L.NZ(), count);

        std::vector<double> x = random_vector(N, rng), r(N, 0.0);
        for (unsigned int k = 0; k < N; ++k) r[k] = diag[k] * x[k];
        for (unsigned int i = 1; i <= c.p; ++i)
            for (const Entry& e : row_list(A, i)) {
                r[i - 1] += e.val * x[c.p + e.col - 1];
                r[c.p + e.col - 1] += e.val * x[i - 1];
            }
        Vec s(r);
        s.Map(P.rowperm, nullptr).Lsolve(L).Dsolve(D).TLsolve(L).Pam(P.rowperm, nullptr);
        double err = 0, norm = 0;
        for (unsigned int k = 0; k < N; ++k) {
            err += (s[k] - x[k]) * (s[k] - x[k]);
            norm += x[k] * x[k];
        }
        // Well conditioned by construction: |diag| >= 1 against entries below 1.
        EXPECT_LE(std::sqrt(err / norm), 1e3 * N * kEps);

        pivot I(N, N);
        CSparse L1(N, N, N * (N - 1) / 2 + 1), L2(N, N, N * (N - 1) / 2 + 1);
        Vec D1(diag), D2(diag);
        L1.LDLt_QD(A, D1, I);
        L2.LDLt_QD(A, D2);
        EXPECT_TRUE(same_factor(L1, D1, L2, D2));
    }
}

// Where K's own order makes no fill it is kept: a block with one entry per
// column (each x node meets one row node) factors with no fill whatever the
// order, so the identity stays.
TEST(QdOrderTest, KeepsAnOrderThatIsAlreadyBest) {
    CSparse A(4, 3, 3);
    A(1, 1) = 1;
    A(2, 2) = 2;
    A(4, 3) = 3;
    pivot P(7, 7);
    EXPECT_EQ(A.QD_order(P), 3u);
    EXPECT_EQ(perm(P.rowperm, 7), (std::vector<unsigned int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(QdOrderDeathTest, ShapesAndPermutationsThatDoNotFitExit) {
    CSparse A(2, 1, 2);
    A(1, 1) = 1;
    A(2, 1) = 1;
    EXPECT_EXIT(
        {
            pivot P(2, 2);
            A.QD_order(P);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            pivot P(3, 3);
            P.rowperm[0] = 2;  // 2, 2, 3: not a permutation
            CSparse L(3, 3, 3);
            Vec D({-1, -1, 1});
            L.LDLt_QD(A, D, P);
        },
        testing::ExitedWithCode(1), "^$");
}

// ---- The same factors as the first implementation -------------------------------------
//
// The factorizations find their targets through work vectors and position
// maps instead of walking a list per update; tests/sparse_reference.h keeps
// the list-walking originals. On random patterns, with duplicate entries
// made by stash and entries taken out with unlink, both must leave the
// same pool byte for byte (slots, links, labels, values), the same heads,
// permutations and result, and so the same solutions.

// The whole state of a CSparse, heads as slot numbers.
struct PoolImage {
    std::vector<unsigned char> bytes;
    std::vector<std::ptrdiff_t> rows, cols;
    unsigned int used;
    bool operator==(const PoolImage& o) const {
        return bytes == o.bytes && rows == o.rows && cols == o.cols && used == o.used;
    }
};

PoolImage image(const CSparse& A) {
    PoolImage out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(A.elements);
    out.bytes.assign(p, p + sizeof(element) * std::size_t(A.slots));
    for (unsigned int i = 0; i < A.m; ++i) out.rows.push_back(A.rowhead[i] - A.elements);
    for (unsigned int j = 0; j < A.n; ++j) out.cols.push_back(A.colhead[j] - A.elements);
    out.used = A.used;
    return out;
}

struct PatternCase {
    const char* name;
    unsigned int m, n, per_row;
    bool duplicates, unlinked, zeros;
};

// Square and tall shapes; sparse and denser rows; with and without the two
// oddities of the storage (duplicates met first by every walk, slots whose
// entry left both lists) and exact zeros among the values.
constexpr PatternCase kPatternCases[] = {
    {"order1", 1, 1, 1, false, false, false},
    {"order2", 2, 2, 2, false, false, false},
    {"small", 6, 6, 2, false, false, false},
    {"small_duplicates", 6, 6, 3, true, false, false},
    {"medium", 40, 40, 3, false, false, false},
    {"medium_duplicates_unlinked", 40, 40, 4, true, true, false},
    {"medium_zeros", 40, 40, 4, false, false, true},
    {"everything", 80, 80, 5, true, true, true},
    {"large", 300, 300, 3, false, false, false},
    {"large_duplicates_unlinked", 300, 300, 4, true, true, true},
    {"tall", 50, 30, 3, true, true, false},
};

// The pattern of a case: the diagonal (kept out now and then when zeros are
// asked for), per_row entries anywhere in each row through operator(),
// duplicates through stash, and some entries unlinked again.
void random_pattern(CSparse& A, const PatternCase& c, Rng& rng) {
    auto value = [&] { return c.zeros && rng.below(6) == 0 ? 0.0 : rng.value(); };
    for (unsigned int i = 1; i <= std::min(c.m, c.n); ++i)
        if (!c.zeros || rng.below(8) != 0) A(i, i) = 2.0 + value();
    for (unsigned int i = 1; i <= c.m; ++i)
        for (unsigned int k = 0; k < c.per_row; ++k) A(i, 1 + rng.below(c.n)) += value();
    if (c.duplicates)
        for (unsigned int k = 0; k < c.m; ++k) {
            const unsigned int i = 1 + rng.below(c.m);
            if (A.rowcount(i) == 0) continue;
            // Again at a stored position, so that both entries take part.
            const unsigned int j = row_list(A, i)[rng.below(A.rowcount(i))].col;
            A.stash(i, j) = value();
        }
    if (c.unlinked)
        for (unsigned int k = 0; k < c.m / 3; ++k) {
            const unsigned int i = 1 + rng.below(c.m);
            if (A.rowcount(i) == 0) continue;
            A.unlink(i, row_list(A, i)[rng.below(A.rowcount(i))].col);
        }
}

// Room for any fill: the dense matrix and the pattern's own entries.
unsigned int pattern_room(const PatternCase& c) { return c.m * c.n + c.m * (c.per_row + 3); }

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class SameFactorsTest : public testing::TestWithParam<PatternCase> {};

std::vector<double> same_solution_input(unsigned int n) {
    std::vector<double> b(n);
    for (unsigned int k = 0; k < n; ++k) b[k] = 1.0 + 0.25 * k;
    return b;
}

TEST_P(SameFactorsTest, LuMatchesTheListWalkingLu) {
    const PatternCase c = GetParam();
    Rng rng{0xB17B17ull + c.m * 7919 + c.n * 31 + c.per_row};
    CSparse A(c.m, c.n, pattern_room(c));
    random_pattern(A, c, rng);
    // The factorizations fold duplicates into their sums before they start;
    // the reference, which walks the lists as they are, gets them folded.
    A.sum_duplicates();
    const std::vector<double> rhs = same_solution_input(c.m);

    if (c.m == c.n) {
        SCOPED_TRACE("Gauss_LU ()");
        CSparse F(A), R(A);
        EXPECT_EQ(F.Gauss_LU(), tessel_reference::gauss_lu(R));
        EXPECT_TRUE(image(F) == image(R));
    }
    if (c.m == c.n) {
        SCOPED_TRACE("Gauss_LU (P)");
        CSparse F(A), R(A);
        pivot PF(c.m, c.n), PR(c.m, c.n);
        const unsigned int rf = F.Gauss_LU(PF), rr = tessel_reference::gauss_lu(R, PR);
        EXPECT_EQ(rf, rr);
        EXPECT_TRUE(image(F) == image(R));
        EXPECT_EQ(perm(PF.rowperm, c.m), perm(PR.rowperm, c.m));
        EXPECT_EQ(perm(PF.colperm, c.n), perm(PR.colperm, c.n));
        if (rf == c.m) {
            Vec xf(rhs), xr(rhs);
            xf.Map(PF.rowperm, nullptr).Lsolve(F).Usolve(F).Pam(PF.colperm, nullptr);
            xr.Map(PR.rowperm, nullptr).Lsolve(R).Usolve(R).Pam(PR.colperm, nullptr);
            EXPECT_TRUE(tessel_test::Holds(xf.values(), xr.values(), 0, tessel_test::Within::Bits));
        }
    }
    {
        SCOPED_TRACE("Crout_LU");
        CSparse F(A), R(A);
        pivot PF(c.m, c.n), PR(c.m, c.n);
        const unsigned int rf = F.Crout_LU(PF), rr = tessel_reference::crout_lu(R, PR);
        EXPECT_EQ(rf, rr);
        EXPECT_TRUE(image(F) == image(R));
        EXPECT_EQ(perm(PF.rowperm, c.m), perm(PR.rowperm, c.m));
        if (rf == c.n && c.m == c.n) {
            Vec xf(rhs), xr(rhs);
            xf.Map(PF.rowperm, nullptr).Lsolve(F).Usolve(F);
            xr.Map(PR.rowperm, nullptr).Lsolve(R).Usolve(R);
            EXPECT_TRUE(tessel_test::Holds(xf.values(), xr.values(), 0, tessel_test::Within::Bits));
        }
    }
}

// The five L D L^T forms on the same patterns: LDLt reads the case's matrix
// as the lower triangle of a symmetric one (made heavier on the diagonal so
// that most pivots are nonzero, with some exactly 0 when zeros are asked
// for); the quasi-definite forms take it as the block A, sparse and dense.
TEST_P(SameFactorsTest, LdltMatchesTheDenseScanLdlt) {
    const PatternCase c = GetParam();
    Rng rng{0x1D1D1Dull + c.m * 7919 + c.n * 31 + c.per_row};
    CSparse A(c.m, c.n, pattern_room(c));
    random_pattern(A, c, rng);
    auto factor_room = [](unsigned int N) { return N * (N - 1) / 2 + 1; };
    auto compare = [&](CSparse& LF, const CVec& DF, CSparse& LR, const CVec& DR) {
        EXPECT_TRUE(image(LF) == image(LR));
        std::vector<double> df(DF.data, DF.data + DF.N()), dr(DR.data, DR.data + DR.N());
        EXPECT_TRUE(tessel_test::Holds(df, dr, 0, tessel_test::Within::Bits));
        std::vector<double> r = same_solution_input(DF.N());
        Vec sf(r), sr(r);
        sf.Lsolve(LF).Dsolve(DF).TLsolve(LF);
        sr.Lsolve(LR).Dsolve(DR).TLsolve(LR);
        EXPECT_TRUE(tessel_test::Holds(sf.values(), sr.values(), 0, tessel_test::Within::Bits));
    };
    if (c.m == c.n) {
        SCOPED_TRACE("LDLt");
        const unsigned int N = c.m;
        CSparse LF(N, N, factor_room(N)), LR(N, N, factor_room(N));
        Vec DF(Vec::Zeros{}, N), DR(Vec::Zeros{}, N);
        LF.LDLt(A, DF);
        tessel_reference::ldlt(LR, A, DR);
        compare(LF, DF, LR, DR);
    }
    const unsigned int p = c.m, q = c.n, N = p + q;
    std::vector<double> diag(N);
    for (unsigned int k = 0; k < N; ++k)
        diag[k] = (c.zeros && rng.below(10) == 0) ? 0.0
                                                  : (k < p ? -1.0 : 1.0) * (1.0 + rng.value());
    tessel_test::Owned dense(p, q), denseT(q, p);
    CSparse At(q, p, A.NZ() + 1);
    // The dense forms see the value each sparse scatter keeps: the last in
    // list order, the oldest of a duplicated position.
    for (unsigned int j = 1; j <= q; ++j)
        for (const Entry& e : col_list(A, j)) dense(e.row, j) = e.val;
    for (unsigned int i = 1; i <= p; ++i)
        for (const Entry& e : row_list(A, i)) {
            At.stash(e.col, i) = e.val;
            denseT(e.col, i) = e.val;
        }
    struct Form {
        const char* name;
        void (*mine)(CSparse&, CSparse&, CMatrix&, CSparse&, CMatrix&, CVec&);
        void (*reference)(CSparse&, CSparse&, CMatrix&, CSparse&, CMatrix&, CVec&);
    };
    const Form forms[] = {
        {"LDLt_QD sparse",
         [](CSparse& L, CSparse& a, CMatrix&, CSparse&, CMatrix&, CVec& d) { L.LDLt_QD(a, d); },
         [](CSparse& L, CSparse& a, CMatrix&, CSparse&, CMatrix&, CVec& d) {
             tessel_reference::ldlt_qd(L, a, d);
         }},
        {"LDLt_QD dense",
         [](CSparse& L, CSparse&, CMatrix& a, CSparse&, CMatrix&, CVec& d) { L.LDLt_QD(a, d); },
         [](CSparse& L, CSparse&, CMatrix& a, CSparse&, CMatrix&, CVec& d) {
             tessel_reference::ldlt_qd(L, a, d);
         }},
        {"LDLt_QDt sparse",
         [](CSparse& L, CSparse&, CMatrix&, CSparse& at, CMatrix&, CVec& d) { L.LDLt_QDt(at, d); },
         [](CSparse& L, CSparse&, CMatrix&, CSparse& at, CMatrix&, CVec& d) {
             tessel_reference::ldlt_qdt(L, at, d);
         }},
        {"LDLt_QDt dense",
         [](CSparse& L, CSparse&, CMatrix&, CSparse&, CMatrix& at, CVec& d) { L.LDLt_QDt(at, d); },
         [](CSparse& L, CSparse&, CMatrix&, CSparse&, CMatrix& at, CVec& d) {
             tessel_reference::ldlt_qdt(L, at, d);
         }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        CSparse LF(N, N, factor_room(N)), LR(N, N, factor_room(N));
        Vec DF(diag), DR(diag);
        f.mine(LF, A, dense, At, denseT, DF);
        f.reference(LR, A, dense, At, denseT, DR);
        compare(LF, DF, LR, DR);
    }
}

// Gauss_LU (P) runs the elimination in work arrays when every entry is in
// both its lists and every count is its list's length, and on the lists
// otherwise (Crout_LU likewise follows its column's pattern or scans); each
// twist below leads them down another road (other labels, heads away from
// their slots, an entry in one list only, a count that is off, stops at a
// zero column or an empty line) and both must still leave what the
// list-walking factorizations leave.
TEST_P(SameFactorsTest, PivotingLuMatchesOnEveryRoad) {
    const PatternCase c = GetParam();
    if (c.m != c.n) return;
    const unsigned int n = c.n;
    struct Twist {
        const char* name;
        void (*apply)(CSparse& A, pivot& P);
    };
    const Twist twists[] = {
        {"labels reversed",
         [](CSparse& A, pivot& P) {
             for (unsigned int k = 0; k < A.m; ++k) {
                 P.rowperm[k] = A.m - k;
                 P.colperm[k] = 1 + (k + 1) % A.n;
             }
         }},
        {"heads moved",
         [](CSparse& A, pivot&) {
             A.swaprows(1, A.m);
             A.swapcols(1, (A.n + 1) / 2);
         }},
        {"an entry in its column only",
         [](CSparse& A, pivot&) {
             for (unsigned int i = 1; i <= A.m; ++i)
                 if (A.rowcount(i) != 0) {
                     // The entry takes the row's label as its row: a
                     // position, so that the renumbering accepts it.
                     A.rowhead[i - 1]->row = i;
                     A.row_unlink(i, row_list(A, i).front().col);
                     return;
                 }
         }},
        {"a count off by one", [](CSparse& A, pivot&) { ++A.rowcount(A.m); }},
        {"a column of zeros",
         [](CSparse& A, pivot&) {
             const unsigned int j = (A.n + 2) / 3;
             for (unsigned int s = A.colhead[j - 1]->colnext; s != 0; s = A.elements[s].colnext)
                 A.elements[s].val = 0.0;
         }},
        {"an empty row and column",
         [](CSparse& A, pivot&) {
             const unsigned int k = (A.n + 1) / 2;
             while (A.rowcount(k) != 0) A.unlink(k, row_list(A, k).front().col);
             while (A.colcount(k) != 0) A.unlink(col_list(A, k).front().row, k);
         }},
    };
    for (const Twist& t : twists) {
        SCOPED_TRACE(t.name);
        Rng rng{0xB17B17ull + c.m * 7919 + c.n * 31 + c.per_row};
        CSparse A(c.m, c.n, pattern_room(c));
        random_pattern(A, c, rng);
        A.sum_duplicates();
        CSparse F(A), R(A);
        pivot PF(n, n), PR(n, n);
        t.apply(F, PF);
        t.apply(R, PR);
        EXPECT_EQ(F.Gauss_LU(PF), tessel_reference::gauss_lu(R, PR));
        EXPECT_TRUE(image(F) == image(R));
        EXPECT_EQ(perm(PF.rowperm, n), perm(PR.rowperm, n));
        EXPECT_EQ(perm(PF.colperm, n), perm(PR.colperm, n));
        // Crout_LU follows its column's pattern only where the lists agree.
        CSparse CF(A), CR(A);
        pivot QF(n, n), QR(n, n);
        t.apply(CF, QF);
        t.apply(CR, QR);
        EXPECT_EQ(CF.Crout_LU(QF), tessel_reference::crout_lu(CR, QR));
        EXPECT_TRUE(image(CF) == image(CR));
        EXPECT_EQ(perm(QF.rowperm, n), perm(QR.rowperm, n));
    }
}

// The solves read the next lines' lists side by side before the arithmetic;
// tests/sparse_reference.h keeps the walk of one list after another. On the
// pattern as entered (duplicates included, never folded, lists newest
// first) under twists that reach every way an entry can sit (only in its
// column list with a label or 0 for its row, only in its row list, a
// diagonal only in its column list or given twice, other labels on the
// heads), and on the factors of Gauss_LU () and Gauss_LU (P), each of the
// four solves must leave the reference's bits, and the matrix as it was.
// Every fifth element of the right-hand side is 0, so the skips are met.
TEST_P(SameFactorsTest, SolvesMatchTheListWalkingSolves) {
    const PatternCase c = GetParam();
    if (c.m != c.n) return;
    const unsigned int n = c.n;
    struct Solve {
        const char* name;
        bool upper;
        CVec& (CVec::*mine)(CSparse&);
        void (*reference)(CVec&, CSparse&);
    };
    const Solve solves[] = {
        {"Lsolve", false, &CVec::Lsolve, tessel_reference::lsolve},
        {"TLsolve", false, &CVec::TLsolve, tessel_reference::tlsolve},
        {"Usolve", true, &CVec::Usolve, tessel_reference::usolve},
        {"TUsolve", true, &CVec::TUsolve, tessel_reference::tusolve},
    };
    std::vector<double> rhs = same_solution_input(n);
    for (unsigned int k = 0; k < n; k += 5) rhs[k] = 0.0;
    auto check = [&](CSparse& A) {
        bool diagonal = true;
        for (unsigned int k = 1; k <= n; ++k)
            if (tessel_reference::upper_diagonal(A, k) == 0.0) diagonal = false;
        const PoolImage before = image(A);
        for (const Solve& s : solves) {
            // A zero diagonal ends the upper solves (a death test covers it).
            if (s.upper && !diagonal) continue;
            SCOPED_TRACE(s.name);
            Vec mine(rhs), reference(rhs);
            (mine.*s.mine)(A);
            s.reference(reference, A);
            EXPECT_TRUE(tessel_test::Holds(mine.values(), reference.values(), 0,
                                           tessel_test::Within::Bits));
            EXPECT_TRUE(image(A) == before);
        }
    };
    struct Twist {
        const char* name;
        void (*apply)(CSparse& A);
    };
    const Twist twists[] = {
        {"as entered", [](CSparse&) {}},
        {"entries in one list only",
         [](CSparse& A) {
             // Unlabelled heads: the entry left in its column reads row 0,
             // the one left in its row reads column 0. Columns first, so
             // that the rows' picks still name a column.
             for (unsigned int j = 2; j <= A.n; j += 4)
                 if (A.colcount(j) != 0) A.col_unlink(col_list(A, j).back().row, j);
             for (unsigned int i = 1; i <= A.m; i += 3)
                 for (const Entry& e : row_list(A, i))
                     if (e.col != 0) {
                         A.row_unlink(i, e.col);
                         break;
                     }
         }},
        {"labels, and entries in one list only",
         [](CSparse& A) {
             for (unsigned int k = 1; k <= A.m; ++k) {
                 A.rowhead[k - 1]->row = A.m + 1 - k;
                 A.colhead[k - 1]->col = 1 + k % A.n;
             }
             for (unsigned int i = 1; i <= A.m; i += 2)
                 if (A.rowcount(i) != 0) A.row_unlink(i, row_list(A, i).back().col);
         }},
        {"diagonals in the column list only, or twice",
         [](CSparse& A) {
             for (unsigned int k = 1; k <= A.m; ++k) {
                 A.rowhead[k - 1]->row = k;
                 if (k % 3 == 0) A.row_unlink(k, k);
                 if (k % 3 == 1) A.stash(k, k) = 0.5;
             }
         }},
    };
    for (const Twist& t : twists) {
        SCOPED_TRACE(t.name);
        Rng rng{0x501E5ull + c.m * 7919 + c.per_row};
        CSparse A(c.m, c.n, pattern_room(c));
        random_pattern(A, c, rng);
        // Most diagonals nonzero, so that the upper solves run to the end.
        for (unsigned int k = 1; k <= n; ++k)
            if (A.getval(k, k) == 0.0) A(k, k) = 1.5;
        t.apply(A);
        check(A);
    }
    Rng rng{0x501E5ull + c.m * 7919 + c.per_row};
    CSparse A(c.m, c.n, pattern_room(c));
    random_pattern(A, c, rng);
    {
        SCOPED_TRACE("Gauss_LU ()");
        CSparse F(A);
        F.Gauss_LU();
        check(F);
    }
    {
        SCOPED_TRACE("Gauss_LU (P)");
        CSparse F(A);
        pivot P(n, n);
        F.Gauss_LU(P);
        check(F);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, SameFactorsTest, testing::ValuesIn(kPatternCases),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
