// The netlib problems kept in tests/data/netlib/ with their published
// optima (see SOURCE.md there), and the interior-point LP on a problem,
// shared by the netlib test and the benchmark: read and converted once
// (read_netlib), then solved (solve_netlib) as often as needed.
#ifndef TESSEL_TESTS_NETLIB_PROBLEMS_H
#define TESSEL_TESTS_NETLIB_PROBLEMS_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
};

inline constexpr NetlibProblem kNetlibProblems[] = {
    {"afiro", -4.6475314286E+02},    {"sc50a", -6.4575077059E+01},   {"sc50b", -7.0000000000E+01},
    {"kb2", -1.7499001299E+03},      {"adlittle", 2.2549496316E+05}, {"blend", -3.0812149846E+01},
    {"recipe", -2.6661600000E+02},   {"share2b", -4.1573224074E+02}, {"sc105", -5.2202061212E+01},
    {"stocfor1", -4.1131976219E+04}, {"share1b", -7.6589318579E+04}, {"scagr7", -2.3313898243E+06},
    {"grow7", -4.7787811815E+07},    {"lotfi", -2.5264706062E+01},   {"boeing2", -3.1501872802E+02},
    {"israel", -8.9664482186E+05},   {"vtp.base", 1.2983146246E+05}, {"sc205", -5.2202061212E+01},
    {"brandy", 1.5185098965E+03},    {"e226", -1.8751929066E+01},    {"bore3d", 1.3730803942E+03},
    {"capri", 2.6900129138E+03},     {"sctap1", 1.4122500000E+03},   {"scorpion", 1.8781248227E+03},
};

struct NetlibRun {
    bool read = false;
    int status = 0;
    int iterations = 0;  // steps taken (the last line's counter, 201 at the cap)
    double objective = 0.0, relative_error = 0.0;
    std::string output;
};

// The standard form as a CSparse, entries of one position summed.
inline Ostrin::Algorithm::Math::CSparse sparse_of(const StandardLp& lp) {
    Ostrin::Algorithm::Math::CSparse A(lp.m, lp.n, static_cast<unsigned int>(lp.entries.size()));
    for (const auto& e : lp.entries) A(e.row + 1, e.col + 1) += e.value;
    return A;
}

// Runs body with standard output sent to a temporary file and returns what
// it printed (the benchmark has no test framework to capture it).
template <class Body>
std::string captured_output(Body body) {
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    const int saved = dup(1);
    if (tmp == nullptr || saved < 0) std::abort();
    dup2(fileno(tmp), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(tmp);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, tmp)) > 0;)
        text.append(chunk, got);
    std::fclose(tmp);
    return text;
}

// A problem read from its MPS file and converted once: the standard form
// and its A as a CSparse, ready to be solved any number of times (INT_PT
// reads A, b and c and writes only x and y).
struct NetlibLp {
    bool read = false;
    StandardLp lp;
    Ostrin::Algorithm::Math::CSparse A;
};

inline NetlibLp read_netlib(const NetlibProblem& problem, const std::string& folder) {
    NetlibLp p;
    const MpsProblem mps = read_mps(folder + problem.name + ".mps");
    if (!mps.ok) return p;
    p.read = true;
    p.lp = to_standard(mps);
    p.A = sparse_of(p.lp);
    return p;
}

// Solves a problem read by read_netlib with the sparse INT_PT (the dense
// one when dense is true; output captured) and scores the objective
// against the optimum.
inline NetlibRun solve_netlib(const NetlibProblem& problem, NetlibLp& p, bool dense = false) {
    using namespace Ostrin::Algorithm::Math;
    NetlibRun run;
    if (!p.read) return run;
    run.read = true;
    const StandardLp& lp = p.lp;
    CVec b(lp.m), c(lp.n), x(lp.n), y(lp.m);
    for (unsigned int i = 0; i < lp.m; ++i) b[i] = lp.b[i];
    for (unsigned int j = 0; j < lp.n; ++j) c[j] = lp.c[j];
    if (dense) {
        CMatrix D(lp.m, lp.n);
        for (const auto& e : lp.entries) D[e.row][e.col] += e.value;
        run.output = captured_output([&] { run.status = INT_PT(D, b, c, x, y, 0.0); });
        D.zap();
    } else {
        run.output = captured_output([&] { run.status = INT_PT(p.A, b, c, x, y, 0.0); });
    }
    const std::vector<double> xs(x.data, x.data + lp.n);
    run.objective = lp.objective(xs);
    run.relative_error = std::fabs(run.objective - problem.optimum) /
                         std::max(1.0, std::fabs(problem.optimum));
    // The last line that starts with a step counter.
    for (std::size_t at = 0; at < run.output.size();) {
        const std::size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end == std::string::npos ? end : end - at);
        if (line.size() > 3 && line[0] != 'R' && line.compare(0, 8, " status:") != 0)
            run.iterations = std::atoi(line.c_str());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // The last line of a run that hit the cap is that of step 200, taken.
    if (run.status == kSolverStepCap) run.iterations = kSolverStepCap;
    b.zap();
    c.zap();
    x.zap();
    y.zap();
    return run;
}

// Reads the problem and solves it once, as solve_netlib does.
inline NetlibRun run_netlib(const NetlibProblem& problem, const std::string& folder,
                            bool dense = false) {
    NetlibLp p = read_netlib(problem, folder);
    return solve_netlib(problem, p, dense);
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_NETLIB_PROBLEMS_H
