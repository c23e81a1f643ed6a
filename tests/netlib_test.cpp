// The netlib LP problems through the sparse interior-point LP: no problem
// ends the process, and every run that reports convergence is within 1e-6
// relative of the problem's published optimum. Runs that do not converge
// are allowed (the method's tolerance is absolute and its constants fixed);
// bench/RESULTS.md lists each problem's outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mps.h"
#include "optimize/reading.h"
#include "sparse/ordering.h"
#include "netlib_problems.h"
#include "sparse_reference.h"
#include "support.h"
#include "tessel/optimize.h"
#include "tessel/sparse.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::NetlibRun;

class NetlibTest : public testing::TestWithParam<tessel_test::NetlibProblem> {};

TEST_P(NetlibTest, ConvergedRunsMeetThePublishedOptimum) {
    const tessel_test::NetlibProblem& problem = GetParam();
    const NetlibRun run = tessel_test::run_netlib(problem, TESSEL_TEST_DATA_DIR "/netlib/");
    ASSERT_TRUE(run.read) << "cannot read " << problem.name;
    // The run's own last line: the status it returned.
    EXPECT_NE(run.output.find("Return status = " + std::to_string(run.status) + "\n"),
              std::string::npos);
    if (run.status == kSolverConverged)
        EXPECT_LE(run.relative_error, 1e-6) << "objective " << run.objective;
    else
        EXPECT_TRUE(run.status == kSolverStepCap || run.status < 0) << run.status;
}

// How each run ended when the Newton systems were factored in their own
// order, as tests/data/netlib/first_outcomes.cpp wrote it down.
struct FirstOutcome {
    int status = 0, steps = 0;
    double objective = 0.0;
    bool found = false;
};

FirstOutcome first_outcome(const std::string& name) {
    std::ifstream in(TESSEL_TEST_DATA_DIR "/netlib/first_outcomes.txt");
    FirstOutcome out;
    std::string n;
    while (in >> n >> out.status >> out.steps >> out.objective)
        if (n == name) {
            out.found = true;
            return out;
        }
    return FirstOutcome{};
}

// Runs whose step count follows the rounding of the order: near their end
// the factor in K's own order leaves relative errors of 1e-2 and more in
// the step (measured on boeing2 and recipe against the ordered and refined
// solve, whose residual is 10 to 100 times smaller), so a step or a few
// more or fewer are taken to the same end. bore3d, which K's own order
// stops 117 steps in, converges in the planned order.
bool rounding_decides_the_steps(const std::string& name) {
    for (const char* n : {"recipe", "stocfor1", "share1b", "scagr7", "lotfi", "bore3d", "brandy"})
        if (name == n) return true;
    return false;
}

// The fill-reducing order changes the speed of the factorization, not the
// method: every problem ends with the status and after the steps it did in
// K's own order, but for the runs listed above, which end the same way or
// converge where K's own order stopped; a converged run meets the objective
// it had within 1e-9 relative after the same steps, within the method's
// tolerance of 1e-6 after others.
TEST_P(NetlibTest, EndsAsInTheSystemsOwnOrder) {
    const tessel_test::NetlibProblem& problem = GetParam();
    const FirstOutcome first = first_outcome(problem.name);
    ASSERT_TRUE(first.found) << "no first outcome for " << problem.name;
    const NetlibRun run = tessel_test::run_netlib(problem, TESSEL_TEST_DATA_DIR "/netlib/");
    ASSERT_TRUE(run.read);
    const bool same_steps = run.status == first.status && run.iterations == first.steps;
    if (rounding_decides_the_steps(problem.name)) {
        if (first.status == kSolverConverged || run.status != kSolverConverged) {
            auto kind = [](int status) { return status < 0 ? -1 : status; };
            EXPECT_EQ(kind(run.status), kind(first.status));
        }
    } else {
        EXPECT_TRUE(same_steps) << "status " << run.status << " after " << run.iterations
                                << " steps, was " << first.status << " after " << first.steps;
    }
    if (first.status == kSolverConverged && run.status == kSolverConverged) {
        EXPECT_LE(std::fabs(run.objective - first.objective),
                  (same_steps ? 1e-9 : 1e-6) * std::max(1.0, std::fabs(first.objective)));
    }
}

// The dense overload reads the same problems to the same end; its row sums
// run in another order than the lists', so only the outcome must agree.
TEST(NetlibDenseTest, SmallProblemsEndAsWithTheSparseMatrix) {
    for (const char* name : {"afiro", "sc50a", "sc50b", "kb2", "share2b", "sc105"}) {
        SCOPED_TRACE(name);
        tessel_test::NetlibProblem problem{};
        for (const auto& p : tessel_test::kNetlibProblems)
            if (std::string(p.name) == name) problem = p;
        const std::string folder = TESSEL_TEST_DATA_DIR "/netlib/";
        const NetlibRun sparse = tessel_test::run_netlib(problem, folder);
        const NetlibRun dense = tessel_test::run_netlib(problem, folder, true);
        ASSERT_TRUE(dense.read);
        EXPECT_EQ(dense.status, sparse.status);
        EXPECT_NEAR(dense.iterations, sparse.iterations, 2);
        EXPECT_LE(std::fabs(dense.objective - sparse.objective),
                  1e-8 * std::max(1.0, std::fabs(sparse.objective)));
    }
}

// Two of the problems whose factors outgrow 6 entries per stored element of
// A, the old fixed estimate that ended the process on them; both solve in
// the run above.
TEST(NetlibFactorTest, SomeFactorsExceedTheOldEstimate) {
    for (const char* name : {"e226", "capri"}) {
        SCOPED_TRACE(name);
        const tessel_test::MpsProblem p = tessel_test::read_mps(
            std::string(TESSEL_TEST_DATA_DIR "/netlib/") + name + ".mps");
        ASSERT_TRUE(p.ok);
        CSparse A = tessel_test::sparse_of(tessel_test::to_standard(p));
        Ostrin::Algorithm::detail::SparseReading reading{A};
        EXPECT_GT(Ostrin::Algorithm::detail::lp_factor_entries(reading), 6ull * A.NZ());
    }
}

// QD_order on the problems' systems: never a larger factor than K's own
// order gives, K's own order where nothing smaller was found, and lotfi's
// factor (37460 entries in its own order) at least 4 times smaller.
TEST(NetlibFactorTest, TheOrderNeverGrowsAFactor) {
    for (const auto& problem : tessel_test::kNetlibProblems) {
        SCOPED_TRACE(problem.name);
        tessel_test::NetlibLp lp = tessel_test::read_netlib(problem,
                                                            TESSEL_TEST_DATA_DIR "/netlib/");
        ASSERT_TRUE(lp.read);
        CSparse& A = lp.A;
        Ostrin::Algorithm::detail::SparseReading reading{A};
        const unsigned long long natural = Ostrin::Algorithm::detail::lp_factor_entries(reading);
        const unsigned int N = A.M() + A.N();
        pivot P(N, N);
        const unsigned int ordered = A.QD_order(P);
        EXPECT_LE(ordered, natural);
        bool identity = true;
        for (unsigned int k = 0; k < N; ++k) identity = identity && P.rowperm[k] == k + 1;
        if (ordered == natural) {
            EXPECT_TRUE(identity);
        }
        if (std::string(problem.name) == "lotfi") {
            EXPECT_LE(4ull * ordered, natural);
        }
    }
}

// The planned factor and solve on every problem's system, once with unit
// diagonals and once spread over 1e-14 .. 1e14 as late in a run (where the
// planned order can lose K's inertia and the run falls back): the rows'
// reaches kept in the plan give the factor that computing them per row
// gives, and the solve through the factor's compressed copy gives the
// solve through its lists, both to the bit.
TEST(NetlibFactorTest, KeptReachesAndTheCompressedSolveChangeNoBit) {
    namespace d = Ostrin::Algorithm::detail;
    for (const auto& problem : tessel_test::kNetlibProblems) {
        SCOPED_TRACE(problem.name);
        tessel_test::NetlibLp lp = tessel_test::read_netlib(problem,
                                                            TESSEL_TEST_DATA_DIR "/netlib/");
        ASSERT_TRUE(lp.read);
        CSparse& A = lp.A;
        const unsigned int m = A.M(), N = A.M() + A.N();
        auto neighbors = d::qd_neighbors(A);
        const d::FactorPlan plan = d::plan_factor(N, m, neighbors);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "unit");
            CVec D(N), s(N), t(N);
            for (unsigned int k = 0; k < N; ++k) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const double u = double(state >> 11) / 9007199254740992.0;
                const double mag = wide ? std::pow(10.0, 28.0 * u - 14.0) : 1.0;
                D[k] = k < m ? -mag : mag;
                s[k] = t[k] = 2.0 * u - 1.0;
            }
            d::LdltWork work;
            CSparse L = d::factor_planned(D, plan, work, neighbors);
            const d::FactorOrder& order = plan.orders[work.used];
            // The same order factored with each row's reach found afresh.
            d::LdltSymbolic fresh = order.symbolic;
            fresh.rowptr.clear();
            fresh.rowpat.clear();
            std::vector<double> Dr(N);
            for (unsigned int k = 0; k < N; ++k)
                Dr[k] = work.Kd[order.natural() ? k : order.perm[k] - 1];
            d::LdltWork other;
            CSparse R(N, N, static_cast<unsigned int>(order.symbolic.entries));
            if (order.natural()) {
                d::ldlt_numeric(R, Dr.data(), 1, fresh, other, neighbors);
            } else {
                d::ldlt_numeric(R, Dr.data(), 1, fresh, other, [&](unsigned int i, auto visit) {
                    neighbors(order.perm[i - 1],
                              [&](unsigned int v, double x) { visit(order.inv[v], x); });
                });
            }
            ASSERT_EQ(R.used, L.used);
            EXPECT_EQ(std::memcmp(R.elements, L.elements, sizeof(*L.elements) * L.used), 0);
            EXPECT_EQ(std::memcmp(Dr.data(), D.data, sizeof(double) * N), 0);
            d::solve_planned(plan, L, D, s, work, neighbors);
            work.factor = nullptr;
            d::solve_planned(plan, L, D, t, work, neighbors);
            EXPECT_EQ(std::memcmp(s.data, t.data, sizeof(double) * N), 0);
            // CVec does not own its elements.
            D.zap();
            s.zap();
            t.zap();
        }
    }
}

// ---- The planned factor against the row step as first written -------------------------
//
// ldlt_numeric and compressed_solve work on dense supernode blocks in
// registers; the reference (tests/sparse_reference.h) is the row step with
// its dense scan and list walks. Both factor the same system in the same
// order; the pools, the pivots and the solutions must agree byte for byte.

namespace d = Ostrin::Algorithm::detail;

// Factors the system read through rows (node numbering of the order) with
// the given analysis both ways, and solves rhs through the compressed copy
// and through the reference factor's lists.
template <class Rows>
void expect_the_row_step(const d::LdltSymbolic& sym, const std::vector<double>& diag, Rows rows,
                         const std::vector<double>& rhs) {
    const unsigned int N = static_cast<unsigned int>(diag.size());
    const unsigned int pool = static_cast<unsigned int>(sym.entries);
    CSparse L(N, N, pool), R(N, N, pool);
    std::vector<double> D(diag);
    d::LdltWork work;
    ASSERT_TRUE(d::ldlt_numeric(L, D.data(), 1, sym, work, rows));
    tessel_test::Vec DR(diag);
    tessel_reference::factor_rows(R, DR, 1, [&](unsigned int i, double* w) {
        rows(i, [&](unsigned int c, double v) {
            if (c < i) w[c - 1] = v;
        });
    });
    ASSERT_EQ(R.used, L.used);
    EXPECT_EQ(std::memcmp(R.elements, L.elements, sizeof(*L.elements) * L.used), 0);
    EXPECT_EQ(std::memcmp(DR.data, D.data(), sizeof(double) * N), 0);
    std::vector<double> s(rhs);
    d::compressed_solve(sym, work, D.data(), N, s.data());
    tessel_test::Vec t(rhs);
    t.Lsolve(R).Dsolve(DR).TLsolve(R);
    EXPECT_EQ(std::memcmp(t.data, s.data(), sizeof(double) * N), 0);
}

// K = [[diag(D1), A], [A^T, diag(D2)]] in K's own order and in every order
// of its plan, each with the reaches kept and found per row.
void expect_the_row_step_in_every_order(CSparse& A, const std::vector<double>& diag,
                                        const std::vector<double>& rhs) {
    const unsigned int m = A.M(), N = A.M() + A.N();
    auto neighbors = d::qd_neighbors(A);
    const d::FactorPlan plan = d::plan_factor(N, m, neighbors);
    for (const d::FactorOrder& order : plan.orders) {
        SCOPED_TRACE(order.natural() ? "K's own order" : "planned order");
        std::vector<double> dp(N), bp(N);
        for (unsigned int k = 0; k < N; ++k) {
            const unsigned int o = order.natural() ? k : order.perm[k] - 1;
            dp[k] = diag[o];
            bp[k] = rhs[o];
        }
        auto rows = [&](unsigned int i, auto visit) {
            if (order.natural()) return neighbors(i, visit);
            neighbors(order.perm[i - 1], [&](unsigned int v, double x) { visit(order.inv[v], x); });
        };
        d::LdltSymbolic fresh = order.symbolic;
        fresh.rowptr.clear();
        fresh.rowpat.clear();
        const d::LdltSymbolic* const kept = &order.symbolic;
        for (const d::LdltSymbolic* sym : {kept, static_cast<const d::LdltSymbolic*>(&fresh)}) {
            SCOPED_TRACE(sym == &fresh ? "reach per row" : "kept reaches");
            expect_the_row_step(*sym, dp, rows, bp);
        }
    }
}

std::uint64_t next_state(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
}

// Every netlib system, with unit diagonals and with diagonals spread over
// 1e-14 .. 1e14 as late in a run.
TEST(NetlibFactorTest, FactorsAndSolvesAreTheRowStepsToTheBit) {
    for (const auto& problem : tessel_test::kNetlibProblems) {
        SCOPED_TRACE(problem.name);
        tessel_test::NetlibLp lp = tessel_test::read_netlib(problem,
                                                            TESSEL_TEST_DATA_DIR "/netlib/");
        ASSERT_TRUE(lp.read);
        CSparse& A = lp.A;
        const unsigned int m = A.M(), N = A.M() + A.N();
        std::uint64_t state = 0x5DEECE66Dull;
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "unit");
            std::vector<double> diag(N), rhs(N);
            for (unsigned int k = 0; k < N; ++k) {
                const double u = double(next_state(state)) / 9007199254740992.0;
                const double mag = wide ? std::pow(10.0, 28.0 * u - 14.0) : 1.0;
                diag[k] = k < m ? -mag : mag;
                rhs[k] = 2.0 * u - 1.0;
            }
            expect_the_row_step_in_every_order(A, diag, rhs);
        }
    }
}

// Small symmetric systems made to leave holes everywhere in the blocks:
// small integers (updates cancel to exactly 0), stored zeros of both signs,
// diagonals that pivot on exactly 0, now and then an infinite entry (whose
// products with a hole's 0 are NaN), right-hand sides with zeros of both
// signs. Each case is a density of K's lower triangle; many systems of
// each, the reading K's own order.
struct HoleCase {
    const char* name;
    unsigned int n;
    unsigned int fill;      // an off-diagonal position is stored one time in fill
    unsigned int infinity;  // one system in this many holds an infinite entry (0: none)
};

const HoleCase kHoleCases[] = {
    {"dense", 24, 1, 0},
    {"half", 30, 2, 0},
    {"sparse", 40, 6, 0},
    {"half with infinities", 30, 2, 2},
    {"sparse with infinities", 40, 5, 2},
};

TEST(PlannedFactorTest, HolesKeepTheRowStepsZeros) {
    for (const HoleCase& c : kHoleCases) {
        SCOPED_TRACE(c.name);
        std::uint64_t state = 0x2545F4914F6CDD1Dull + c.n * 131 + c.fill;
        auto small = [&](unsigned int span) {
            return static_cast<double>(static_cast<int>(next_state(state) % (2 * span + 1)) -
                                       static_cast<int>(span));
        };
        for (int system = 0; system < 250; ++system) {
            SCOPED_TRACE(system);
            const unsigned int n = c.n;
            // lower[i - 1]: the stored entries (column, value) of row i left of the diagonal.
            std::vector<std::vector<std::pair<unsigned int, double>>> lower(n);
            for (unsigned int i = 2; i <= n; ++i)
                for (unsigned int j = 1; j < i; ++j) {
                    if (next_state(state) % c.fill != 0) continue;
                    double v = small(1);
                    if (v == 0.0 && next_state(state) % 2 == 0) v = -0.0;
                    lower[i - 1].push_back({j, v});
                }
            if (c.infinity != 0 && system % c.infinity == 0) {
                const unsigned int i = 2 + static_cast<unsigned int>(next_state(state) % (n - 1));
                if (!lower[i - 1].empty()) lower[i - 1].back().second = HUGE_VAL;
            }
            std::vector<double> diag(n), rhs(n);
            for (unsigned int k = 0; k < n; ++k) {
                diag[k] = small(2);
                rhs[k] = next_state(state) % 3 == 0 ? (next_state(state) % 2 ? 0.0 : -0.0)
                                                    : small(3);
            }
            auto rows = [&](unsigned int i, auto visit) {
                for (const auto& e : lower[i - 1]) visit(e.first, e.second);
            };
            const d::LdltSymbolic sym = d::ldlt_symbolic(n, 1, rows);
            expect_the_row_step(sym, diag, rows, rhs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, NetlibTest, testing::ValuesIn(tessel_test::kNetlibProblems),
                         [](const testing::TestParamInfo<tessel_test::NetlibProblem>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

}  // namespace
