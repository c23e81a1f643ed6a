// The sparse interior-point LP on each netlib problem of tests/data/netlib/
// (read and converted by the tests' MPS reader once, outside the timed
// loop, which holds the solve and its iteration lines, written to a
// temporary file). One benchmark per problem, named netlib/<problem>; its
// counters are the run's status, steps taken, objective and relative error
// against the published optimum. Each problem is timed five times and the
// least time kept (the "_min" aggregate). bench/netlib_lp.py runs it beside
// GLPK's and CLP's interior-point methods and writes the tables.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "least_of_five.h"
#include "netlib_problems.h"

namespace {

void solve(benchmark::State& state, const tessel_test::NetlibProblem& problem) {
    tessel_test::NetlibLp lp = tessel_test::read_netlib(problem, TESSEL_NETLIB_DIR "/");
    if (!lp.read) {
        state.SkipWithError("cannot read the MPS file");
        return;
    }
    tessel_test::NetlibRun run;
    for (auto _ : state) {
        run = tessel_test::solve_netlib(problem, lp);
    }
    state.counters["status"] = run.status;
    state.counters["iterations"] = run.iterations;
    state.counters["objective"] = run.objective;
    state.counters["relative_error"] = run.relative_error;
}

}  // namespace

int main(int argc, char** argv) {
    for (const tessel_test::NetlibProblem& problem : tessel_test::kNetlibProblems)
        benchmark::RegisterBenchmark((std::string("netlib/") + problem.name).c_str(),
                                     [&problem](benchmark::State& s) { solve(s, problem); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", bench::least);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
