// Interior-point linear and quadratic programming: the iteration lines as
// text, the factor's entry count, the worked examples with their captured
// output, the statuses of problems the method cannot solve, factors larger
// than the old storage estimate, and the contract exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "frame/iteration_lines.h"
#include "optimize/reading.h"
#include "capture.h"
#include "support.h"
#include "tessel/optimize.h"
#include "tessel/sparse.h"

namespace {

using namespace Ostrin::Algorithm;
using Math::CMatrix;
using Math::CSparse;
using Math::CVec;
using tessel_test::Holds;
using tessel_test::Owned;
using tessel_test::Rows;

// A golden file of console text beside the script that wrote it.
std::string data_path(const std::string& name) {
    return std::string(TESSEL_TEST_DATA_DIR) + "/optimize/" + name;
}

// The sparse matrix with A's nonzero elements, stored row by row.
CSparse sparse_of(const CMatrix& A) {
    unsigned int nz = 0;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j) nz += A[i][j] != 0.0;
    CSparse S(A.M(), A.N(), nz);
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j)
            if (A[i][j] != 0.0) S(i + 1, j + 1) = A[i][j];
    return S;
}

using tessel_test::captured_stdout;
using tessel_test::Prints;
using tessel_test::PrintsFile;
using tessel_test::Vec;

// Restores solver_verbose when a test that changed it ends.
struct Verbosity {
    int previous;
    explicit Verbosity(int v) : previous(Math::set_solver_verbose(v)) {}
    ~Verbosity() { Math::set_solver_verbose(previous); }
};

bool all_positive(const std::vector<double>& v) {
    for (double d : v)
        if (!(d > 0.0)) return false;
    return true;
}

// ---- Iteration lines ------------------------------------------------------

std::string printf_values(int k, double p, double r, double d, double s, double g) {
    char text[512];
    std::snprintf(text, sizeof text, "%3d %14.7e %8.1e %14.7e %8.1e %8.1e", k, p, r, d, s, g);
    return text;
}

// Every format against the C library's printf of the same values, in the
// "C" locale the tests run in: widths, signs, exponents of three digits,
// infinities, NaN, counters past the field width.
TEST(IterationLinesTest, FormatsAsPrintfInTheCLocale) {
    const double inf = HUGE_VAL;
    const std::vector<std::vector<double>> cases = {
        {0, 30.0, 37.0, 70.0, 12.0, 500.0},
        {14, 4.99999985, 3.2e-16, -5.0000001, 0.0, 2.2e-7},
        {200, -1.7976931348623157e308, 5e-324, 1e-300, 9.96e99, 9.95e-5},
        {1234, -0.0, inf, -inf, std::nan(""), 1.0},
    };
    for (const auto& c : cases) {
        const int k = static_cast<int>(c[0]);
        EXPECT_EQ(detail::format_iteration_values(k, c[1], c[2], c[3], c[4], c[5]),
                  printf_values(k, c[1], c[2], c[3], c[4], c[5]));
    }
    char text[512];
    for (double theta : {1.0, 0.80537123, 0.9999951, 1e-6, 0.0, 123456.0}) {
        std::snprintf(text, sizeof text, " Theta: %8.5f\n", theta);
        EXPECT_EQ(detail::format_theta(theta), text);
    }
    for (int status : {0, -1, -57, 201, 123456, -2147483647 - 1}) {
        std::snprintf(text, sizeof text, " status: %5d\n", status);
        EXPECT_EQ(detail::format_status(status), text);
        std::snprintf(text, sizeof text, "Return status = %d\n", status);
        EXPECT_EQ(detail::format_return_status(status), text);
    }
}

// A host locale with a decimal comma changes nothing.
TEST(IterationLinesTest, IgnoresTheHostLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    char host[16];
    std::snprintf(host, sizeof host, "%.1f", 0.5);  // "0,5" where the locale took
    const std::string line = detail::format_iteration_values(3, 1.5, 0.25, -2.5, 1e-7, 0.125);
    const std::string theta = detail::format_theta(0.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(line, "  3  1.5000000e+00  2.5e-01 -2.5000000e+00  1.0e-07  1.2e-01");
    EXPECT_EQ(theta, " Theta:  0.50000\n");
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_STREQ(host, "0,5") << "the host locale " << set << " did not take";
}

// ---- The factor's entry count ------------------------------------------------

// The exact count is what the factorization stores for generic values, for
// both systems and both readings of A: random patterns with an empty row and
// column, a dense row, a single column.
TEST(FactorEntryCountTest, EqualsTheEntriesOfTheFactor) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> value(0.5, 2.0);
    struct Shape {
        unsigned int m, n;
        double density;
    };
    for (const Shape sh : {Shape{1, 20, 1.0}, Shape{30, 2, 1.0}, Shape{12, 9, 0.25},
                           Shape{7, 15, 0.4}, Shape{25, 1, 0.5}, Shape{40, 33, 0.08}}) {
        SCOPED_TRACE(testing::Message() << sh.m << " x " << sh.n);
        Owned A(sh.m, sh.n);
        std::bernoulli_distribution keep(sh.density);
        for (unsigned int i = 0; i < sh.m; ++i)
            for (unsigned int j = 0; j < sh.n; ++j) A[i][j] = keep(gen) ? value(gen) : 0.0;
        if (sh.m > 3) {
            for (unsigned int j = 0; j < sh.n; ++j) A[2][j] = 0.0;  // an empty row
            for (unsigned int i = 0; i < sh.m; ++i) A[i][0] = 0.0;  // an empty column
        }
        CSparse S = sparse_of(A);
        detail::DenseReading dense{A};
        detail::SparseReading sparse{S};
        const unsigned int order = sh.m + sh.n;

        const std::uint64_t lp = detail::lp_factor_entries(dense);
        EXPECT_EQ(detail::lp_factor_entries(sparse), lp);
        Vec D(Vec::Zeros{}, order);
        for (unsigned int i = 0; i < order; ++i) D[i] = i < sh.m ? -value(gen) : value(gen);
        CSparse L(order, order, order * order);
        L.LDLt_QD(A, D);
        EXPECT_EQ(L.NZ(), lp);

        const std::uint64_t qp = detail::qp_factor_entries(dense);
        for (unsigned int i = 0; i < order; ++i) D[i] = i < sh.n ? -value(gen) : value(gen);
        CSparse Lt(order, order, order * order);
        Lt.LDLt_QDt(A, D);
        EXPECT_EQ(Lt.NZ(), qp);
    }
    // The two shapes whose factors outgrow the old estimate of 6 per element.
    Owned row(Rows{std::vector<double>(20, 1.0)});
    detail::DenseReading r{row};
    EXPECT_EQ(detail::lp_factor_entries(r), 210u);
    Owned tall(Rows(30, std::vector<double>{1.0, 1.0}));
    detail::DenseReading t{tall};
    EXPECT_EQ(detail::qp_factor_entries(t), 495u);
}

// ---- Linear programs ---------------------------------------------------------

const Rows kA3x2 = {{1, 0}, {0, 1}, {1, 1}};

// The 3 x 2 example: the solution, its lines, and the same results, lines
// and bits from the sparse overload.
TEST(IntPtTest, SolvesTheThreeByTwoExampleDenseAndSparse) {
    Owned A(kA3x2);
    CSparse S = sparse_of(A);
    Vec b({2, 2, 3}), c({2, 1});
    Vec x(Vec::Zeros{}, 2), y(Vec::Zeros{}, 3), xs(Vec::Zeros{}, 2), ys(Vec::Zeros{}, 3);
    int status = -99, status_sparse = -99;
    EXPECT_TRUE(PrintsFile([&] { status = Math::INT_PT(A, b, c, x, y, 0.0); },
                           data_path("lp_3x2_lines.txt")));
    EXPECT_TRUE(PrintsFile([&] { status_sparse = Math::INT_PT(S, b, c, xs, ys, 0.0); },
                           data_path("lp_3x2_lines.txt")));

    EXPECT_EQ(status, Math::kSolverConverged);
    EXPECT_TRUE(Holds(x.values(), {2, 1}, 1e-5));
    EXPECT_TRUE(Holds(y.values(), {1, 0, 1}, 1e-5));

    EXPECT_EQ(status_sparse, status);
    for (unsigned int j = 0; j < 2; ++j) EXPECT_TRUE(tessel_test::same_bits(xs[j], x[j]));
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(tessel_test::same_bits(ys[i], y[i]));
}

// A start point that already meets the tolerances: one line completed by
// the status, and the vectors untouched.
TEST(LoopLpTest, StartPointAtTheOptimumReturnsAtOnce) {
    const double t = std::ldexp(1.0, -27);
    Owned A(kA3x2);
    CSparse S = sparse_of(A);
    Vec b({2 + t, 1 + t, 3 + t}), c({2 - t, 1});
    const std::vector<double> x0 = {2, 1}, z0 = {t, t}, y0 = {1, t, 1}, w0 = {t, t, t};
    for (int sparse = 0; sparse < 2; ++sparse) {
        Vec x(x0), z(z0), y(y0), w(w0);
        int status = -99;
        EXPECT_TRUE(PrintsFile(
            [&] {
                status = sparse ? Math::Loop_LP(S, b, c, x, z, y, w, 0.0)
                                : Math::Loop_LP(A, b, c, x, z, y, w, 0.0);
            },
            data_path("lp_start_at_optimum_lines.txt")));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(x.values(), x0);
        EXPECT_EQ(z.values(), z0);
        EXPECT_EQ(y.values(), y0);
        EXPECT_EQ(w.values(), w0);
    }
}

// Data far from unit scale: a converged status must mean the optimum. The
// 1 x 1 problem met the absolute tolerances 1.2 % beyond its constraint;
// the 3 x 2 example with its rows (and b) scaled by powers of ten, dense
// and sparse, must solve to the unscaled optimum or say it did not.
TEST(IntPtTest, BadlyScaledDataConvergesOnlyAtTheOptimum) {
    Verbosity quiet(0);
    struct Case {
        const char* name;
        Rows A;
        std::vector<double> b, c, x;
    };
    const Case cases[] = {
        {"tiny row and objective",
         {{6.92649e-06}},
         {1.01256e-05},
         {0.0023269},
         {1.01256e-05 / 6.92649e-06}},
        {"rows times 1e-6",
         {{1e-6, 0}, {0, 1e-6}, {1e-6, 1e-6}},
         {2e-6, 2e-6, 3e-6},
         {2, 1},
         {2, 1}},
        {"rows times 1e6", {{1e6, 0}, {0, 1e6}, {1e6, 1e6}}, {2e6, 2e6, 3e6}, {2, 1}, {2, 1}},
        {"rows times 1e-6, 1, 1e6",
         {{1e-6, 0}, {0, 1}, {1e6, 1e6}},
         {2e-6, 2, 3e6},
         {2, 1},
         {2, 1}},
        {"rows times 1e5, 1e-5, 1e-3",
         {{1e5, 0}, {0, 1e-5}, {1e-3, 1e-3}},
         {2e5, 2e-5, 3e-3},
         {2, 1},
         {2, 1}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Owned A(cs.A);
        CSparse S = sparse_of(A);
        for (int sparse = 0; sparse < 2; ++sparse) {
            Vec b(cs.b), c(cs.c), x(Vec::Zeros{}, A.N()), y(Vec::Zeros{}, A.M());
            int status = -99;
            captured_stdout([&] {
                status = sparse ? Math::INT_PT(S, b, c, x, y, 0.0)
                                : Math::INT_PT(A, b, c, x, y, 0.0);
            });
            EXPECT_EQ(status, 0) << sparse;
            for (std::size_t j = 0; j < cs.x.size(); ++j)
                EXPECT_NEAR(x[j], cs.x[j], 1e-6 * cs.x[j]) << sparse << " " << j;
        }
    }
}

// solver_verbose = 0 silences every line but "Return status = ".
TEST(IntPtTest, QuietRunStillPrintsTheReturnStatus) {
    Verbosity quiet(0);
    Owned A(kA3x2);
    Vec b({2, 2, 3}), c({2, 1}), x(Vec::Zeros{}, 2), y(Vec::Zeros{}, 3);
    EXPECT_TRUE(Prints([&] { Math::INT_PT(A, b, c, x, y, 0.0); }, "Return status = 0\n"));
    Owned Q(Rows{{1, 1}});
    Vec bq({2}), cq({0, 0}), xq(Vec::Zeros{}, 2), yq(Vec::Zeros{}, 1);
    EXPECT_TRUE(Prints([&] { Math::INT_PTQ(Q, bq, cq, xq, yq, 0.0); }, "Return status = 0\n"));
}

// Lines read back from captured output: each iteration's Theta.
std::vector<double> thetas(const std::string& text) {
    std::vector<double> out;
    for (std::size_t at = text.find("Theta:"); at != std::string::npos;
         at = text.find("Theta:", at + 1))
        out.push_back(std::strtod(text.c_str() + at + 6, nullptr));
    return out;
}

// Problems without a solution end with a nonzero status, printed and
// returned alike, the iterate still strictly positive and no step longer
// than 1; f shifts only the printed objectives.
TEST(IntPtTest, InfeasibleAndUnboundedProblemsEndWithNonzeroStatus) {
    struct Case {
        const char* name;
        Rows A;
        std::vector<double> b, c;
    };
    const Case cases[] = {
        {"infeasible: x1 <= -1", {{1}}, {-1}, {1}},
        {"infeasible: x1 + x2 <= 1 and -x1 - x2 <= -3", {{1, 1}, {-1, -1}}, {1, -3}, {1, 1}},
        {"unbounded: -x1 <= 1", {{-1}}, {1}, {1}},
        {"unbounded: x1 - x2 <= 1", {{1, -1}}, {1}, {1, 1}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Owned A(cs.A);
        CSparse S = sparse_of(A);
        Vec b(cs.b), c(cs.c), x(Vec::Zeros{}, A.N()), y(Vec::Zeros{}, A.M()),
            xs(Vec::Zeros{}, A.N()), ys(Vec::Zeros{}, A.M());
        int status = 0, sparse_status = 0;
        const std::string text = captured_stdout(
            [&] { status = Math::INT_PT(A, b, c, x, y, 0.5); });
        const std::string sparse_text = captured_stdout(
            [&] { sparse_status = Math::INT_PT(S, b, c, xs, ys, 0.5); });
        EXPECT_NE(status, 0);
        EXPECT_TRUE(status == Math::kSolverStepCap || status < 0) << status;
        EXPECT_EQ(sparse_status, status);
        EXPECT_EQ(sparse_text, text);
        EXPECT_NE(text.find("Return status = " + std::to_string(status) + "\n"), std::string::npos);
        EXPECT_TRUE(all_positive(x.values()));
        EXPECT_TRUE(all_positive(y.values()));
        for (double th : thetas(text)) EXPECT_LE(th, 1.0);
    }
}

// The status of a first step that fails is -1, a step-failure status and
// not a cancellation; the vectors keep the start point.
TEST(LoopLpTest, FailedFirstStepLeavesTheStartPoint) {
    // Far from the boundary in every direction but one: the Newton step
    // drives w1 to minus a huge multiple of itself.
    Owned A(Rows{{1}});
    Vec b(std::vector<double>{-1e12}), c(std::vector<double>{1});
    Vec x(std::vector<double>{1}), z(std::vector<double>{1}), y(std::vector<double>{1});
    Vec w(std::vector<double>{1e-12});
    int status = 0;
    const std::string text = captured_stdout(
        [&] { status = Math::Loop_LP(A, b, c, x, z, y, w, 0.0); });
    EXPECT_EQ(status, Math::solver_step_failed(0));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(x.values(), std::vector<double>{1});
    EXPECT_EQ(w.values(), std::vector<double>{1e-12});
    // The Theta ends the iteration line; the status stands on its own.
    EXPECT_NE(text.find(" Theta:  0.00000\n status:    -1\n"), std::string::npos) << text;
}

// A problem without rows or without columns takes the same road: the
// factor is diagonal, the products empty.
TEST(IntPtTest, EmptyShapesConverge) {
    Owned no_rows(Rows{}, "", 2), no_cols(2, 0);
    Vec b0(Vec::Zeros{}, 0), c2({-1, -2}), x2(Vec::Zeros{}, 2), y0(Vec::Zeros{}, 0);
    Vec b2({1, 2}), c0(Vec::Zeros{}, 0), x0(Vec::Zeros{}, 0), y2(Vec::Zeros{}, 2);
    int status = -99;
    captured_stdout([&] { status = Math::INT_PT(no_rows, b0, c2, x2, y0, 0.0); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Holds(x2.values(), {0, 0}, 1e-6));
    captured_stdout([&] { status = Math::INT_PT(no_cols, b2, c0, x0, y2, 0.0); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Holds(y2.values(), {0, 0}, 1e-6));
    captured_stdout([&] { status = Math::INT_PTQ(no_cols, b2, c0, x0, y2, 0.0); });
    EXPECT_NE(status, 0);  // A x >= b > 0 has no solution without columns
}

// A factor that needs more than 6 entries per element of A (a dense row
// with n > 10 m + 1) solves, through both overloads, with the setting at 6
// and even at 1.
TEST(IntPtTest, FactorLargerThanTheEstimateSolves) {
    std::vector<double> ones(20, 1.0), costs;
    for (int j = 0; j < 20; ++j) costs.push_back(1.0 + j / 40.0);
    Owned A(Rows{ones});
    CSparse S = sparse_of(A);
    Vec b({4}), c(costs);
    for (unsigned int factor : {6u, 1u}) {
        SCOPED_TRACE(factor);
        const unsigned int previous = Math::set_ldl_fill_factor(factor);
        Vec x(Vec::Zeros{}, 20), y(Vec::Zeros{}, 1), xs(Vec::Zeros{}, 20), ys(Vec::Zeros{}, 1);
        int status = -99, sparse_status = -99;
        captured_stdout([&] {
            status = Math::INT_PT(A, b, c, x, y, 0.0);
            sparse_status = Math::INT_PT(S, b, c, xs, ys, 0.0);
        });
        Math::set_ldl_fill_factor(previous);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(sparse_status, 0);
        // The best column takes the whole budget: x20 = 4, dual y = its cost.
        std::vector<double> want(20, 0.0);
        want[19] = 4.0;
        EXPECT_TRUE(Holds(x.values(), want, 1e-5));
        EXPECT_TRUE(Holds(y.values(), {costs[19]}, 1e-5));
        // Row sums of 20 terms run in another order through the lists.
        EXPECT_TRUE(Holds(xs.values(), x.values(), 1e-12));
    }
}

TEST(SolverSettingsTest, InitialValuesAndSetters) {
    EXPECT_EQ(Math::solver_verbose, 1);
    EXPECT_EQ(Math::ldl_fill_factor, 6u);
    EXPECT_EQ(Math::set_solver_verbose(0), 1);
    EXPECT_EQ(Math::set_solver_verbose(1), 0);
    EXPECT_EQ(Math::set_ldl_fill_factor(9), 6u);
    EXPECT_EQ(Math::set_ldl_fill_factor(6), 9u);
}

// ---- Quadratic programs ------------------------------------------------------

// The 1 x 2 example: x = (1, 1), y = 1, its lines, and the status returned.
TEST(IntPtqTest, SolvesTheOneByTwoExample) {
    Owned A(Rows{{1, 1}});
    Vec b({2}), c({0, 0}), x(Vec::Zeros{}, 2), y(Vec::Zeros{}, 1);
    int status = -99;
    EXPECT_TRUE(PrintsFile([&] { status = Math::INT_PTQ(A, b, c, x, y, 0.0); },
                           data_path("qp_1x2_lines.txt")));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Holds(x.values(), {1, 1}, 1e-5));
    EXPECT_TRUE(Holds(y.values(), {1}, 1e-5));
}

// Started on its optimum, the QP prints one line completed by the status
// and leaves the vectors as they were.
TEST(LoopQpiTest, StartPointAtTheOptimumReturnsAtOnce) {
    const double t = std::ldexp(1.0, -27);
    Owned A(Rows{{1, 1}});
    Vec b({2 - t}), c({t, t});
    const std::vector<double> x0 = {1, 1}, z0 = {t, t}, y0 = {1}, w0 = {t};
    Vec x(x0), z(z0), y(y0), w(w0);
    int status = -99;
    EXPECT_TRUE(PrintsFile([&] { status = Math::Loop_QPI(A, b, c, x, z, y, w, 0.0); },
                           data_path("qp_start_at_optimum_lines.txt")));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(x.values(), x0);
    EXPECT_EQ(z.values(), z0);
    EXPECT_EQ(y.values(), y0);
    EXPECT_EQ(w.values(), w0);
}

// With c = -p the solution is the nearest point of {x >= 0, A x >= b} to
// p: against points found by geometry, and no sampled feasible point is
// nearer.
TEST(IntPtqTest, WithMinusPFindsTheNearestFeasiblePoint) {
    struct Case {
        const char* name;
        Rows A;
        std::vector<double> b, p, nearest;
    };
    const Case cases[] = {
        {"p below the half-plane x1 + x2 >= 2", {{1, 1}}, {2}, {0.5, 0.5}, {1, 1}},
        {"p outside the orthant", {{1, 1}}, {2}, {3, -1}, {3, 0}},
        {"p feasible", {{1, 1}}, {2}, {2, 3}, {2, 3}},
        {"corner of two half-planes", {{1, 0}, {0, 1}}, {1, 2}, {0, 0}, {1, 2}},
        {"a slab's edge in three dimensions",
         {{1, 1, 1}, {-1, -1, -1}},
         {3, -6},
         {5, 5, 5},
         {2, 2, 2}},
    };
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> coord(0.0, 8.0);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Owned A(cs.A);
        std::vector<double> minus_p;
        for (double v : cs.p) minus_p.push_back(-v);
        Vec b(cs.b), c(minus_p), x(Vec::Zeros{}, A.N()), y(Vec::Zeros{}, A.M());
        int status = -99;
        captured_stdout([&] { status = Math::INT_PTQ(A, b, c, x, y, 0.0); });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(Holds(x.values(), cs.nearest, 1e-5));
        auto dist = [&](const std::vector<double>& q) {
            double s = 0;
            for (std::size_t j = 0; j < q.size(); ++j) s += (q[j] - cs.p[j]) * (q[j] - cs.p[j]);
            return std::sqrt(s);
        };
        const double got = dist(x.values());
        for (int trial = 0; trial < 2000; ++trial) {
            std::vector<double> q(A.N());
            for (double& v : q) v = coord(gen);
            bool feasible = true;
            for (unsigned int i = 0; i < A.M(); ++i) {
                double s = 0;
                for (unsigned int j = 0; j < A.N(); ++j) s += A[i][j] * q[j];
                feasible = feasible && s >= cs.b[i];
            }
            if (feasible) {
                EXPECT_GE(dist(q), got - 1e-5);
            }
        }
    }
}

// Active constraints whose multipliers vanish (the answer lies where two
// bounds meet, or on a bound that p itself touches): the tolerances on the
// gap alone left x up to 7.5e-4 away; a converged x must lie within the
// documented 1e-4 of the nearest point.
TEST(IntPtqTest, DegenerateActiveConstraintsKeepXWithinTheBound) {
    Verbosity quiet(0);
    struct Case {
        const char* name;
        std::vector<double> b, c, nearest;
    };
    const Case cases[] = {
        {"c = (1e-308, -1) into x >= 1e-308, y >= 1", {1e-308, 1}, {1e-308, -1}, {1e-308, 1}},
        {"c = (0, -1) into x >= 0, y >= 1", {0, 1}, {0, -1}, {0, 1}},
        {"c = (1, -1) into x >= 1e-308, y >= 1", {1e-308, 1}, {1, -1}, {1e-308, 1}},
        {"c = (-2, -1) into x >= 2, y >= 1", {2, 1}, {-2, -1}, {2, 1}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Owned A(Rows{{1, 0}, {0, 1}});
        Vec b(cs.b), c(cs.c), x(Vec::Zeros{}, 2), y(Vec::Zeros{}, 2);
        int status = -99;
        captured_stdout([&] { status = Math::INT_PTQ(A, b, c, x, y, 0.0); });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(Holds(x.values(), cs.nearest, 1e-4));
    }
}

// 30 constraints on 2 variables need 495 entries in L against the old 360.
TEST(IntPtqTest, FactorLargerThanTheEstimateSolves) {
    Rows rows;
    std::vector<double> b;
    for (int i = 0; i < 30; ++i) {
        const double a = std::cos(0.05 * i), s = std::sin(0.05 * i);
        rows.push_back({a, s});
        b.push_back(1.0);  // every half-plane a.x >= 1 of the unit circle's tangents
    }
    Owned A(rows);
    Vec bv(b), c({0, 0}), x(Vec::Zeros{}, 2), y(Vec::Zeros{}, 30);
    int status = -99;
    captured_stdout([&] { status = Math::INT_PTQ(A, bv, c, x, y, 0.0); });
    EXPECT_EQ(status, 0);
    // Outside the tangents of the unit circle at angles 0 .. 1.45 the point
    // nearest the origin lies on the middle angle 0.725, where the two
    // extreme tangents meet: (1, tan 0.725).
    EXPECT_TRUE(Holds(x.values(), {1.0, std::tan(0.725)}, 1e-5));
    for (unsigned int i = 0; i < 30; ++i) EXPECT_GE(y[i], 0.0);
}

// ---- Contract exits ------------------------------------------------------------

// Runs body in a child whose standard output goes to its standard error, so
// that the death test sees anything printed before the exit.
template <class Body>
void exits_silently(Body body) {
    std::fflush(stdout);
    dup2(2, 1);
    body();
}

TEST(OptimizeDeathTest, MismatchedLengthsExitBeforePrinting) {
    Owned A(kA3x2);
    CSparse S = sparse_of(A);
    Owned Q(Rows{{1, 1}});
    Vec b3({2, 2, 3}), b2({2, 2}), c2({2, 1}), c3({2, 1, 1}), x2(Vec::Zeros{}, 2),
        x1(Vec::Zeros{}, 1), y3(Vec::Zeros{}, 3), y2(Vec::Zeros{}, 2);
    Vec z2({10, 10}), z1({10}), w3({10, 10, 10}), w2({10, 10});
    Vec bq({2}), yq(Vec::Zeros{}, 1), wq({10}), wq2({10, 10});
    const auto code = testing::ExitedWithCode(1);
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(A, b2, c2, x2, y3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(A, b3, c3, x2, y3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(A, b3, c2, x1, y3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(A, b3, c2, x2, y2, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(S, b3, c2, x1, y3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PT(S, b3, c2, x2, y2, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_LP(A, b3, c2, x2, z1, y3, w3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_LP(A, b3, c2, x2, z2, y3, w2, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_LP(S, b3, c2, x2, z1, y3, w3, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_LP(S, b3, c2, x2, z2, y3, w2, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PTQ(Q, b2, c2, x2, yq, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PTQ(Q, bq, c2, x1, yq, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::INT_PTQ(Q, bq, c2, x2, y2, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_QPI(Q, bq, c2, x2, z1, yq, wq, 0); }), code, "^$");
    EXPECT_EXIT(exits_silently([&] { Math::Loop_QPI(Q, bq, c2, x2, z2, yq, wq2, 0); }), code, "^$");
}

}  // namespace
