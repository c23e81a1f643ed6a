// The netlib LP problems through the sparse interior-point LP: no problem
// ends the process, and every run that reports convergence is within 1e-6
// relative of the problem's published optimum. Runs that do not converge
// are allowed (the method's tolerance is absolute and its constants fixed);
// bench/RESULTS.md lists each problem's outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "mps.h"
#include "optimize/reading.h"
#include "netlib_problems.h"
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

INSTANTIATE_TEST_SUITE_P(Problems, NetlibTest, testing::ValuesIn(tessel_test::kNetlibProblems),
                         [](const testing::TestParamInfo<tessel_test::NetlibProblem>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

}  // namespace
