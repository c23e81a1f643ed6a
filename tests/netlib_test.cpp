// The netlib LP problems through the sparse interior-point LP: no problem
// ends the process, and every run that reports convergence is within 1e-6
// relative of the problem's published optimum. Runs that do not converge
// are allowed (the method's tolerance is absolute and its constants fixed);
// bench/RESULTS.md lists each problem's outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mps.h"
#include "netlib_problems.h"
#include "tessel/optimize.h"
#include "tessel/sparse.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::NetlibRun;

class NetlibTest : public testing::TestWithParam<tessel_test::NetlibProblem> {};

TEST_P(NetlibTest, ConvergedRunsMeetThePublishedOptimum) {
    const tessel_test::NetlibProblem& problem = GetParam();
#ifdef TESSEL_TEST_ASAN
    if (problem.large) GTEST_SKIP() << "one of the largest problems: too slow under the sanitizers";
#endif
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

INSTANTIATE_TEST_SUITE_P(Problems, NetlibTest, testing::ValuesIn(tessel_test::kNetlibProblems),
                         [](const testing::TestParamInfo<tessel_test::NetlibProblem>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

}  // namespace
