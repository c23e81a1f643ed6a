// The sparse products and the Krylov and gradient solvers: products by list
// walks, the solvers' worked examples and their printed fragments, the
// mended edge cases, the caps, and agreement with a direct solve on random
// sparse systems.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "capture.h"
#include "numeric.h"
#include "frame/iteration_lines.h"
#include "sparse/products.h"
#include "solvers_reference.h"
#include "sparse_support.h"
#include "support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::frobenius;
using tessel_test::kEps;
using tessel_test::Rng;
using tessel_test::same_bits;
using tessel_test::ScaledOK;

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

// ---- Iteration lines ---------------------------------------------------------

// Both formats against printf's own "%G" in the "C" locale, over values that
// exercise each branch of the conversion: fixed and exponent forms, the
// six-digit rounding, signed zero, subnormals, infinities and NaN.
TEST(IterationLineTest, MatchesPrintfInTheCLocale) {
    const double values[] = {0.0625,
                             4.0 / 11.0,
                             0.0,
                             -0.0,
                             1.0,
                             -2.5,
                             1e-5,
                             0.0001,
                             123456.0,
                             1234567.0,
                             999999.5,
                             1e100,
                             -3.25e-300,
                             4.9e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    char got[Ostrin::Algorithm::detail::kIterationLineChars];
    char want[128];
    for (double bet : values)
        for (double alf : {0.363636, -1e-7, std::numeric_limits<double>::max()}) {
            const std::size_t n = Ostrin::Algorithm::detail::format_bet_alf_fragment(got, bet, alf);
            std::snprintf(want, sizeof want, "bet %G alf %G ", bet, alf);
            EXPECT_EQ(std::string(got, n), want);
            const std::size_t m = Ostrin::Algorithm::detail::format_bet_alf_line(got, bet, alf);
            std::snprintf(want, sizeof want, "bet %G alf %G\n", bet, alf);
            EXPECT_EQ(std::string(got, m), want);
        }
}

// ---- Small systems -------------------------------------------------------------

// A CSparse from dense rows, entered row by row.
void fill(CSparse& A, const std::vector<std::vector<double>>& rows) {
    for (unsigned int i = 0; i < rows.size(); ++i)
        for (unsigned int j = 0; j < rows[i].size(); ++j)
            if (rows[i][j] != 0.0) A(i + 1, j + 1) = rows[i][j];
}

void identity(CSparse& A, unsigned int n) {
    for (unsigned int i = 1; i <= n; ++i) A(i, i) = 1.0;
}

// The worked 2 x 2 system: one loop pass, printed as one fragment without a
// line break, and the exact solution (1/11, 7/11) to rounding.
TEST(PosDefConGradTest, WorkedExample) {
    CSparse A(2, 2, 4);
    fill(A, {{4, 1}, {1, 3}});
    std::vector<double> b{1, 2};
    CVec bv = view(b);
    EXPECT_EQ(tessel_test::captured_stdout([&] { Pos_Def_Con_Grad(A, bv); }),
              "bet 0.0625 alf 0.363636 ");
    EXPECT_NEAR(b[0], 1.0 / 11.0, 4 * kEps);
    EXPECT_NEAR(b[1], 7.0 / 11.0, 4 * kEps);
}

std::string read_file(const std::string& name) {
    std::ifstream in(std::string(TESSEL_TEST_DATA_DIR) + "/solvers/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small indefinite system: one line per loop pass, as the reference
// script prints them, and its solution within the stopping level.
TEST(SymIndefBiconGradTest, LinesAndSolution) {
    CSparse A(4, 4, 10);
    fill(A, {{2, 1, 0, 0}, {1, -3, 1, 0}, {0, 1, 1, 2}, {0, 0, 2, -1}});
    std::vector<double> b{1, 2, -1, 0.5};
    CVec bv = view(b);
    const std::string want = read_file("bicon_lines.txt");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(tessel_test::captured_stdout([&] { Sym_Indef_Bicon_Grad(A, bv); }), want);
    std::istringstream solution(read_file("bicon_solution.txt"));
    for (double v : b) {
        double w = NAN;
        solution >> w;
        EXPECT_NEAR(v, w, 1e-9);
    }
}

// A host locale with a decimal comma does not reach the solver lines: the
// worked example prints the same fragment under it.
TEST(PosDefConGradTest, HostLocaleIsIgnored) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* used = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::string(std::localeconv()->decimal_point) == ",") {
            used = name;
            break;
        }
    if (used == nullptr) {
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    CSparse A(2, 2, 4);
    fill(A, {{4, 1}, {1, 3}});
    std::vector<double> b{1, 2};
    CVec bv = view(b);
    const std::string out = tessel_test::captured_stdout([&] { Pos_Def_Con_Grad(A, bv); });
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(out, "bet 0.0625 alf 0.363636 ") << used;
}

// On the identity each solver is exact at its first step: nothing printed,
// b returned bit for bit; CG_Version_One stops there instead of dividing
// 0 by 0 on the next pass; Lanczos gives T = [1] at once.
TEST(SolverIdentityTest, ExactAtTheFirstStep) {
    for (unsigned int n : {1u, 2u, 5u}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<double> b0;
        for (unsigned int i = 0; i < n; ++i) b0.push_back(0.5 + i * 0.25 - (i % 2 ? 3.0 : 0.0));
        CSparse A(n, n, n);
        identity(A, n);

        struct Run {
            const char* name;
            std::function<void(CVec&)> solve;
        };
        const Run runs[] = {
            {"Pos_Def_Con_Grad", [&](CVec& v) { Pos_Def_Con_Grad(A, v); }},
            {"Sym_Indef_Bicon_Grad", [&](CVec& v) { Sym_Indef_Bicon_Grad(A, v); }},
            {"CG_Version_One", [&](CVec& v) { EXPECT_EQ(CG_Version_One(A, v), 0.0); }},
            {"steepest_descent", [&](CVec& v) { EXPECT_EQ(steepest_descent(A, v, 0.0), 1u); }},
        };
        for (const Run& run : runs) {
            SCOPED_TRACE(run.name);
            std::vector<double> b = b0;
            CVec bv = view(b);
            EXPECT_EQ(tessel_test::captured_stdout([&] { run.solve(bv); }), "");
            for (unsigned int i = 0; i < n; ++i) EXPECT_TRUE(same_bits(b[i], b0[i])) << i;
        }

        std::vector<double> alpha(n + 1, 9.0), beta(n + 1, 9.0);
        CVec av = view(alpha), bv = view(beta);
        EXPECT_EQ(LanczosTridiag(A, av, bv), 1u);
        std::vector<double> want_alpha(n + 1, 0.0);
        want_alpha[0] = 1.0;
        EXPECT_EQ(alpha, want_alpha);
        EXPECT_EQ(beta, std::vector<double>(n + 1, 0.0));
    }
}

// b = 0: every solver returns x = 0 without dividing 0 by 0, and prints
// nothing.
TEST(SolverZeroRhsTest, ZeroSolution) {
    CSparse A(3, 3, 5);
    fill(A, {{2, -1, 0}, {-1, 2, 0}, {0, 0, 5}});
    const std::vector<std::function<void(CVec&)>> solves = {
        [&](CVec& v) { Pos_Def_Con_Grad(A, v); },
        [&](CVec& v) { Sym_Indef_Bicon_Grad(A, v); },
        [&](CVec& v) { EXPECT_EQ(CG_Version_One(A, v), 0.0); },
        [&](CVec& v) { EXPECT_EQ(steepest_descent(A, v, 0.0), 0u); },
    };
    for (std::size_t k = 0; k < solves.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<double> b{0, -0.0, 0};
        CVec bv = view(b);
        EXPECT_EQ(tessel_test::captured_stdout([&] { solves[k](bv); }), "");
        for (double v : b) EXPECT_EQ(v, 0.0);
    }
}

// steepest_descent: a residual at or below the tolerance ends it before the
// first iteration with x = 0; just above, it iterates (here once: A = 2 I
// is solved exactly by the first step).
TEST(SteepestDescentTest, Tolerance) {
    struct Case {
        const char* name;
        double tol;
        unsigned int iterations;
        std::vector<double> x;
    };
    // b = (2, 4): r.r = 20.
    const Case cases[] = {
        {"above the residual", 21.0, 0, {0, 0}},
        {"at the residual", 20.0, 0, {0, 0}},
        {"just below", std::nextafter(20.0, 0.0), 1, {1, 2}},
        {"zero", 0.0, 1, {1, 2}},
    };
    CSparse A(2, 2, 2);
    fill(A, {{2, 0}, {0, 2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> b{2, 4};
        CVec bv = view(b);
        EXPECT_EQ(steepest_descent(A, bv, c.tol), c.iterations);
        EXPECT_EQ(b, c.x);
    }
}

// A NaN in b (or in A) gives NaN in every element, not a zero vector posing
// as a solution.
TEST(SteepestDescentTest, NanGivesNanEverywhere) {
    CSparse A(3, 3, 3);
    identity(A, 3);
    std::vector<double> b{1, NAN, 2};
    CVec bv = view(b);
    EXPECT_EQ(steepest_descent(A, bv, 1e-20), 0u);
    for (double v : b) EXPECT_TRUE(std::isnan(v));

    CSparse B(2, 2, 2);
    fill(B, {{1, 0}, {0, 1}});
    B(2, 2) = NAN;
    std::vector<double> c{1, 1};
    CVec cv = view(c);
    steepest_descent(B, cv, 1e-20);
    for (double v : c) EXPECT_TRUE(std::isnan(v));
}

// Matrices that are not positive definite make steepest_descent return:
// one blows up into NaN, the other grows by a factor 3 per step and meets
// the cap of 100 n + 100 iterations first. Both give NaN. The alarm turns a
// loop that never ends into a failure instead of a hang.
TEST(SteepestDescentTest, IndefiniteMatrixReturns) {
    struct Case {
        const char* name;
        double d2;
        bool capped;
    };
    const Case cases[] = {{"diag(1, -1)", -1.0, false}, {"diag(1, -2)", -2.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSparse A(2, 2, 2);
        fill(A, {{1, 0}, {0, c.d2}});
        std::vector<double> b{1, 1};
        CVec bv = view(b);
        alarm(20);
        const unsigned int count = steepest_descent(A, bv, 1e-20);
        alarm(0);
        if (c.capped) {
            EXPECT_EQ(count, 300u);
        } else {
            EXPECT_LT(count, 300u);
        }
        for (double v : b) EXPECT_TRUE(std::isnan(v));
    }
}

// LanczosTridiag of order 1 starts from e_1: T = [A(1, 1)].
TEST(LanczosTridiagTest, OrderOne) {
    CSparse A(1, 1, 1);
    A(1, 1) = -2.5;
    std::vector<double> alpha{7, 7}, beta{7, 7};
    CVec av = view(alpha), bv = view(beta);
    EXPECT_EQ(LanczosTridiag(A, av, bv), 1u);
    EXPECT_EQ(alpha, (std::vector<double>{-2.5, 0}));
    EXPECT_EQ(beta, (std::vector<double>{0, 0}));

    CSparse E;
    std::vector<double> none;
    CVec nv = view(none);
    EXPECT_EQ(LanczosTridiag(E, nv, nv), 0u);
}

// Lanczos on a 3 x 3 matrix, checked against the recurrence worked by hand
// from e_2: A = [[2, 1, 0], [1, 3, 1], [0, 1, 4]].
//   q1 = e2, A q1 = (1, 3, 1), a1 = 3; r = (1, 0, 1), b2 = sqrt 2,
//   q2 = (1, 0, 1)/sqrt 2, A q2 - b2 q1 = (2, 2, 4)/sqrt 2 - (0, sqrt 2, 0)
//   = (sqrt 2, 0, 2 sqrt 2), a2 = 3; r = (sqrt 2, 0, 2 sqrt 2) - 3 q2
//   = (-1, 0, 1)/sqrt 2, b3 = 1, q3 = (-1, 0, 1)/sqrt 2, a3 = 3.
TEST(LanczosTridiagTest, HandWorkedRecurrence) {
    CSparse A(3, 3, 7);
    fill(A, {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    std::vector<double> alpha(3), beta(3);
    CVec av = view(alpha), bv = view(beta);
    EXPECT_EQ(LanczosTridiag(A, av, bv), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_NEAR(alpha[i], 3.0, 8 * kEps);
    EXPECT_EQ(beta[0], 0.0);
    EXPECT_NEAR(beta[1], std::sqrt(2.0), 8 * kEps);
    EXPECT_NEAR(beta[2], 1.0, 8 * kEps);
}

// Contract exits: shapes that do not fit end the process before anything
// is read, tall matrices included (the gradient solvers used to reach their
// exit only through a vector difference).
TEST(SolverDeathTest, ShapesThatDoNotFitExit) {
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"steepest_descent tall",
         [] {
             CSparse A(3, 2, 2);
             std::vector<double> b{1, 1, 1};
             CVec v = view(b);
             steepest_descent(A, v, 0.0);
         }},
        {"steepest_descent tall, b of N()",
         [] {
             CSparse A(3, 2, 2);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             steepest_descent(A, v, 0.0);
         }},
        {"steepest_descent short b",
         [] {
             CSparse A(3, 3, 2);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             steepest_descent(A, v, 0.0);
         }},
        {"CG_Version_One tall",
         [] {
             CSparse A(3, 2, 2);
             std::vector<double> b{1, 1, 1};
             CVec v = view(b);
             CG_Version_One(A, v);
         }},
        {"CG_Version_One tall, b of N()",
         [] {
             CSparse A(3, 2, 2);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             CG_Version_One(A, v);
         }},
        {"Pos_Def_Con_Grad wide",
         [] {
             CSparse A(2, 3, 2);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             Pos_Def_Con_Grad(A, v);
         }},
        {"Pos_Def_Con_Grad long b",
         [] {
             CSparse A(2, 2, 2);
             std::vector<double> b{1, 1, 1};
             CVec v = view(b);
             Pos_Def_Con_Grad(A, v);
         }},
        {"Sym_Indef_Bicon_Grad tall",
         [] {
             CSparse A(3, 2, 2);
             std::vector<double> b{1, 1, 1};
             CVec v = view(b);
             Sym_Indef_Bicon_Grad(A, v);
         }},
        {"Sym_Indef_Bicon_Grad short b",
         [] {
             CSparse A(2, 2, 2);
             std::vector<double> b{1};
             CVec v = view(b);
             Sym_Indef_Bicon_Grad(A, v);
         }},
        {"LanczosTridiag not square",
         [] {
             CSparse A(2, 3, 2);
             std::vector<double> a(3), b(3);
             CVec av = view(a), bv = view(b);
             LanczosTridiag(A, av, bv);
         }},
        {"LanczosTridiag short alpha",
         [] {
             CSparse A(3, 3, 3);
             identity(A, 3);
             std::vector<double> a(2), b(3);
             CVec av = view(a), bv = view(b);
             LanczosTridiag(A, av, bv);
         }},
        // A detached entry with label 0 has no position to multiply by:
        // the copies of the lists refuse it as the products do.
        {"Sym_Indef_Bicon_Grad, unlabelled entry in a column list",
         [] {
             CSparse A(2, 2, 3);
             identity(A, 2);
             A(2, 1) = 7;
             A.row_unlink(2, 1);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             Sym_Indef_Bicon_Grad(A, v);
         }},
        {"Pos_Def_Con_Grad, unlabelled entry in a row list",
         [] {
             CSparse A(2, 2, 3);
             identity(A, 2);
             A(1, 2) = 7;
             A.col_unlink(1, 2);
             std::vector<double> b{1, 1};
             CVec v = view(b);
             Pos_Def_Con_Grad(A, v);
         }},
        {"LanczosTridiag short beta",
         [] {
             CSparse A(3, 3, 3);
             identity(A, 3);
             std::vector<double> a(3), b(2);
             CVec av = view(a), bv = view(b);
             LanczosTridiag(A, av, bv);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), "^$");
    }
}

// ---- Random sparse systems against a direct solve --------------------------------
//
// Symmetric matrices made by a fixed-seed generator (splitmix64, the same on
// every platform) with about per_row off-diagonal entries in each row on
// [-1, 1). The diagonal is the row's off-diagonal magnitude plus one, so the
// eigenvalues lie outside (-1, 1): positive definite with every diagonal
// element positive, indefinite with their signs alternating. Each solution
// is held to the scaled residual ||A x - b|| / (||A||_F ||x|| n eps) below
// 30 and to the solution of a pivoting sparse LU.

enum class Definiteness { Positive, Indefinite };

void random_symmetric(CSparse& A, unsigned int n, unsigned int per_row, Definiteness kind,
                      Rng& rng) {
    std::vector<double> off(n, 0.0);
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = 0; k < per_row; ++k) {
            const unsigned int j = 1 + rng.below(n);
            if (j == i) continue;
            const double v = rng.value();
            A(i, j) += v;
            A(j, i) += v;
            off[i - 1] += std::fabs(v);
            off[j - 1] += std::fabs(v);
        }
    for (unsigned int i = 1; i <= n; ++i) {
        const double sign = kind == Definiteness::Indefinite && i % 2 == 0 ? -1.0 : 1.0;
        A(i, i) = sign * (off[i - 1] + 1.0);
    }
}

// A x in long double through the row lists, so the check adds no rounding
// of its own that matters.
std::vector<double> residual(const CSparse& A, const std::vector<double>& x,
                             const std::vector<double>& b) {
    std::vector<double> r(b.size());
    for (unsigned int i = 1; i <= A.M(); ++i) {
        long double s = 0.0L;
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext)
            s += static_cast<long double>(A.elements[k].val) * x[A.elements[k].col - 1];
        r[i - 1] = static_cast<double>(s - b[i - 1]);
    }
    return r;
}

double scaled_residual(const CSparse& A, const std::vector<double>& x,
                       const std::vector<double>& b) {
    return tessel_test::euclidean_norm(residual(A, x, b)) /
           (frobenius(A) * tessel_test::euclidean_norm(x) * static_cast<double>(b.size()) * kEps);
}

// x of A x = b through the dense LU with row pivoting of A's values.
std::vector<double> direct_solve(const CSparse& A, const std::vector<double>& b) {
    const unsigned int n = A.N();
    tessel_test::Owned F(n, n);
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext)
            F[i - 1][A.elements[k].col - 1] += A.elements[k].val;
    pivot P(n, n);
    EXPECT_EQ(Crout_LU(F, P), n);
    std::vector<double> x(b);
    CVec xv = view(x);
    xv.Map(P.rowperm, nullptr).Lsolve(F).Usolve(F);
    return x;
}

double relative_difference(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
    return tessel_test::euclidean_norm(d) / tessel_test::euclidean_norm(y);
}

unsigned int count_of(const std::string& text, const std::string& word) {
    unsigned int k = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++k;
    return k;
}

struct RandomCase {
    unsigned int n, per_row;
    std::string name() const { return "n" + std::to_string(n) + "_k" + std::to_string(per_row); }
};

const RandomCase kRandomCases[] = {{10, 2}, {30, 4}, {100, 3}, {300, 5}, {1000, 4}};

class RandomSystemTest : public testing::TestWithParam<RandomCase> {};

// Solves one random system with every solver that applies to its class and
// checks each answer; iteration counts are recorded as test properties.
void check_solvers(const RandomCase& c, Definiteness kind) {
    Rng rng{0xC0FFEE00ull + c.n * 7 + c.per_row + (kind == Definiteness::Indefinite ? 1 : 0)};
    CSparse A(c.n, c.n, 2 * c.n * c.per_row + c.n);
    random_symmetric(A, c.n, c.per_row, kind, rng);
    std::vector<double> b(c.n);
    for (double& v : b) v = rng.value();
    const std::vector<double> x_direct = direct_solve(A, b);
    const double normA = frobenius(A);
    const std::string prefix = kind == Definiteness::Positive ? "spd_" : "indefinite_";

    struct Run {
        const char* name;
        bool positive_only;
        // True for the methods that stop at ||r|| < 1e-10 ||b||: they are
        // held to that level, which lies above the rounding level the
        // scaled ratio measures; the others run to rounding.
        bool relative_stop;
        // Solves in place and returns the iteration count.
        std::function<unsigned int(CVec&)> solve;
    };
    const Run runs[] = {
        {"steepest_descent", true, false,
         [&](CVec& v) {
             // Squared residual at a few units of rounding of A x.
             const double level = 4.0 * c.n * kEps * normA * tessel_test::euclidean_norm(x_direct);
             return steepest_descent(A, v, level * level);
         }},
        {"CG_Version_One", true, false,
         [&](CVec& v) {
             CG_Version_One(A, v);
             return c.n;
         }},
        {"Pos_Def_Con_Grad", true, true,
         [&](CVec& v) {
             return 1 +
                    count_of(tessel_test::captured_stdout([&] { Pos_Def_Con_Grad(A, v); }), "bet ");
         }},
        {"Sym_Indef_Bicon_Grad", false, true,
         [&](CVec& v) {
             return 1 + count_of(tessel_test::captured_stdout([&] { Sym_Indef_Bicon_Grad(A, v); }),
                                 "\n");
         }},
    };
    for (const Run& run : runs) {
        if (run.positive_only && kind != Definiteness::Positive) continue;
        SCOPED_TRACE(run.name);
        std::vector<double> x(b);
        CVec xv = view(x);
        const unsigned int iterations = run.solve(xv);
        testing::Test::RecordProperty(prefix + run.name + "_iterations",
                                      std::to_string(iterations));
        const double ratio = scaled_residual(A, x, b);
        const double diff = relative_difference(x, x_direct);
        testing::Test::RecordProperty(prefix + run.name + "_scaled_residual",
                                      std::to_string(ratio));
        testing::Test::RecordProperty(prefix + run.name + "_difference", std::to_string(diff));
        if (run.relative_stop) {
            // The recurrence's residual met the level; the true one may
            // differ from it by rounding of the size of the scaled ratio's.
            const double relative = tessel_test::euclidean_norm(residual(A, x, b)) /
                                    tessel_test::euclidean_norm(b);
            EXPECT_LT(relative, 1e-10 + 30.0 * c.n * kEps * normA * tessel_test::euclidean_norm(x) /
                                            tessel_test::euclidean_norm(b));
        } else {
            EXPECT_TRUE(ScaledOK(ratio));
        }
        EXPECT_LT(diff, 1e-9);
    }
}

TEST_P(RandomSystemTest, PositiveDefinite) { check_solvers(GetParam(), Definiteness::Positive); }

TEST_P(RandomSystemTest, Indefinite) { check_solvers(GetParam(), Definiteness::Indefinite); }

// Eigenvalues of a symmetric dense matrix, ascending.
std::vector<double> eigenvalues(tessel_test::Owned& M) {
    tessel_test::Owned V, Dr, Di;
    EXPECT_EQ(eig(M, V, Dr, Di, nullptr), 0);
    return tessel_test::row_of(Dr, 0);
}

// A full Lanczos run on a small symmetric matrix: T, in the vector-held
// form, fed to alg_823 has A's eigenvalues (those of A from the dense
// symmetric eigen solver).
TEST(LanczosTridiagTest, TridiagonalKeepsTheEigenvalues) {
    const unsigned int n = 8;
    Rng rng{0x1A2C05ull};
    CSparse A(n, n, 6 * n + n);
    random_symmetric(A, n, 3, Definiteness::Indefinite, rng);
    std::vector<double> alpha(n), beta(n);
    CVec av = view(alpha), bv = view(beta);
    ASSERT_EQ(LanczosTridiag(A, av, bv), n);
    EXPECT_EQ(beta[0], 0.0);

    tessel_test::Owned dense(n, n);
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext)
            dense[i - 1][A.elements[k].col - 1] += A.elements[k].val;
    const std::vector<double> want = eigenvalues(dense);
    alg_823(av, bv);
    std::vector<double> got(alpha);
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(ScaledOK(tessel_test::scaled_value_error(got, want, frobenius(A))));
}

// ---- The same bits as the list-walking solvers ---------------------------------
//
// Pos_Def_Con_Grad, Sym_Indef_Bicon_Grad and LanczosTridiag read A through
// copies of its lists and fuse their vector loops. They must give, bit for
// bit, what the list walks and vector operators of solvers_reference.h
// give: the solution, T, and every printed number. The matrices take both
// paths of the transposed product: one copy when the column lists repeat
// the row lists, a second copy otherwise (entries made in a shuffled
// order, a mirror one unit in the last place off, duplicates and entries
// detached from one list).

// The 5-point Laplacian of a g x g grid, its positions entered row by row,
// or in a shuffled order.
void laplacian(CSparse& A, unsigned int g, bool shuffled) {
    struct At {
        unsigned int i, j;
        double v;
    };
    std::vector<At> at;
    for (unsigned int r = 0; r < g; ++r)
        for (unsigned int c = 0; c < g; ++c) {
            const unsigned int i = r * g + c + 1;
            if (r > 0) at.push_back({i, i - g, -1});
            if (c > 0) at.push_back({i, i - 1, -1});
            at.push_back({i, i, 4});
            if (c + 1 < g) at.push_back({i, i + 1, -1});
            if (r + 1 < g) at.push_back({i, i + g, -1});
        }
    if (shuffled) {
        Rng rng{0x5A0FFull};
        for (std::size_t k = at.size(); k > 1; --k)
            std::swap(at[k - 1], at[rng.below(static_cast<unsigned int>(k))]);
    }
    for (const At& e : at) A(e.i, e.j) = e.v;
}

// A random symmetric matrix entered row by row from its dense form, so its
// column lists repeat its row lists; or its lower triangle and diagonal
// first, then the upper, so they do not.
void row_by_row(CSparse& A, unsigned int n, Definiteness kind, Rng& rng, bool lower_first = false) {
    CSparse S(n, n, 12 * n);
    random_symmetric(S, n, 4, kind, rng);
    tessel_test::Owned dense(n, n);
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = S.rowhead[i - 1]->rownext; k != 0; k = S.elements[k].rownext)
            dense[i - 1][S.elements[k].col - 1] += S.elements[k].val;
    for (int pass = 0; pass < (lower_first ? 2 : 1); ++pass)
        for (unsigned int i = 1; i <= n; ++i)
            for (unsigned int j = 1; j <= n; ++j) {
                if (lower_first && (pass == 0) != (j <= i)) continue;
                if (dense[i - 1][j - 1] != 0.0) A(i, j) = dense[i - 1][j - 1];
            }
}

struct SameBitsCase {
    const char* name;
    unsigned int n;
    bool one_copy;  // the column lists repeat the row lists
    std::function<void(CSparse&, Rng&)> fill;
};

const SameBitsCase kSameBitsCases[] = {
    {"2 x 2 worked example", 2, true,
     [](CSparse& A, Rng&) {
         fill(A, {{4, 1}, {1, 3}});
     }},
    {"Laplacian 20 x 20", 400, true, [](CSparse& A, Rng&) { laplacian(A, 20, false); }},
    {"Laplacian 20 x 20, shuffled", 400, false, [](CSparse& A, Rng&) { laplacian(A, 20, true); }},
    {"Laplacian 12 x 12, a mirror one ulp off", 144, false,
     [](CSparse& A, Rng&) {
         laplacian(A, 12, false);
         A(30, 31) = std::nextafter(-1.0, 0.0);
     }},
    {"Laplacian 12 x 12, shuffled, head counts off by one", 144, false,
     [](CSparse& A, Rng&) {
         // The copies place each line from its head's count; counts a host
         // has changed must not change what is read.
         laplacian(A, 12, true);
         ++A.rowcount(3);
         --A.rowcount(7);
         ++A.colcount(5);
         --A.colcount(6);
     }},
    {"random definite, row by row", 300, true,
     [](CSparse& A, Rng& rng) { row_by_row(A, 300, Definiteness::Positive, rng); }},
    {"random indefinite, row by row", 250, true,
     [](CSparse& A, Rng& rng) { row_by_row(A, 250, Definiteness::Indefinite, rng); }},
    {"random indefinite, lower triangle first", 250, false,
     [](CSparse& A, Rng& rng) { row_by_row(A, 250, Definiteness::Indefinite, rng, true); }},
    {"random definite, mirrored in pairs", 300, true,
     [](CSparse& A, Rng& rng) { random_symmetric(A, 300, 4, Definiteness::Positive, rng); }},
    {"random indefinite, mirrored in pairs", 200, true,
     [](CSparse& A, Rng& rng) { random_symmetric(A, 200, 3, Definiteness::Indefinite, rng); }},
    {"duplicates and entries detached from one list", 60, false,
     [](CSparse& A, Rng& rng) {
         // Labels as a factorization leaves them, so that a detached entry's
         // index is its own line's position.
         for (unsigned int i = 1; i <= 60; ++i) {
             A.rowhead[i - 1]->row = i;
             A.colhead[i - 1]->col = i;
         }
         random_symmetric(A, 60, 3, Definiteness::Positive, rng);
         A.stash(5, 9) = 0.25;
         A.stash(9, 5) = 0.25;
         A.stash(17, 17) = 1.5;
         A.row_unlink(12, 12);  // still in column 12's list
         A.col_unlink(40, 40);  // still in row 40's list
     }},
};

class SameBitsTest : public testing::TestWithParam<SameBitsCase> {};

std::vector<double> rhs_of(unsigned int n, Rng& rng) {
    std::vector<double> b(n);
    for (double& v : b) v = rng.value();
    return b;
}

void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    unsigned int differ = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same_bits(got[i], want[i])) ++differ;
    EXPECT_EQ(differ, 0u) << "first element: " << got[0] << " against " << want[0];
}

// Each solver's output against the reference's, and the path the case is
// meant to take.
TEST_P(SameBitsTest, SolutionsTridiagonalsAndLines) {
    const SameBitsCase& c = GetParam();
    Rng rng{0xB175ull + c.n};
    CSparse A(c.n, c.n, 16 * c.n + 8);
    c.fill(A, rng);
    const std::vector<double> b = rhs_of(c.n, rng);
    {
        const Ostrin::Algorithm::detail::LineCopy rows = Ostrin::Algorithm::detail::copy_rows(A);
        EXPECT_EQ(Ostrin::Algorithm::detail::cols_repeat_rows(A, rows), c.one_copy);
    }

    struct Solver {
        const char* name;
        std::function<void(CSparse&, CVec&)> library, reference;
    };
    const Solver solvers[] = {
        {"Pos_Def_Con_Grad", [](CSparse& M, CVec& v) { Pos_Def_Con_Grad(M, v); },
         [](CSparse& M, CVec& v) { tessel_reference::Pos_Def_Con_Grad(M, v); }},
        {"Sym_Indef_Bicon_Grad", [](CSparse& M, CVec& v) { Sym_Indef_Bicon_Grad(M, v); },
         [](CSparse& M, CVec& v) { tessel_reference::Sym_Indef_Bicon_Grad(M, v); }},
    };
    for (const Solver& s : solvers) {
        SCOPED_TRACE(s.name);
        std::vector<double> x = b, y = b;
        CVec xv = view(x), yv = view(y);
        const std::string got = tessel_test::captured_stdout([&] { s.library(A, xv); });
        const std::string want = tessel_test::captured_stdout([&] { s.reference(A, yv); });
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(got, want);
        expect_same_bits(x, y);
    }

    SCOPED_TRACE("LanczosTridiag");
    std::vector<double> a1(c.n + 1, 9.0), b1(c.n + 1, 9.0), a2(c.n + 1, 7.0), b2(c.n + 1, 7.0);
    CVec a1v = view(a1), b1v = view(b1), a2v = view(a2), b2v = view(b2);
    EXPECT_EQ(LanczosTridiag(A, a1v, b1v), tessel_reference::LanczosTridiag(A, a2v, b2v));
    expect_same_bits(a1, a2);
    expect_same_bits(b1, b2);
}

INSTANTIATE_TEST_SUITE_P(Matrices, SameBitsTest, testing::ValuesIn(kSameBitsCases),
                         [](const testing::TestParamInfo<SameBitsCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Orders, RandomSystemTest, testing::ValuesIn(kRandomCases),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                             return info.param.name();
                         });

}  // namespace
