// The sparse products and the Krylov and gradient solvers: products by list
// walks, the solvers' worked examples and their printed fragments, the
// mended edge cases, the caps, and agreement with a direct solve on random
// sparse systems.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "sparse/products.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;

std::vector<double> values_of(const CVec& v) { return std::vector<double>(v.data, v.data + v.N()); }

// A vector over a std::vector's storage; never zapped.
CVec view(std::vector<double>& v) { return CVec(v.data(), static_cast<unsigned int>(v.size())); }

// ---- Sparse products ---------------------------------------------------------

// A matrix with no entries multiplies to zeros of the right length each way.
TEST(SparseProductTest, EmptyMatrixGivesZeros) {
    CSparse A(3, 2, 4);
    std::vector<double> x{5, -7}, y{1, 2, 3};
    CVec xv = view(x), yv = view(y);
    CTempVec Ax = A * xv;
    CTempVec yA = yv * A;
    EXPECT_EQ(values_of(Ax), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(values_of(yA), (std::vector<double>{0, 0}));
}

// Against the dense products of the same 2 x 3 matrix, with entries made in
// an order that leaves the lists unsorted.
//   [ 1  0  2 ]
//   [ 0 -3  4 ]
TEST(SparseProductTest, MatchesDenseProducts) {
    CSparse A(2, 3, 6);
    A(2, 3) = 4;
    A(1, 1) = 1;
    A(2, 2) = -3;
    A(1, 3) = 2;
    std::vector<double> x{1, 10, 100}, y{1, 10};
    CVec xv = view(x), yv = view(y);
    CTempVec Ax = A * xv;
    CTempVec yA = yv * A;
    EXPECT_EQ(values_of(Ax), (std::vector<double>{201, 370}));
    EXPECT_EQ(values_of(yA), (std::vector<double>{1, -30, 42}));
}

// Two entries at one position both count; an entry taken out of its row list
// no longer counts in A x but, still in its column list, counts in y^T A
// (with its row's label as its row, as a factorization leaves it).
TEST(SparseProductTest, ListsDecideWhatCounts) {
    CSparse A(2, 2, 4);
    A.rowhead[1]->row = 2;
    A.stash(1, 1) = 2;
    A.stash(1, 1) = 3;
    A(2, 1) = 7;
    A(2, 2) = 1;
    A.row_unlink(2, 1);
    std::vector<double> x{1, 10}, y{1, 10};
    CVec xv = view(x), yv = view(y);
    CTempVec Ax = A * xv;
    CTempVec yA = yv * A;
    EXPECT_EQ(values_of(Ax), (std::vector<double>{5, 10}));
    EXPECT_EQ(values_of(yA), (std::vector<double>{75, 10}));
}

// Lengths that disagree with the matrix end the process.
TEST(SparseProductDeathTest, LengthMismatchExits) {
    CSparse A(2, 3, 2);
    std::vector<double> two{1, 2}, three{1, 2, 3};
    CVec v2 = view(two), v3 = view(three);
    EXPECT_EXIT(CTempVec t = A * v2, testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CTempVec t = v3 * A, testing::ExitedWithCode(1), "");
}

// A detached entry whose label is 0 cannot be read as a position.
TEST(SparseProductDeathTest, UnlabelledDetachedEntryExits) {
    CSparse A(2, 2, 2);
    A(2, 1) = 7;
    A.row_unlink(2, 1);  // row becomes row 2's label, 0
    std::vector<double> y{1, 10};
    CVec yv = view(y);
    EXPECT_EXIT(CTempVec t = yv * A, testing::ExitedWithCode(1), "");
}

}  // namespace
