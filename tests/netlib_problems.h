// The netlib problems kept in tests/data/netlib/ with their published
// optima (see SOURCE.md there), and one run of the sparse interior-point LP
// on a problem, shared by the netlib test and the benchmark.
#ifndef TESSEL_TESTS_NETLIB_PROBLEMS_H
#define TESSEL_TESTS_NETLIB_PROBLEMS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mps.h"
#include "tessel/optimize.h"
#include "tessel/sparse.h"

namespace tessel_test {

struct NetlibProblem {
    const char* name;
    double optimum;  // minimization, the objective constant left out
    bool large;      // among the slowest under the sanitizers
};

inline constexpr NetlibProblem kNetlibProblems[] = {
    {"afiro", -4.6475314286E+02, false},    {"sc50a", -6.4575077059E+01, false},
    {"sc50b", -7.0000000000E+01, false},    {"kb2", -1.7499001299E+03, false},
    {"adlittle", 2.2549496316E+05, false},  {"blend", -3.0812149846E+01, false},
    {"recipe", -2.6661600000E+02, false},   {"share2b", -4.1573224074E+02, false},
    {"sc105", -5.2202061212E+01, false},    {"stocfor1", -4.1131976219E+04, false},
    {"share1b", -7.6589318579E+04, false},  {"scagr7", -2.3313898243E+06, false},
    {"grow7", -4.7787811815E+07, true},     {"lotfi", -2.5264706062E+01, false},
    {"boeing2", -3.1501872802E+02, false},  {"israel", -8.9664482186E+05, false},
    {"vtp.base", 1.2983146246E+05, false},  {"sc205", -5.2202061212E+01, false},
    {"brandy", 1.5185098965E+03, true},     {"e226", -1.8751929066E+01, true},
    {"bore3d", 1.3730803942E+03, true},     {"capri", 2.6900129138E+03, true},
    {"sctap1", 1.4122500000E+03, true},     {"scorpion", 1.8781248227E+03, true},
};

struct NetlibRun {
    bool read = false;
    int status = 0;
    int iterations = 0;  // steps taken: the counter of the last iteration line
    double objective = 0.0, relative_error = 0.0;
    std::string output;
};

// The standard form as a CSparse, entries of one position summed.
inline Ostrin::Algorithm::Math::CSparse sparse_of(const StandardLp& lp) {
    Ostrin::Algorithm::Math::CSparse A(lp.m, lp.n, static_cast<unsigned int>(lp.entries.size()));
    for (const auto& e : lp.entries) A(e.row + 1, e.col + 1) += e.value;
    return A;
}

// Reads the problem, solves it with the sparse INT_PT (output captured)
// and scores the objective against the optimum.
inline NetlibRun run_netlib(const NetlibProblem& problem, const std::string& folder) {
    using namespace Ostrin::Algorithm::Math;
    NetlibRun run;
    const MpsProblem p = read_mps(folder + problem.name + ".mps");
    if (!p.ok) return run;
    run.read = true;
    const StandardLp lp = to_standard(p);
    CSparse A = sparse_of(lp);
    CVec b(lp.m), c(lp.n), x(lp.n), y(lp.m);
    for (unsigned int i = 0; i < lp.m; ++i) b[i] = lp.b[i];
    for (unsigned int j = 0; j < lp.n; ++j) c[j] = lp.c[j];
    testing::internal::CaptureStdout();
    run.status = INT_PT(A, b, c, x, y, 0.0);
    run.output = testing::internal::GetCapturedStdout();
    const std::vector<double> xs(x.data, x.data + lp.n);
    run.objective = lp.objective(xs);
    run.relative_error =
        std::fabs(run.objective - problem.optimum) / std::max(1.0, std::fabs(problem.optimum));
    // The last line that starts with a step counter.
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end == std::string::npos ? end : end - at);
        if (line.size() > 3 && line[0] != 'R' && line.compare(0, 8, " status:") != 0)
            run.iterations = std::atoi(line.c_str());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    b.zap();
    c.zap();
    x.zap();
    y.zap();
    return run;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_NETLIB_PROBLEMS_H
