// The Krylov solvers beside scipy's on the same matrix and the same number
// of iterations, reported as time per iteration.
//
// Matrices, all from a fixed-seed splitmix64 and entered row by row with
// operator() unless named "shuffled":
//   laplace<g>        the 5-point Laplacian of a g x g grid (order g^2);
//   laplace<g>-shuffled  the same entries entered in a shuffled order, so
//                     column j's list is not row j's list in the same order
//                     and the solvers read A^T through a second copy;
//   spd<n>            symmetric positive definite of order n: four entries
//                     a row at random places, mirrored, values on [-1, 1),
//                     the diagonal one more than its row's magnitudes;
//   indef<n>          the same with the diagonal's sign alternating, so
//                     the eigenvalues lie on both sides of (-1, 1).
//
// krylov/<solver>/<matrix>/library: Pos_Def_Con_Grad ("cg"),
// Sym_Indef_Bicon_Grad ("cr") or LanczosTridiag ("lanczos") on A x = A 1,
// run to its own stopping rule with its iteration lines going to a file in
// the build folder (the printing is part of its cost); the copy of b is
// made outside the timing. The iterations are counted from the lines (one
// more than the lines or fragments printed; Lanczos: the order returned).
// .../reference: scipy.sparse.linalg.cg (for cg), minres (for cr, the same
// one-product-per-iteration Krylov class) and a numpy loop of the same
// Lanczos recurrence over scipy's CSR product, each made to run exactly as
// many iterations on the same matrix, timed by bench/krylov_scipy.py in the
// same run and reported as manual time. Every case is the minimum of five
// runs. Counters: n, entries, iterations; bench/krylov_scipy.py table
// prints the time per iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "least_of_five.h"
#include "sparse_support.h"

namespace {

using namespace Ostrin::Algorithm::Math;
using tessel_test::laplace;
using tessel_test::ones_rhs;
using tessel_test::Problem;
using tessel_test::Rng;
using tessel_test::Triplet;

Problem random_symmetric(unsigned int n, bool definite) {
    Rng rng{0x5EED0000ull + n + (definite ? 0 : 1)};
    std::vector<std::map<unsigned int, double>> rows(n + 1);
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = 0; k < 2; ++k) {
            const unsigned int j = 1 + rng.below(n);
            if (j == i) continue;
            const double v = rng.value();
            rows[i][j] += v;
            rows[j][i] += v;
        }
    for (unsigned int i = 1; i <= n; ++i) {
        double off = 0;
        for (const auto& e : rows[i]) off += std::fabs(e.second);
        const double sign = !definite && i % 2 == 0 ? -1.0 : 1.0;
        rows[i][i] = sign * (off + 1.0);
    }
    Problem p;
    p.n = n;
    for (unsigned int i = 1; i <= n; ++i)
        for (const auto& e : rows[i]) p.entries.push_back({i, e.first, e.second});
    return p;
}

const Problem& problem(const std::string& name) {
    static std::map<std::string, Problem> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    Problem p;
    const bool shuffled = name.find("-shuffled") != std::string::npos;
    const std::string base = name.substr(0, name.find('-'));
    if (base.rfind("laplace", 0) == 0)
        p = laplace(static_cast<unsigned int>(std::stoul(base.substr(7))));
    else if (base.rfind("spd", 0) == 0)
        p = random_symmetric(static_cast<unsigned int>(std::stoul(base.substr(3))), true);
    else
        p = random_symmetric(static_cast<unsigned int>(std::stoul(base.substr(5))), false);
    if (shuffled) {
        Rng rng{77};
        for (std::size_t k = p.entries.size(); k > 1; --k)
            std::swap(p.entries[k - 1], p.entries[rng.below(static_cast<unsigned int>(k))]);
    }
    return cache.emplace(name, std::move(p)).first->second;
}

// A filled once per matrix; the solvers only read it.
CSparse& matrix(const std::string& name) {
    static std::map<std::string, std::unique_ptr<CSparse>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it->second;
    const Problem& p = problem(name);
    auto A = std::make_unique<CSparse>(p.n, p.n, static_cast<unsigned int>(p.entries.size()));
    for (const Triplet& t : p.entries) (*A)(t.i, t.j) = t.v;
    return *cache.emplace(name, std::move(A)).first->second;
}

// b = A 1.
// Standard output sent to a file while a solver runs, then restored.
class Redirect {
public:
    explicit Redirect(const std::string& path) {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    ~Redirect() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

std::string lines_path() { return std::string(TESSEL_BENCH_DATA_DIR) + "/krylov_lines.txt"; }

unsigned int count_of(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    unsigned int k = 0;
    for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) ++k;
    return k;
}

// One run of the solver on A x = A 1; returns its iterations.
unsigned int solve_once(const std::string& solver, CSparse& A, const std::vector<double>& b,
                        benchmark::State* state) {
    const unsigned int n = A.N();
    CVec x(n);
    for (unsigned int i = 0; i < n; ++i) x[i] = b[i];
    CVec alpha(n), beta(n);
    unsigned int order = 0;
    if (state != nullptr) state->ResumeTiming();
    {
        Redirect to(lines_path());
        if (solver == "cg")
            Pos_Def_Con_Grad(A, x);
        else if (solver == "cr")
            Sym_Indef_Bicon_Grad(A, x);
        else
            order = LanczosTridiag(A, alpha, beta);
    }
    if (state != nullptr) state->PauseTiming();
    x.zap();
    alpha.zap();
    beta.zap();
    if (solver == "cg") return 1 + count_of(lines_path(), "bet ");
    if (solver == "cr") return 1 + count_of(lines_path(), "\n");
    return order;
}

std::map<std::string, unsigned int>& iteration_counts() {
    static std::map<std::string, unsigned int> counts;
    return counts;
}

void library(benchmark::State& state, const std::string& solver, const std::string& name) {
    const Problem& p = problem(name);
    CSparse& A = matrix(name);
    const std::vector<double> b = ones_rhs(p);
    unsigned int iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        iterations = solve_once(solver, A, b, &state);
        state.ResumeTiming();
    }
    iteration_counts()[solver + "/" + name] = iterations;
    state.counters["n"] = p.n;
    state.counters["entries"] = static_cast<double>(p.entries.size());
    state.counters["iterations"] = iterations;
}

struct Reference {
    bool ok = false;
    double seconds = 0;
    double iterations = 0;
};

double number_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

Reference run_reference(const std::string& solver, const std::string& name) {
    Reference ref;
    auto& counts = iteration_counts();
    const std::string key = solver + "/" + name;
    if (counts.find(key) == counts.end()) {
        const Problem& p = problem(name);
        counts[key] = solve_once(solver, matrix(name), ones_rhs(p), nullptr);
    }
    const Problem& p = problem(name);
    const std::string path = std::string(TESSEL_BENCH_DATA_DIR) + "/krylov_" + name + ".txt";
    {
        std::ofstream f(path);
        f.precision(17);
        f << p.n << " " << p.n << " " << p.entries.size() << "\n";
        for (const Triplet& t : p.entries) f << t.i << " " << t.j << " " << t.v << "\n";
    }
    const std::string cmd = std::string(TESSEL_BENCH_PYTHON) + " " + TESSEL_BENCH_SOURCE_DIR +
                            "/krylov_scipy.py time " + path + " " + solver + " " +
                            std::to_string(counts[key]) + " 5";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return ref;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    if (pclose(pipe) != 0) return ref;
    ref.seconds = number_after(out, "seconds");
    ref.iterations = number_after(out, "iterations");
    ref.ok = !std::isnan(ref.seconds);
    return ref;
}

void reference(benchmark::State& state, const std::string& solver, const std::string& name) {
    const Reference ref = run_reference(solver, name);
    if (!ref.ok) {
        state.SkipWithError("scipy reference did not run (/usr/bin/python3 with scipy)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(ref.seconds);
    state.counters["n"] = problem(name).n;
    state.counters["entries"] = static_cast<double>(problem(name).entries.size());
    state.counters["iterations"] = ref.iterations;
}

int register_krylov() {
    struct Case {
        const char* solver;
        const char* matrix;
    };
    const Case cases[] = {
        {"cg", "laplace300"},          {"cg", "spd100000"},       {"cr", "laplace300"},
        {"cr", "laplace300-shuffled"}, {"cr", "spd100000"},       {"cr", "indef100000"},
        {"lanczos", "laplace100"},     {"lanczos", "indef10000"},
    };
    for (const Case& c : cases) {
        const std::string solver = c.solver, name = c.matrix;
        const std::string stem = "krylov/" + solver + "/" + name;
        bench::least_of_five(stem + "/library",
                             [solver, name](benchmark::State& s) { library(s, solver, name); });
        benchmark::RegisterBenchmark(
            (stem + "/reference").c_str(),
            [solver, name](benchmark::State& s) { reference(s, solver, name); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    }
    return 0;
}

[[maybe_unused]] const int registered = register_krylov();

}  // namespace
