// CSparse storage: slot layout, creation and list order, lookups, the three
// unlinks, exchanges with their labels, reset, the row and column walks,
// the full-pool and range exits, deep copies and moves, and the empty
// matrix left by a constructor that cannot allocate.
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "sparse_support.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::col_list;
using tessel_test::Entry;
using tessel_test::List;
using tessel_test::row_list;
using tessel_test::run_capped;

// Every getval of A, row-major, for before/after comparisons.
std::vector<double> all_values(const CSparse& A) {
    std::vector<double> out;
    for (unsigned int i = 1; i <= A.M(); ++i)
        for (unsigned int j = 1; j <= A.N(); ++j) out.push_back(A.getval(i, j));
    return out;
}

// The fixture of most tests: 3 x 3 with room for 8, entered row by row.
//   [ 1  0  2 ]
//   [ 0 -4  3 ]
//   [ 5  0  6 ]
void fill_fixture(CSparse& A) {
    A(1, 1) = 1;
    A(1, 3) = 2;
    A(2, 2) = -4;
    A(2, 3) = 3;
    A(3, 1) = 5;
    A(3, 3) = 6;
}

class CSparseTest : public testing::Test {
protected:
    CSparse A{3, 3, 8};
    void SetUp() override { fill_fixture(A); }
};

// ---- Construction and layout -------------------------------------------------

// A fresh matrix: heads in the first m + n slots, every slot zero, nothing
// stored, and a lookup creates nothing.
TEST(CSparseLayoutTest, FreshMatrix) {
    CSparse B(2, 3, 4);
    EXPECT_EQ(B.M(), 2u);
    EXPECT_EQ(B.N(), 3u);
    EXPECT_EQ(B.slots, 9u);
    EXPECT_EQ(B.used, 5u);
    EXPECT_EQ(B.NZ(), 0u);
    EXPECT_EQ(B.inspect(), 4u);
    for (unsigned int i = 1; i <= 2; ++i) {
        EXPECT_EQ(B.rowhead[i - 1], B.elements + (i - 1));
        EXPECT_EQ(B.rowcount(i), 0u);
        EXPECT_EQ(B.rowhead[i - 1]->row, 0u) << "label";
    }
    for (unsigned int j = 1; j <= 3; ++j) {
        EXPECT_EQ(B.colhead[j - 1], B.elements + 2 + (j - 1));
        EXPECT_EQ(B.colcount(j), 0u);
    }
    for (unsigned int s = 0; s < B.slots; ++s) {
        const element& e = B.elements[s];
        EXPECT_TRUE(e.row == 0 && e.col == 0 && e.val == 0 && e.rownext == 0 && e.colnext == 0)
            << "slot " << s;
    }
    EXPECT_EQ(B.getval(2, 3), 0.0);
    EXPECT_EQ(B.NZ(), 0u);

    const CSparse E;
    EXPECT_EQ(E.elements, nullptr);
    EXPECT_EQ(E.rowhead, nullptr);
    EXPECT_EQ(E.colhead, nullptr);
    EXPECT_EQ(E.M() + E.N() + E.slots + E.used, 0u);
}

// operator() creates an absent entry with value 0 in slot used, at the
// front of both lists; a second call finds it.
TEST(CSparseLayoutTest, OperatorCreatesOnceAtTheFront) {
    CSparse B(2, 3, 4);
    double& v = B(1, 2);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(B.NZ(), 1u);
    EXPECT_EQ(B.rowcount(1), 1u);
    EXPECT_EQ(B.colcount(2), 1u);
    EXPECT_EQ(&B.nonz(0), B.elements + 5);
    EXPECT_EQ(B.rowhead[0]->rownext, 5u);
    EXPECT_EQ(B.colhead[1]->colnext, 5u);
    v = 4.5;
    EXPECT_EQ(&B(1, 2), &v);
    EXPECT_EQ(B.NZ(), 1u);

    B(1, 1) = 1;
    B(1, 3) = 3;
    EXPECT_EQ(row_list(B, 1), (List{{1, 3, 3}, {1, 1, 1}, {1, 2, 4.5}}));
    EXPECT_EQ(B.nonz(0).col, 2u);
    EXPECT_EQ(B.nonz(1).col, 1u);
    EXPECT_EQ(B.nonz(2).col, 3u);
}

// The fixture's counts, creation order and list order (newest first).
TEST_F(CSparseTest, CountsAndListOrder) {
    EXPECT_EQ(A.NZ(), 6u);
    EXPECT_EQ(A.inspect(), 8u);
    const unsigned int rows[] = {2, 2, 2}, cols[] = {2, 1, 3};
    for (unsigned int k = 1; k <= 3; ++k) {
        EXPECT_EQ(A.rowcount(k), rows[k - 1]);
        EXPECT_EQ(A.colcount(k), cols[k - 1]);
    }
    EXPECT_EQ(row_list(A, 1), (List{{1, 3, 2}, {1, 1, 1}}));
    EXPECT_EQ(row_list(A, 3), (List{{3, 3, 6}, {3, 1, 5}}));
    EXPECT_EQ(col_list(A, 3), (List{{3, 3, 6}, {2, 3, 3}, {1, 3, 2}}));
    const Entry created[] = {{1, 1, 1}, {1, 3, 2}, {2, 2, -4}, {2, 3, 3}, {3, 1, 5}, {3, 3, 6}};
    for (unsigned int k = 0; k < 6; ++k) {
        const element& e = A.nonz(k);
        EXPECT_EQ((Entry{e.row, e.col, e.val}), created[k]) << "entry " << k;
    }
    EXPECT_EQ(all_values(A), (std::vector<double>{1, 0, 2, 0, -4, 3, 5, 0, 6}));
}

// stash never looks: two stashes at one position make two entries, and the
// later one is what list walks (getval, operator()) meet first.
TEST_F(CSparseTest, StashMakesDuplicates) {
    A.stash(2, 2) = 5;
    A.stash(2, 2) = 7;
    EXPECT_EQ(A.NZ(), 8u);
    EXPECT_EQ(A.getval(2, 2), 7.0);
    EXPECT_EQ(A.rowcount(2), 4u);
    EXPECT_EQ(A.colcount(2), 3u);
    EXPECT_EQ(&A(2, 2), &A.nonz(7).val);
    EXPECT_EQ(col_list(A, 2), (List{{2, 2, 7}, {2, 2, 5}, {2, 2, -4}}));
}

// sum_duplicates folds every entry of a row list into the first one of its
// column: the survivor holds the sum, the others leave both lists (their
// slots stay handed out, values 0), the counts drop, and a second call
// changes nothing.
TEST_F(CSparseTest, SumDuplicatesFoldsIntoTheFirstEntry) {
    A.stash(2, 2) = 5;
    A.stash(3, 1) = 0.5;
    A.sum_duplicates();
    EXPECT_EQ(A.NZ(), 8u);
    EXPECT_EQ(all_values(A), (std::vector<double>{1, 0, 2, 0, 1, 3, 5.5, 0, 6}));
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, 1}, {2, 3, 3}}));
    EXPECT_EQ(col_list(A, 2), (List{{2, 2, 1}}));
    EXPECT_EQ(col_list(A, 1), (List{{3, 1, 5.5}, {1, 1, 1}}));
    EXPECT_EQ(A.rowcount(3), 2u);
    EXPECT_EQ(A.colcount(1), 2u);
    EXPECT_EQ(A.nonz(2).val, 0.0);
    EXPECT_EQ(A.nonz(4).val, 0.0);
    EXPECT_EQ(&A(2, 2), &A.nonz(6).val);
    A.sum_duplicates();
    EXPECT_EQ(all_values(A), (std::vector<double>{1, 0, 2, 0, 1, 3, 5.5, 0, 6}));
    EXPECT_EQ(A.rowcount(2), 2u);
}

// One meaning of duplicate entries everywhere: A = [[4, 1], [1, 3]] with its
// (1, 1) given as two stashes, 1 and 3. Every factorization and solver must
// solve A s = r for the sum, as the products and Krylov solvers read it.
TEST(CSparseDuplicatesTest, EveryFactorizationReadsTheSum) {
    auto assemble = [](CSparse& A) {
        A.stash(1, 1) = 1;
        A.stash(1, 1) = 3;
        A(1, 2) = 1;
        A(2, 1) = 1;
        A(2, 2) = 3;
    };
    // A s = r for s = (1, 2): r = (6, 7).
    const double r[2] = {6, 7};
    auto solved = [](const CVec& s) {
        return std::fabs(s[0] - 1.0) < 1e-12 && std::fabs(s[1] - 2.0) < 1e-12;
    };
    {
        SCOPED_TRACE("Gauss_LU");
        CSparse A(2, 2, 8);
        assemble(A);
        EXPECT_EQ(A.Gauss_LU(), 2u);
        CVec s(2);
        s[0] = r[0];
        s[1] = r[1];
        s.Lsolve(A);
        s.Usolve(A);
        EXPECT_TRUE(solved(s)) << s[0] << " " << s[1];
        s.zap();
    }
    for (int crout = 0; crout < 2; ++crout) {
        SCOPED_TRACE(crout ? "Crout_LU" : "Gauss_LU with pivoting");
        CSparse A(2, 2, 8);
        assemble(A);
        pivot P(2, 2);
        EXPECT_EQ(crout ? A.Crout_LU(P) : A.Gauss_LU(P), 2u);
        CVec s(2);
        // (L U)(i, j) = A(rowperm(i), colperm(j)): permute r in, s out.
        s[0] = r[P.rowperm[0] - 1];
        s[1] = r[P.rowperm[1] - 1];
        s.Lsolve(A);
        s.Usolve(A);
        CVec t(2);
        t[P.colperm[0] - 1] = s[0];
        t[P.colperm[1] - 1] = s[1];
        EXPECT_TRUE(solved(t)) << t[0] << " " << t[1];
        s.zap();
        t.zap();
    }
    {
        SCOPED_TRACE("LDLt");
        CSparse A(2, 2, 8);
        assemble(A);
        CSparse L(2, 2, 4);
        CVec D(2), s(2);
        L.LDLt(A, D);
        s[0] = r[0];
        s[1] = r[1];
        s.Lsolve(L);
        s.Dsolve(D);
        s.TLsolve(L);
        EXPECT_TRUE(solved(s)) << s[0] << " " << s[1];
        D.zap();
        s.zap();
    }
    {
        SCOPED_TRACE("LDLt_QD and LDLt_QDt");
        // K = [[-1, B], [B^T, 2]] with B = [[1]] given as two stashes, 0.25
        // and 0.75: K s = (0, 3) for s = (1, 1); transposed, K = [[2, B^T],
        // [B, -1]] and K s = (3, 0).
        for (int transposed = 0; transposed < 2; ++transposed) {
            CSparse B(1, 1, 4);
            B.stash(1, 1) = 0.25;
            B.stash(1, 1) = 0.75;
            CSparse L(2, 2, 4);
            CVec D(2), s(2);
            D[0] = transposed ? 2.0 : -1.0;
            D[1] = transposed ? -1.0 : 2.0;
            if (transposed)
                L.LDLt_QDt(B, D);
            else
                L.LDLt_QD(B, D);
            s[0] = transposed ? 3.0 : 0.0;
            s[1] = transposed ? 0.0 : 3.0;
            s.Lsolve(L);
            s.Dsolve(D);
            s.TLsolve(L);
            EXPECT_NEAR(s[0], 1.0, 1e-12) << transposed;
            EXPECT_NEAR(s[1], 1.0, 1e-12) << transposed;
            D.zap();
            s.zap();
        }
    }
    {
        SCOPED_TRACE("Pos_Def_Con_Grad");
        CSparse A(2, 2, 8);
        assemble(A);
        CVec s(2);
        s[0] = r[0];
        s[1] = r[1];
        testing::internal::CaptureStdout();
        Pos_Def_Con_Grad(A, s);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(solved(s)) << s[0] << " " << s[1];
        s.zap();
    }
}

// ---- Unlinks -------------------------------------------------------------------

// Each unlink on the fixture's (1, 3), with the line it leaves labelled
// `label`: what stays in which list, the fields the entry is left with, the
// counts, and what getval then finds (only a label that names the old
// position still finds it). NZ never changes.
struct UnlinkCase {
    const char* name;
    int op;              // 0 unlink, 1 row_unlink, 2 col_unlink
    unsigned int label;  // of the line the entry leaves
    bool in_row, in_col;
    unsigned int row, col;  // fields of the entry afterwards
    double getval;
};

constexpr UnlinkCase kUnlinkCases[] = {
    {"unlink", 0, 1, false, false, 0, 0, 0.0},
    {"row_unlink_label_1", 1, 1, false, true, 1, 3, 2.0},
    {"row_unlink_label_7", 1, 7, false, true, 7, 3, 0.0},
    {"col_unlink_label_3", 2, 3, true, false, 1, 3, 2.0},
    {"col_unlink_label_9", 2, 9, true, false, 1, 9, 0.0},
};

TEST_F(CSparseTest, UnlinkVariants) {
    for (const UnlinkCase& c : kUnlinkCases) {
        SCOPED_TRACE(c.name);
        CSparse B(3, 3, 8);
        fill_fixture(B);
        B.rowhead[0]->row = c.label;
        B.colhead[2]->col = c.label;
        element& e = B.nonz(1);  // (1, 3) = 2
        if (c.op == 0) B.unlink(1, 3);
        if (c.op == 1) B.row_unlink(1, 3);
        if (c.op == 2) B.col_unlink(1, 3);
        EXPECT_EQ(B.NZ(), 6u);
        EXPECT_EQ(B.rowcount(1), c.in_row ? 2u : 1u);
        EXPECT_EQ(B.colcount(3), c.in_col ? 3u : 2u);
        EXPECT_EQ(row_list(B, 1).size(), B.rowcount(1));
        EXPECT_EQ(col_list(B, 3).size(), B.colcount(3));
        EXPECT_EQ(e.row, c.row);
        EXPECT_EQ(e.col, c.col);
        if (!c.in_row) {
            EXPECT_EQ(e.rownext, 0u);
        }
        if (!c.in_col) {
            EXPECT_EQ(e.colnext, 0u);
        }
        EXPECT_EQ(B.getval(1, 3), c.getval);
        // The neighbours in both lists are still linked.
        EXPECT_EQ(B.getval(1, 1), 1.0);
        EXPECT_EQ(col_list(B, 3).back().val, c.in_col ? 2.0 : 3.0);
    }
}

// An unlink without a match changes nothing, in either list.
TEST_F(CSparseTest, UnlinkWithoutMatchChangesNothing) {
    const CSparse before(A);
    A.unlink(1, 2);
    A.row_unlink(2, 1);
    A.col_unlink(3, 2);
    for (unsigned int k = 1; k <= 3; ++k) {
        EXPECT_EQ(row_list(A, k), row_list(before, k));
        EXPECT_EQ(col_list(A, k), col_list(before, k));
    }
}

// Unlinking from the middle of a list relinks its neighbours.
TEST_F(CSparseTest, UnlinkFromTheMiddle) {
    A.unlink(2, 3);
    EXPECT_EQ(col_list(A, 3), (List{{3, 3, 6}, {1, 3, 2}}));
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, -4}}));
    A(2, 3) = 8;  // a new entry, not the unlinked one
    EXPECT_EQ(A.NZ(), 7u);
    EXPECT_EQ(col_list(A, 3).front(), (Entry{2, 3, 8}));
}

// ---- Exchanges, labels and reset ----------------------------------------------

// swaprows / swapcols move heads with their lists, counts and labels and
// rewrite the indices of the entries still in those lists; a detached
// entry keeps its index; a line swapped with itself stays.
TEST_F(CSparseTest, SwapsMoveListsCountsAndLabels) {
    for (unsigned int k = 1; k <= 3; ++k) {
        A.rowhead[k - 1]->row = 10 + k;
        A.colhead[k - 1]->col = 20 + k;
    }
    A(1, 2) = 8;         // row 1 now has one entry more than row 2
    A.col_unlink(1, 3);  // (1, 3) stays in its row list only, col 23
    const std::vector<double> before = all_values(A);
    const unsigned int count1 = A.rowcount(1), count2 = A.rowcount(2);

    A.swaprows(1, 2);
    for (unsigned int j = 1; j <= 3; ++j) {
        EXPECT_EQ(A.getval(1, j), before[3 + j - 1]) << j;
        EXPECT_EQ(A.getval(2, j), before[j - 1]) << j;
    }
    EXPECT_EQ(A.rowcount(1), count2);
    EXPECT_EQ(A.rowcount(2), count1);
    EXPECT_EQ(A.rowhead[0]->row, 12u);
    EXPECT_EQ(A.rowhead[1]->row, 11u);
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, 8}, {2, 23, 2}, {2, 1, 1}}));
    EXPECT_EQ(col_list(A, 1), (List{{3, 1, 5}, {2, 1, 1}}));

    A.swapcols(1, 3);
    EXPECT_EQ(A.colhead[0]->col, 23u);
    EXPECT_EQ(A.colhead[2]->col, 21u);
    EXPECT_EQ(A.colcount(1), 2u);  // old column 3 without the detached entry
    EXPECT_EQ(A.colcount(3), 2u);
    EXPECT_EQ(col_list(A, 1), (List{{3, 1, 6}, {1, 1, 3}}));
    EXPECT_EQ(col_list(A, 3), (List{{3, 3, 5}, {2, 3, 1}}));
    // The detached entry was not in a swapped column list: its label stays.
    EXPECT_EQ(row_list(A, 2), (List{{2, 2, 8}, {2, 23, 2}, {2, 3, 1}}));

    const CSparse same(A);
    A.swaprows(2, 2);
    A.swapcols(3, 3);
    for (unsigned int k = 1; k <= 3; ++k) {
        EXPECT_EQ(row_list(A, k), row_list(same, k));
        EXPECT_EQ(col_list(A, k), col_list(same, k));
    }
}

// reset renumbers the col of every row-list entry through colperm and the
// row of every column-list entry through rowperm, the last column included.
TEST_F(CSparseTest, ResetRenumbersThroughThePivot) {
    pivot P(3, 3);
    P.rowperm[0] = 2;
    P.rowperm[1] = 3;
    P.rowperm[2] = 1;
    P.colperm[0] = 3;
    P.colperm[1] = 1;
    P.colperm[2] = 2;
    A.reset(P);
    // Entries are in both lists, so both of their indices move.
    EXPECT_EQ(row_list(A, 1), (List{{2, 2, 2}, {2, 3, 1}}));
    EXPECT_EQ(col_list(A, 3), (List{{1, 2, 6}, {3, 2, 3}, {2, 2, 2}}));
    EXPECT_EQ(col_list(A, 2), (List{{3, 1, -4}}));
}

// ---- Walks of one list ---------------------------------------------------------

// row_maxab, row_scale, rowneg, rowpop and colpop see only the list they walk.
TEST_F(CSparseTest, RowAndColumnWalks) {
    EXPECT_EQ(A.row_maxab(2), 4.0);
    A.rowhead[2]->row = 3;  // the label keeps the detached entry's row 3
    A.row_unlink(3, 3);
    EXPECT_EQ(A.row_maxab(3), 5.0) << "the detached 6 is not seen";
    CSparse E(2, 2, 1);
    EXPECT_EQ(E.row_maxab(1), 0.0);

    struct Pop {
        unsigned int i, c, rowpop;
    };
    for (const Pop& p : {Pop{1, 1, 2}, Pop{1, 2, 1}, Pop{1, 4, 0}, Pop{2, 3, 1}, Pop{3, 1, 1}})
        EXPECT_EQ(A.rowpop(p.i, p.c), p.rowpop) << p.i << ", " << p.c;
    EXPECT_EQ(A.rowpop(2, 1), A.rowcount(2));
    // colpop: row threshold first. Column 3 still lists the detached (3, 3).
    EXPECT_EQ(A.colpop(1, 3), 3u);
    EXPECT_EQ(A.colpop(2, 3), 2u);
    EXPECT_EQ(A.colpop(3, 1), 1u);
    EXPECT_EQ(A.colpop(4, 1), 0u);

    A.row_scale(1, 0.5);
    A.rowneg(2);
    EXPECT_EQ(row_list(A, 1), (List{{1, 3, 1}, {1, 1, 0.5}}));
    EXPECT_EQ(row_list(A, 2), (List{{2, 3, -3}, {2, 2, 4}}));
    A.rowneg(3);
    EXPECT_EQ(A.nonz(5).val, 6.0) << "detached entries are not scaled";
}

// The diagnostic entry points print nothing and change nothing.
TEST_F(CSparseTest, DumpsAreSilent) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    A.dumprow(1);
    A.dumpcol(2);
    A.dumpall(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(all_values(A), (std::vector<double>{1, 0, 2, 0, -4, 3, 5, 0, 6}));
}

// ---- Copies and moves ------------------------------------------------------------

// A copy is deep and identical slot for slot (swapped heads included); it
// outlives its source, and editing one leaves the other alone.
TEST_F(CSparseTest, CopiesAreDeep) {
    A.swaprows(1, 3);
    A.row_unlink(2, 2);
    auto* copy = new CSparse(A);
    ASSERT_NE(copy->elements, A.elements);
    EXPECT_EQ(copy->slots, A.slots);
    EXPECT_EQ(copy->used, A.used);
    for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(copy->rowhead[k] - copy->elements, A.rowhead[k] - A.elements);
        EXPECT_EQ(copy->colhead[k] - copy->elements, A.colhead[k] - A.elements);
        EXPECT_EQ(row_list(*copy, k + 1), row_list(A, k + 1));
        EXPECT_EQ(col_list(*copy, k + 1), col_list(A, k + 1));
    }
    (*copy)(1, 2) = 9;
    A(1, 1) = -1;
    EXPECT_EQ(A.getval(1, 2), 0.0);
    EXPECT_EQ(copy->getval(1, 1), 5.0);

    CSparse assigned(1, 1, 1);
    assigned = *copy;
    delete copy;  // the source goes first
    EXPECT_EQ(assigned.getval(1, 2), 9.0);
    EXPECT_EQ(assigned.NZ(), 7u);
    assigned(3, 2) = 4;
    EXPECT_EQ(assigned.getval(3, 2), 4.0);

    const CSparse& alias = assigned;
    assigned = alias;  // self-assignment keeps the matrix
    EXPECT_EQ(assigned.getval(3, 2), 4.0);

    const CSparse none;
    CSparse empty_copy(none);
    EXPECT_EQ(empty_copy.elements, nullptr);
}

// A move hands the arrays over and leaves the source empty.
TEST_F(CSparseTest, MovesTransfer) {
    element* pool = A.elements;
    CSparse B(std::move(A));
    EXPECT_EQ(B.elements, pool);
    EXPECT_EQ(A.elements, nullptr);
    EXPECT_EQ(A.M() + A.N() + A.slots + A.used, 0u);
    EXPECT_EQ(B.getval(3, 3), 6.0);

    CSparse C(5, 5, 5);
    C = std::move(B);
    EXPECT_EQ(C.elements, pool);
    EXPECT_EQ(B.elements, nullptr);
    EXPECT_EQ(C.M(), 3u);
    EXPECT_EQ(C.getval(2, 2), -4.0);
}

// ---- Exits and refusals -----------------------------------------------------------

// Creating an entry with every slot handed out ends the process, whichever
// way it is created, also when earlier entries have left their lists.
TEST(CSparseDeathTest, FullPoolExits) {
    auto fill = [](CSparse& B) {
        B(1, 1) = 1;
        B(1, 2) = 2;
        B(2, 1) = 3;
        B.stash(2, 2) = 4;
    };
    EXPECT_EXIT(
        {
            CSparse B(2, 3, 4);
            fill(B);
            B(1, 3) = 5;
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            CSparse B(2, 3, 4);
            fill(B);
            B.stash(1, 1) = 5;
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(
        {
            CSparse B(2, 3, 4);
            fill(B);
            B.unlink(1, 1);
            B.unlink(1, 2);
            B(1, 1) = 5;
        },
        testing::ExitedWithCode(1), "^$");
    // The capacity is the limit: four entries fit.
    CSparse B(2, 2, 4);
    fill(B);
    EXPECT_EQ(B.NZ(), 4u);
}

// Positions outside the matrix end the process before anything is read or
// written, for every member that takes one.
TEST(CSparseDeathTest, OutOfRangePositionsExit) {
    struct Case {
        const char* name;
        void (*call)(CSparse&);
    };
    const Case cases[] = {
        {"operator() row 0", [](CSparse& B) { B(0, 1) = 1; }},
        {"operator() col 4", [](CSparse& B) { B(1, 4) = 1; }},
        {"stash row 3", [](CSparse& B) { B.stash(3, 1) = 1; }},
        {"getval", [](CSparse& B) { (void)B.getval(1, 4); }},
        {"rowcount", [](CSparse& B) { (void)B.rowcount(3); }},
        {"colcount", [](CSparse& B) { (void)B.colcount(0); }},
        {"nonz beyond capacity", [](CSparse& B) { (void)B.nonz(4); }},
        {"unlink", [](CSparse& B) { B.unlink(3, 1); }},
        {"row_unlink", [](CSparse& B) { B.row_unlink(1, 4); }},
        {"col_unlink", [](CSparse& B) { B.col_unlink(0, 1); }},
        {"row_maxab", [](CSparse& B) { (void)B.row_maxab(3); }},
        {"row_scale", [](CSparse& B) { B.row_scale(0, 2); }},
        {"rowneg", [](CSparse& B) { B.rowneg(3); }},
        {"swaprows", [](CSparse& B) { B.swaprows(1, 3); }},
        {"swapcols", [](CSparse& B) { B.swapcols(4, 1); }},
        {"rowpop", [](CSparse& B) { (void)B.rowpop(3, 1); }},
        {"colpop", [](CSparse& B) { (void)B.colpop(1, 4); }},
        {"reset with other dimensions",
         [](CSparse& B) {
             pivot P(3, 3);
             B.reset(P);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                CSparse B(2, 3, 4);
                B(1, 1) = 1;
                c.call(B);
            },
            testing::ExitedWithCode(1), "^$");
    }
}

// A pool whose slot count does not fit in 32 bits is refused as an empty
// matrix rather than allocated wrapped; its first entry meets the exit.
TEST(CSparseDeathTest, SlotOverflowGivesAnEmptyMatrix) {
    CSparse B(2, 2, 0xFFFFFFFFu - 3);  // 2^32 slots
    EXPECT_EQ(B.elements, nullptr);
    EXPECT_EQ(B.M() + B.N() + B.slots + B.used, 0u);
    EXPECT_EXIT(
        {
            CSparse D(2, 2, 0xFFFFFFFFu - 3);
            D.stash(1, 1) = 1;
        },
        testing::ExitedWithCode(1), "^$");
}

// An allocation that fails leaves an empty matrix instead of throwing
// into the host; a copy that cannot be allocated is empty too.
TEST(CSparseDeathTest, AllocationFailureGivesAnEmptyMatrix) {
    EXPECT_EXIT(run_capped([]() -> int {
                    CSparse B(1000, 1000, 200000000u);  // 4.8 GB of slots
                    if (B.elements != nullptr || B.rowhead != nullptr || B.colhead != nullptr)
                        return 1;
                    if (B.M() != 0 || B.N() != 0 || B.slots != 0 || B.used != 0) return 2;
                    return 0;
                }),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_capped([]() -> int {
                    CSparse B(10, 10, 6000000u);  // 144 MB, below the cap
                    if (B.elements == nullptr) return 1;
                    B(3, 4) = 1;
                    CSparse C(B);  // a second one does not fit
                    if (C.elements != nullptr || C.M() != 0 || C.used != 0) return 2;
                    if (B.getval(3, 4) != 1.0) return 3;
                    return 0;
                }),
                testing::ExitedWithCode(0), "");
}

}  // namespace
