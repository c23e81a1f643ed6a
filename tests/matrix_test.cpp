// CMatrix and CSubMatrix: construction, sharing and deep copies, in-place
// operations, tolerant equality, views, and what an allocation failure
// leaves behind.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "recorder.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;

using tessel_test::bits_of;
using tessel_test::from_bits;
using tessel_test::run_capped;

// Row-major elements of A.
std::vector<double> values_of(const CMatrix& A) {
    std::vector<double> out;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j) out.push_back(A.element(i, j));
    return out;
}

const double k1to9[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// ---- Construction ------------------------------------------------------------

// Each constructor's shape, contents and the defaults it leaves: empty
// name, no callback, error code 0.
TEST(CMatrixTest, Constructors) {
    CMatrix none;
    EXPECT_EQ(none.rows, nullptr);
    EXPECT_EQ(none.M(), 0u);
    EXPECT_EQ(none.N(), 0u);
    EXPECT_TRUE(none.isempty());
    EXPECT_EQ(none.GetName(), "");
    EXPECT_EQ(none.callback, nullptr);
    EXPECT_EQ(none.GetErrorCode(), 0);

    CMatrix zeros(2, 3);
    EXPECT_EQ(zeros.M(), 2u);
    EXPECT_EQ(zeros.N(), 3u);
    EXPECT_EQ(zeros.count, 6u);
    EXPECT_EQ(zeros.GetErrorCode(), 0);
    EXPECT_EQ(values_of(zeros), std::vector<double>(6, 0.0));
    EXPECT_EQ(zeros[0].N(), 3u);
    EXPECT_EQ(zeros.GetName(), "");
    EXPECT_EQ(zeros.callback, nullptr);

    double data[] = {1, 2, 3, 4};
    CMatrix A(data, 2, 2);
    EXPECT_EQ(A.element(0, 1), 2.0);
    EXPECT_EQ(A.element(1, 0), 3.0);
    EXPECT_EQ(A(2, 1), 3.0);
    EXPECT_EQ(&A(1, 1), &A.element(0, 0));
    EXPECT_EQ(&A[1][0], &A.element(1, 0));
    data[0] = 100;  // the elements were copied
    EXPECT_EQ(A.element(0, 0), 1.0);

    CMatrix named("GR", data, 1, 4);
    EXPECT_EQ(named.GetName(), "GR");
    EXPECT_EQ(values_of(named), (std::vector<double>{100, 2, 3, 4}));

    CMatrix row(std::vector<double>{5, 6, 7});
    EXPECT_EQ(row.M(), 1u);
    EXPECT_EQ(row.N(), 3u);
    EXPECT_EQ(values_of(row), (std::vector<double>{5, 6, 7}));
    CMatrix empty_row{std::vector<double>{}};
    EXPECT_EQ(empty_row.M(), 1u);
    EXPECT_TRUE(empty_row.isempty());

    zeros.zap();
    A.zap();
    named.zap();
    row.zap();
    empty_row.zap();
}

// Adopted rows are used in place, and zap releases them as the header
// says they were allocated (new CVec[m], new double[n]).
TEST(CMatrixTest, AdoptsRowsWithoutCopying) {
    CVec* rows = new CVec[2];
    rows[0].init(3, new double[3]{1, 2, 3});
    rows[1].init(3, new double[3]{4, 5, 6});
    CMatrix A(rows, 2, 3);
    EXPECT_EQ(A.rows, rows);
    EXPECT_EQ(A.M(), 2u);
    EXPECT_EQ(A.N(), 3u);
    EXPECT_EQ(A(2, 3), 6.0);
    A(1, 1) = 10;
    EXPECT_EQ(rows[0][0], 10.0);
    A.zap();
    EXPECT_EQ(A.rows, nullptr);
}

// A matrix with no rows or no columns is empty, however it was sized.
TEST(CMatrixTest, IsEmpty) {
    struct Case {
        unsigned int m, n;
        bool empty;
    };
    const Case cases[] = {{0, 0, true}, {0, 5, true}, {5, 0, true}, {1, 1, false}, {2, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n));
        CMatrix built(c.m, c.n);
        EXPECT_EQ(built.isempty(), c.empty);
        CMatrix resized;
        resized.Resize(c.m, c.n);
        EXPECT_EQ(resized.isempty(), c.empty);
        EXPECT_EQ(resized.M(), c.m);
        EXPECT_EQ(resized.N(), c.n);
        built.zap();
        resized.zap();
    }
}

// ---- Resize, CopyFrom, zap -------------------------------------------------

// Resize never keeps contents: every element is the library's NaN, even
// at the same size; the name and the callback stay and no event is sent.
TEST(CMatrixTest, ResizeFillsWithNan) {
    Recorder host;
    CMatrix A(2, 3);
    A.SetName("PHIE");
    A.SetCallBack(&host);
    A.element(1, 2) = 4;
    A.Resize(2, 3);
    EXPECT_EQ(A.M(), 2u);
    EXPECT_EQ(A.N(), 3u);
    EXPECT_EQ(A.count, 6u);
    for (double x : values_of(A)) EXPECT_EQ(bits_of(x), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(A.GetName(), "PHIE");
    EXPECT_EQ(A.callback, &host);
    EXPECT_EQ(A.GetErrorCode(), 0);

    A.Resize(4, 1);
    EXPECT_EQ(A.M(), 4u);
    EXPECT_EQ(A.N(), 1u);
    EXPECT_EQ(A[3].N(), 1u);
    EXPECT_TRUE(isnan(A(4, 1)));
    A.Resize(0, 0);
    EXPECT_TRUE(A.isempty());
    EXPECT_TRUE(host.events.empty());
    A.zap();
}

// CopyFrom is deep: the copy has its own rows, the source's values (NaN
// places included), the source's name with "_COPY", and keeps its own
// callback.
TEST(CMatrixTest, CopyFromIsDeep) {
    Recorder mine, theirs;
    const double data[] = {1, NAN, 3, 4};
    CMatrix src("GR", data, 2, 2);
    src.SetCallBack(&theirs);
    CMatrix dst(3, 3);
    dst.SetName("old");
    dst.SetCallBack(&mine);

    EXPECT_EQ(&dst.CopyFrom(src), &dst);
    EXPECT_EQ(dst.M(), 2u);
    EXPECT_EQ(dst.N(), 2u);
    EXPECT_TRUE(isequal(dst, src, 0.0));
    EXPECT_TRUE(isnan(dst(1, 2)));
    EXPECT_NE(dst.rows, src.rows);
    EXPECT_NE(dst[0].data, src[0].data);
    EXPECT_EQ(dst.GetName(), "GR_COPY");
    EXPECT_EQ(dst.callback, &mine);
    EXPECT_EQ(src.callback, &theirs);
    EXPECT_EQ(dst.GetErrorCode(), 0);

    src(1, 1) = -5;
    EXPECT_EQ(dst(1, 1), 1.0);

    CMatrix again;
    again.CopyFrom(dst);
    EXPECT_EQ(again.GetName(), "GR_COPY_COPY");

    CMatrix unnamed(1, 1), copy;
    copy.CopyFrom(unnamed);
    EXPECT_EQ(copy.GetName(), "_COPY");

    CMatrix empty, copy_of_empty(2, 2);
    copy_of_empty.CopyFrom(empty);
    EXPECT_TRUE(copy_of_empty.isempty());
    EXPECT_EQ(copy_of_empty.GetName(), "_COPY");

    EXPECT_TRUE(mine.events.empty());
    src.zap();
    dst.zap();
    again.zap();
    unnamed.zap();
    copy.zap();
    copy_of_empty.zap();
}

// Copying a matrix into itself changes nothing, not even the name.
TEST(CMatrixTest, CopyFromSelfChangesNothing) {
    CMatrix A("A", k1to9, 3, 3);
    CVec* const rows = A.rows;
    EXPECT_EQ(&A.CopyFrom(A), &A);
    EXPECT_EQ(A.rows, rows);
    EXPECT_EQ(A.GetName(), "A");
    EXPECT_EQ(values_of(A), std::vector<double>(k1to9, k1to9 + 9));
    A.zap();
}

// CopyFrom out of a shallow copy of the target reads the shared rows before
// releasing them (under ASan a use after free would show here).
TEST(CMatrixTest, CopyFromASharingCopy) {
    CMatrix A("A", k1to9, 3, 3);
    CMatrix B(A);
    A.CopyFrom(B);
    EXPECT_EQ(values_of(A), std::vector<double>(k1to9, k1to9 + 9));
    EXPECT_EQ(A.GetName(), "A_COPY");
    EXPECT_NE(A.rows, B.rows);
    // B's rows were released through A; B must not be used any more.
    A.zap();
}

// The copy constructor and assignment share the rows and copy every other
// field; zap through one copy leaves the other pointing at released rows.
TEST(CMatrixTest, ShallowCopiesShareRows) {
    Recorder host;
    CMatrix A("A", k1to9, 3, 3);
    A.SetCallBack(&host);
    CMatrix B(A);
    CMatrix C;
    C = A;
    for (const CMatrix* copy : {&B, &C}) {
        EXPECT_EQ(copy->rows, A.rows);
        EXPECT_EQ(copy->M(), 3u);
        EXPECT_EQ(copy->N(), 3u);
        EXPECT_EQ(copy->count, 9u);
        EXPECT_EQ(copy->GetName(), "A");
        EXPECT_EQ(copy->callback, &host);
        EXPECT_EQ(copy->GetErrorCode(), 0);
    }
    B(2, 2) = 50;
    EXPECT_EQ(A(2, 2), 50.0);
    EXPECT_EQ(C(2, 2), 50.0);

    CVec* const shared = A.rows;
    B.zap();
    EXPECT_EQ(B.rows, nullptr);
    EXPECT_EQ(A.rows, shared);  // dangling now: only its owner may zap it
    EXPECT_EQ(A.M(), 3u);
}

// zap empties the matrix and keeps the name, the callback and the error
// code; a second zap, or zap of an empty matrix, is harmless.
TEST(CMatrixTest, ZapKeepsNameCallbackAndErrorCode) {
    Recorder host;
    CMatrix A("A", k1to9, 3, 3);
    A.SetCallBack(&host);
    A.error_code = 1023;
    A.zap();
    EXPECT_EQ(A.rows, nullptr);
    EXPECT_EQ(A.M(), 0u);
    EXPECT_EQ(A.N(), 0u);
    EXPECT_EQ(A.count, 0u);
    EXPECT_EQ(A.GetName(), "A");
    EXPECT_EQ(A.callback, &host);
    EXPECT_EQ(A.GetErrorCode(), 1023);
    A.zap();
    EXPECT_EQ(A.rows, nullptr);
    CMatrix none;
    none.zap();
    EXPECT_TRUE(none.isempty());
    EXPECT_TRUE(host.events.empty());
}

// ---- In-place operations -----------------------------------------------------

// Transpose turns the matrix into its transpose in place and keeps the name.
TEST(CMatrixTest, Transpose) {
    CMatrix A("T", k1to9, 2, 3);
    EXPECT_EQ(&A.Transpose(), &A);
    EXPECT_EQ(A.M(), 3u);
    EXPECT_EQ(A.N(), 2u);
    EXPECT_EQ(values_of(A), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(A.GetName(), "T");
    EXPECT_EQ(A.GetErrorCode(), 0);
    A.Transpose();
    EXPECT_EQ(values_of(A), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    CMatrix one(k1to9 + 6, 1, 1);
    one.Transpose();
    EXPECT_EQ(values_of(one), std::vector<double>{7});

    CMatrix none;
    none.Transpose();
    EXPECT_TRUE(none.isempty());
    EXPECT_EQ(none.GetName(), "");

    CMatrix no_rows(0u, 3u);
    no_rows.Transpose();
    EXPECT_EQ(no_rows.M(), 3u);
    EXPECT_EQ(no_rows.N(), 0u);
    EXPECT_TRUE(no_rows.isempty());
    A.zap();
    one.zap();
    none.zap();
    no_rows.zap();
}

// ReplaceAtoB matches by ==, so a NaN pattern matches nothing; ReplaceNAN
// clears every NaN, whatever its bits.
TEST(CMatrixTest, ReplaceAtoBAndReplaceNAN) {
    const double negative_nan = from_bits(0xFFF8000000000001ull);
    const double data[] = {1, NAN, 2, negative_nan, 1, 3};
    CMatrix A(data, 2, 3);

    A.ReplaceAtoB(NAN, 0);
    EXPECT_TRUE(isnan(A(1, 2)));
    EXPECT_TRUE(isnan(A(2, 1)));
    EXPECT_EQ(A(1, 1), 1.0);

    A.ReplaceAtoB(1, 9);
    EXPECT_EQ(A(1, 1), 9.0);
    EXPECT_EQ(A(2, 2), 9.0);
    EXPECT_TRUE(isnan(A(1, 2)));

    A.ReplaceNAN(0);
    EXPECT_EQ(values_of(A), (std::vector<double>{9, 0, 2, 0, 9, 3}));
    A.zap();
}

// plus_outer adds u v^T element by element.
TEST(CMatrixTest, PlusOuter) {
    CMatrix A(2, 3);
    A += 1;
    CVec u(2), v(3);
    u[0] = 1, u[1] = 2;
    v[0] = 1, v[1] = 0, v[2] = -1;
    EXPECT_EQ(&A.plus_outer(u, v), &A);
    EXPECT_EQ(values_of(A), (std::vector<double>{2, 1, 0, 3, 1, -1}));
    A.zap();
    u.zap();
    v.zap();
}

// Scalar and matrix addition work over the target's own m x n; a larger
// operand's extra rows and columns are not read.
TEST(CMatrixTest, ArithmeticOperators) {
    CMatrix A(k1to9, 2, 2);
    EXPECT_EQ(&(A += 0.5), &A);
    EXPECT_EQ(values_of(A), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(&++A, &A);
    EXPECT_EQ(values_of(A), (std::vector<double>{2.5, 3.5, 4.5, 5.5}));

    CMatrix B(k1to9, 3, 3);
    A += B;
    EXPECT_EQ(values_of(A), (std::vector<double>{3.5, 5.5, 8.5, 10.5}));
    A -= B;
    A -= B;
    EXPECT_EQ(values_of(A), (std::vector<double>{1.5, 1.5, 0.5, 0.5}));
    EXPECT_EQ(values_of(B), std::vector<double>(k1to9, k1to9 + 9));
    A.zap();
    B.zap();
}

// swaprows (1-based) exchanges the row handles, not the elements.
TEST(CMatrixTest, SwapRowsExchangesHandles) {
    CMatrix A(k1to9, 3, 3);
    double* const first = A[0].data;
    double* const second = A[1].data;
    A.swaprows(1, 2);
    EXPECT_EQ(A[0].data, second);
    EXPECT_EQ(A[1].data, first);
    EXPECT_EQ(values_of(A), (std::vector<double>{4, 5, 6, 1, 2, 3, 7, 8, 9}));
    A.swaprows(3, 3);
    A.swaprows(1, 3);
    EXPECT_EQ(values_of(A), (std::vector<double>{7, 8, 9, 1, 2, 3, 4, 5, 6}));
    A.zap();
}

// ---- Tolerant equality ---------------------------------------------------------

struct EqualCase {
    const char* name;
    unsigned int xm, xn;
    std::vector<double> x;
    unsigned int ym, yn;
    std::vector<double> y;
    double tolerance;  // negative: the two-argument form and operator==
    bool equal;
};

// The tolerance is inclusive, NaN equals only NaN, and shapes must agree.
TEST(IsequalTest, ToleranceNanAndShape) {
    const double other_nan = -NAN;
    const std::vector<EqualCase> cases = {
        {"0 vs 0.0001: on the tolerance", 1, 1, {0}, 1, 1, {0.0001}, -1, true},
        {"0.0001 vs 0: symmetric", 1, 1, {0.0001}, 1, 1, {0}, -1, true},
        {"0 vs 0.00011: past the tolerance", 1, 1, {0}, 1, 1, {0.00011}, -1, false},
        {"-0.00011 vs 0", 1, 1, {-0.00011}, 1, 1, {0}, -1, false},
        {"NaN vs NaN", 1, 1, {NAN}, 1, 1, {NAN}, -1, true},
        {"NaN vs another NaN pattern", 1, 1, {NAN}, 1, 1, {other_nan}, -1, true},
        {"NaN vs number", 1, 1, {NAN}, 1, 1, {1}, -1, false},
        {"number vs NaN", 1, 1, {1}, 1, 1, {NAN}, -1, false},
        {"difference in the last element", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 5}, -1, false},
        {"NaN in the same places", 2, 2, {1, NAN, 3, 4}, 2, 2, {1, NAN, 3, 4.00005}, -1, true},
        {"transposed shape", 1, 2, {1, 2}, 2, 1, {1, 2}, -1, false},
        {"column counts differ", 1, 2, {1, 2}, 1, 3, {1, 2, 0}, -1, false},
        {"both 0 x 0", 0, 0, {}, 0, 0, {}, -1, true},
        {"0 x 3 vs 0 x 2", 0, 3, {}, 0, 2, {}, -1, false},
        {"tolerance 0.5: 1 vs 1.4", 1, 1, {1}, 1, 1, {1.4}, 0.5, true},
        {"tolerance 0.5: 1 vs 1.6", 1, 1, {1}, 1, 1, {1.6}, 0.5, false},
        {"tolerance 0: identical", 1, 2, {1, -2}, 1, 2, {1, -2}, 0.0, true},
        {"tolerance 0: one ulp apart", 1, 1, {1}, 1, 1, {1.0000000000000002}, 0.0, false},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMatrix X(c.x.data(), c.xm, c.xn), Y(c.y.data(), c.ym, c.yn);
        if (c.tolerance < 0) {
            EXPECT_EQ(isequal(X, Y), c.equal);
            EXPECT_EQ(X == Y, c.equal);
            EXPECT_EQ(Y == X, c.equal);
        } else {
            EXPECT_EQ(isequal(X, Y, c.tolerance), c.equal);
        }
        X.zap();
        Y.zap();
    }
}

// One object, and a shallow copy of it, are equal to it.
TEST(IsequalTest, SameObjectAndSharingCopy) {
    const double data[] = {NAN, 1};
    CMatrix A(data, 1, 2);
    CMatrix B(A);
    EXPECT_TRUE(isequal(A, A, 0.0));
    EXPECT_TRUE(A == A);
    EXPECT_TRUE(isequal(A, B, 0.0));
    A.zap();
}

// ---- Views ---------------------------------------------------------------------

// A block view addresses the viewed elements: reads, writes and matrix
// operations go through to A, and destroying the view leaves A intact.
TEST(CSubMatrixTest, BlockViewWritesThrough) {
    CMatrix A("A", k1to9, 3, 3);
    {
        CSubMatrix S(A, 2, 2);
        EXPECT_EQ(S.M(), 2u);
        EXPECT_EQ(S.N(), 2u);
        EXPECT_EQ(S.count, 0u);
        EXPECT_EQ(S.GetName(), "");
        EXPECT_EQ(S.callback, nullptr);
        EXPECT_EQ(S.GetErrorCode(), 0);
        EXPECT_EQ(&S.element(0, 0), &A.element(1, 1));
        EXPECT_EQ(S(2, 2), 9.0);
        EXPECT_EQ(S[1].N(), 2u);

        const double block[] = {5, 6, 8, 9};
        CMatrix expected(block, 2, 2);
        EXPECT_TRUE(S == expected);
        expected.zap();

        S.element(0, 0) = 50;
        EXPECT_EQ(A(2, 2), 50.0);
        S += 1;
        EXPECT_EQ(values_of(A), (std::vector<double>{1, 2, 3, 4, 51, 7, 7, 9, 10}));

        --S;
        EXPECT_EQ(S.M(), 1u);
        EXPECT_EQ(S.N(), 1u);
        EXPECT_EQ(S[0].N(), 1u);
        EXPECT_EQ(S(1, 1), 51.0);

        CSubMatrix whole(A, 1, 1);
        EXPECT_TRUE(whole == A);
        CSubMatrix corner(A, 3, 3);
        EXPECT_EQ(corner.M(), 1u);
        EXPECT_EQ(&corner(1, 1), &A(3, 3));
    }
    EXPECT_EQ(A.M(), 3u);
    EXPECT_EQ(A.N(), 3u);
    EXPECT_EQ(A[1].N(), 3u);
    EXPECT_EQ(values_of(A), (std::vector<double>{1, 2, 3, 4, 51, 7, 7, 9, 10}));
    A.zap();
}

// A vector view is one column over the vector's tail.
TEST(CSubMatrixTest, VectorViewIsAColumn) {
    CVec v(5);
    for (unsigned int i = 0; i < 5; ++i) v[i] = i + 1.0;
    {
        CSubMatrix S(v, 2);
        EXPECT_EQ(S.M(), 4u);
        EXPECT_EQ(S.N(), 1u);
        for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(&S.element(i, 0), &v[1 + i]);
        S(1, 1) = 20;
        EXPECT_EQ(v[1], 20.0);
        CSubMatrix last(v, 5);
        EXPECT_EQ(last.M(), 1u);
        EXPECT_EQ(last(1, 1), 5.0);
    }
    EXPECT_EQ(v[4], 5.0);
    v.zap();
}

// A copied or assigned view has its own row array over the same elements,
// so shrinking one leaves the other alone and each destructor releases
// only its own array (ASan reports a double free otherwise).
TEST(CSubMatrixTest, CopiesOwnTheirRowArrays) {
    CMatrix A(k1to9, 3, 3);
    {
        CSubMatrix S(A, 2, 2);
        {
            CSubMatrix T(S);
            EXPECT_NE(T.rows, S.rows);
            EXPECT_EQ(T.M(), 2u);
            EXPECT_EQ(&T.element(1, 1), &S.element(1, 1));
            --T;
            EXPECT_EQ(T.M(), 1u);
            EXPECT_EQ(S.M(), 2u);
            EXPECT_EQ(S[0].N(), 2u);
            T(1, 1) = 77;
            EXPECT_EQ(A(2, 2), 77.0);
        }
        CSubMatrix U(A, 1, 1);
        U = S;
        EXPECT_NE(U.rows, S.rows);
        EXPECT_EQ(U.M(), 2u);
        EXPECT_EQ(U.N(), 2u);
        EXPECT_EQ(&U.element(0, 1), &A.element(1, 2));
        const CSubMatrix& alias = U;  // self-assignment through another name
        CSubMatrix& same = (U = alias);
        EXPECT_EQ(&same, &U);
        EXPECT_EQ(U(2, 2), 9.0);
        CSubMatrix V(U);
        V = S;
        EXPECT_EQ(V(1, 1), 77.0);
    }
    EXPECT_EQ(values_of(A), (std::vector<double>{1, 2, 3, 4, 77, 6, 7, 8, 9}));
    A.zap();
}

// ---- Contract exits ------------------------------------------------------------

// plus_outer with a vector of the wrong length ends the process.
TEST(CMatrixDeathTest, PlusOuterWrongLengthsExit) {
    const auto u_too_long = [] {
        CMatrix A(2, 3);
        CVec u(3), v(3);
        A.plus_outer(u, v);
    };
    const auto v_too_short = [] {
        CMatrix A(2, 3);
        CVec u(2), v(2);
        A.plus_outer(u, v);
    };
    EXPECT_EXIT(u_too_long(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(v_too_short(), testing::ExitedWithCode(1), "");
}

// ---- Out of memory ---------------------------------------------------------------
//
// Each case runs in a death-test child whose address space is capped a
// little above what it maps already, so a large request fails for certain
// while the test's own small allocations still fit. The child exits with 0
// when every check held, else with the number of the first failed check
// (and names it on stderr, which the parent prints).

struct Checks {
    int step = 0;
    int failed = 0;
    void operator()(bool ok, const char* what) {
        ++step;
        if (ok) return;
        std::fprintf(stderr, "check %d failed: %s\n", step, what);
        if (failed == 0) failed = step;
    }
};
#define CHILD_CHECK(checks, cond) checks((cond), #cond)

// What every failed sizing leaves: no rows, 0 x 0, error code 1023.
void check_empty_1023(Checks& c, const CMatrix& A) {
    CHILD_CHECK(c, A.GetErrorCode() == 1023);
    CHILD_CHECK(c, A.rows == nullptr);
    CHILD_CHECK(c, A.M() == 0);
    CHILD_CHECK(c, A.N() == 0);
    CHILD_CHECK(c, A.isempty());
}

// Whatever a failed allocation had obtained was given back: a large block
// still fits under the cap. Under ASan freed memory sits in quarantine, so
// there the leak checker at the child's exit does this job instead.
void check_released(Checks& c) {
#ifndef TESSEL_TEST_ASAN
    CMatrix probe(1, (tessel_test::kCapHeadroom * 3 / 4) / sizeof(double));
    CHILD_CHECK(c, probe.GetErrorCode() == 0);
    probe.zap();
#else
    (void)c;
#endif
}

struct OomCase {
    const char* name;
    int (*body)();
};

const OomCase kOomCases[] = {
    {"CMatrix(m, n): row array too large",
     [] {
         Checks c;
         CMatrix A(0xFFFFFFFFu, 1u);
         check_empty_1023(c, A);
         return c.failed;
     }},
    {"CMatrix(m, n): one row too large",
     [] {
         Checks c;
         CMatrix A(2u, 0x40000000u);
         check_empty_1023(c, A);
         return c.failed;
     }},
    {"CMatrix(m, n): fails after many rows, releases them",
     [] {
         Checks c;
         CMatrix A(70000u, 70000u);
         check_empty_1023(c, A);
         check_released(c);
         return c.failed;
     }},
    {"CMatrix(data, m, n): 2^32 elements, whose 32-bit count is 0",
     [] {
         Checks c;
         const double data[1] = {1};
         CMatrix A(data, 0x10000u, 0x10000u);
         check_empty_1023(c, A);
         check_released(c);
         return c.failed;
     }},
    {"CMatrix(name, data, m, n)",
     [] {
         Checks c;
         const double data[1] = {1};
         CMatrix A("big", data, 0x10000u, 0x10000u);
         check_empty_1023(c, A);
         return c.failed;
     }},
    {"Resize: empty, named, message to the callback, then usable again",
     [] {
         Checks c;
         Recorder host;
         CMatrix A(3, 3);
         A.SetName("RHOB");
         A.SetCallBack(&host);
         A.Resize(70000u, 70000u);
         check_empty_1023(c, A);
         CHILD_CHECK(c, A.GetName() == "RHOB");
         CHILD_CHECK(c, A.callback == &host);
         CHILD_CHECK(c,
                     host.events == std::vector<std::string>{"Message Memory allocation failure."});
         check_released(c);
         A.Resize(2, 2);
         CHILD_CHECK(c, A.GetErrorCode() == 0);
         CHILD_CHECK(c, A.M() == 2 && A.N() == 2);
         CHILD_CHECK(c, isnan(A(2, 2)));
         A.zap();
         return c.failed;
     }},
    {"Resize without a callback",
     [] {
         Checks c;
         CMatrix A(3, 3);
         A.Resize(2u, 0x40000000u);
         check_empty_1023(c, A);
         return c.failed;
     }},
    {"CopyFrom: empty, message to the callback",
     [] {
         Checks c;
         Recorder host;
         tessel_test::SharedRowMatrix src(1024, 1u << 20);  // 8 GiB to copy
         CMatrix A(2, 2);
         A.SetCallBack(&host);
         A.CopyFrom(src.A);
         check_empty_1023(c, A);
         CHILD_CHECK(c, A.callback == &host);
         CHILD_CHECK(c,
                     host.events == std::vector<std::string>{"Message Memory allocation failure."});
         check_released(c);
         return c.failed;
     }},
    {"CVec(n): no storage, length 0",
     [] {
         Checks c;
         CVec v(0x7FFFFFFFu);
         CHILD_CHECK(c, v.GetErrorCode() == 1023);
         CHILD_CHECK(c, v.data == nullptr);
         CHILD_CHECK(c, v.N() == 0);
         CVec w(0xFFFFFFFFu);
         CHILD_CHECK(c, w.GetErrorCode() == 1023);
         CHILD_CHECK(c, w.N() == 0);
         return c.failed;
     }},
    {"CVec(src, n, stride): no storage, length 0",
     [] {
         Checks c;
         const double src[1] = {1};
         CVec v(src, 0xFFFFFFFFu, 0);
         CHILD_CHECK(c, v.GetErrorCode() == 1023);
         CHILD_CHECK(c, v.data == nullptr);
         CHILD_CHECK(c, v.N() == 0);
         return c.failed;
     }},
};

// Every constructor, Resize and CopyFrom answers a failed allocation with
// an empty object and error code 1023, and gives back what it had.
TEST(OutOfMemoryDeathTest, LeavesEmptyObjectWith1023) {
    for (const OomCase& c : kOomCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_capped(c.body), testing::ExitedWithCode(0), "");
    }
}

// Where a vector operation cannot report a failed allocation it ends the
// process with status 1, silently. The vectors are logically huge over a
// tiny buffer: nothing is read before the allocation fails. The empty
// stderr also tells this exit from a sanitizer's report, which uses
// status 1 too.
TEST(CVecOutOfMemoryDeathTest, AllocationsOutsideConstructorsExit) {
    static double tiny[4];
    static unsigned int perm[4] = {1, 2, 3, 4};
    const OomCase cases[] = {
        {"init",
         [] {
             CVec v;
             v.init(0x7FFFFFFFu);
             return 0;
         }},
        {"operator= into a vector without storage",
         [] {
             CVec huge(tiny, 0x7FFFFFFFu), v;
             v = huge;
             return 0;
         }},
        {"Map without scratch",
         [] {
             CVec huge(tiny, 0x7FFFFFFFu);
             huge.Map(perm, nullptr);
             return 0;
         }},
        {"Pam without scratch",
         [] {
             CVec huge(tiny, 0x7FFFFFFFu);
             huge.Pam(perm, nullptr);
             return 0;
         }},
        {"operator+",
         [] {
             CVec huge(tiny, 0x7FFFFFFFu);
             CTempVec r = huge + huge;
             return 0;
         }},
        {"operator*(vector, double)",
         [] {
             CVec huge(tiny, 0x7FFFFFFFu);
             CTempVec r = huge * 2.0;
             return 0;
         }},
        {"x * A",
         [] {
             CVec* row = new CVec[1];
             row[0].init(0x7FFFFFFFu, tiny);
             CMatrix A(row, 1, 0x7FFFFFFFu);
             CVec x(tiny, 1);
             CTempVec r = x * A;
             return 0;
         }},
    };
    for (const OomCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_capped(c.body), testing::ExitedWithCode(1), "^$");
    }
}

}  // namespace
