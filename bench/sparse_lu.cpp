// Sparse LU and the quasi-definite L D L^T beside scipy's SuperLU (splu).
//
// Matrices: "laplace<g>" (g = 30, 50, 70, 100, 150), the 5-point Laplacian
// of a g x g grid (order g^2, 4 on the diagonal, -1 to each neighbour);
// "randspd<n>" (n = 500, 1000, 2000, 4000), symmetric positive definite of
// order n: two entries a row at random places, mirrored, values uniform on
// [-1, 1), the diagonal one more than its row's magnitudes; "random2000",
// order 2000, unsymmetric, a diagonal and two more entries a row at random
// places. All from a fixed-seed splitmix64.
//
// sparse_lu/<matrix>/library: Gauss_LU (P) and the solve of A x = A 1
// (Map, Lsolve, Usolve, Pam); .../library-solve: that solve alone, on a
// factor made outside the timing just before it, so that the pool is as
// warm as the factorization leaves it. sparse_ldlt_qd/<matrix>/library: LDLt_QD on
// K = [[-I, A], [A^T, I]] in K's own order and the solve K x = K 1 (Lsolve,
// Dsolve, TLsolve); .../library-ordered: QD_order, LDLt_QD in that order
// and the solve through Map and Pam, the ordering inside the timing as
// splu's is. The copy of A (its pool what one factorization fills) or the
// empty factor (its pool the exact count) each run starts from is made
// outside the timing; the LU's copy is freed outside it too. .../reference-colamd
// and .../reference-natural: splu with scipy's default column ordering and
// with none, on the same matrix written to a file in the build folder,
// timed by bench/sparse_lu_scipy.py (run here, in the same process run)
// and reported as manual time. Every case is the minimum of five runs
// (repetitions here, repeats in the script). Counters: entries of the
// matrix factored, factor_entries (L + U, or L, with no unit diagonal;
// L D L^T: L plus D), and the scaled residual ||A x - b|| / (||A||_F ||x|| n
// eps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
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

Problem random_matrix(unsigned int n, unsigned int per_row, bool spd) {
    Rng rng{2000};
    std::vector<std::map<unsigned int, double>> rows(n + 1);
    for (unsigned int i = 1; i <= n; ++i) rows[i][i] = rng.value();
    for (unsigned int i = 1; i <= n; ++i)
        for (unsigned int k = 0; k < per_row; ++k) {
            const unsigned int j = 1 + rng.below(n);
            if (j == i) continue;
            const double v = rng.value();
            rows[i][j] += v;
            if (spd) rows[j][i] += v;
        }
    if (spd)
        for (unsigned int i = 1; i <= n; ++i) {
            double off = 0;
            for (const auto& e : rows[i])
                if (e.first != i) off += std::fabs(e.second);
            rows[i][i] = off + 1.0;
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
    if (name.rfind("laplace", 0) == 0)
        p = laplace(static_cast<unsigned int>(std::stoul(name.substr(7))));
    else if (name.rfind("randspd", 0) == 0)
        p = random_matrix(static_cast<unsigned int>(std::stoul(name.substr(7))), 2, true);
    else
        p = random_matrix(2000, 2, false);
    return cache.emplace(name, std::move(p)).first->second;
}

void enter(CSparse& A, const Problem& p) {
    for (const Triplet& t : p.entries) A(t.i, t.j) = t.v;
}

double frobenius(const Problem& p) {
    double s = 0;
    for (const Triplet& t : p.entries) s += t.v * t.v;
    return std::sqrt(s);
}

double scaled_residual(const std::vector<double>& r, const std::vector<double>& x, double normA) {
    double rr = 0, xx = 0;
    for (double v : r) rr += v * v;
    for (double v : x) xx += v * v;
    return std::sqrt(rr) /
           (normA * std::sqrt(xx) * r.size() * std::numeric_limits<double>::epsilon());
}

// Slots for the LU factors: what one factorization outside the timing
// fills, so that the copy each run factors is no larger than the factors
// (splu allocates only what it fills; a pool of many times that would put
// the kernel's page work of a far larger matrix into the timing).
unsigned int lu_room(const Problem& p) {
    const unsigned int guess = std::max(20 * static_cast<unsigned int>(p.entries.size()),
                                        p.n * p.n / 4);
    CSparse A(p.n, p.n, guess);
    enter(A, p);
    pivot P(p.n, p.n);
    A.Gauss_LU(P);
    return A.used - 2 * p.n;
}

// The strictly lower entries of L for K = [[-I, A], [A^T, I]] in K's own
// order: the elimination tree's row counts (Liu), as the factorization
// reaches them.
unsigned int qd_natural_count(const CSparse& A) {
    const unsigned int p = A.M(), N = A.M() + A.N();
    std::vector<unsigned int> parent(N + 1, 0), flag(N + 1, 0);
    unsigned long long count = 0;
    for (unsigned int i = p + 1; i <= N; ++i) {
        flag[i] = i;
        for (unsigned int s = A.colhead[i - p - 1]->colnext; s != 0; s = A.elements[s].colnext)
            for (unsigned int v = A.elements[s].row; flag[v] != i; v = parent[v]) {
                if (parent[v] == 0) parent[v] = i;
                ++count;
                flag[v] = i;
            }
    }
    return static_cast<unsigned int>(count);
}

void lu_library(benchmark::State& state, const std::string& name) {
    const Problem& p = problem(name);
    CSparse A(p.n, p.n, lu_room(p));
    enter(A, p);
    const std::vector<double> b = ones_rhs(p);
    unsigned int factor_entries = 0;
    std::vector<double> x;
    for (auto _ : state) {
        state.PauseTiming();
        // Made and freed outside the timing, as splu's previous factors are.
        auto F = std::make_unique<CSparse>(A);
        pivot P(p.n, p.n);
        CVec y(p.n);
        for (unsigned int i = 0; i < p.n; ++i) y[i] = b[i];
        state.ResumeTiming();
        if (F->Gauss_LU(P) != p.n) state.SkipWithError("singular");
        y.Map(P.rowperm, nullptr).Lsolve(*F).Usolve(*F).Pam(P.colperm, nullptr);
        state.PauseTiming();
        factor_entries = F->NZ();
        x.assign(y.data, y.data + p.n);
        y.zap();
        F.reset();
        state.ResumeTiming();
    }
    std::vector<double> r(b);
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = -r[k];
    for (const Triplet& t : p.entries) r[t.i - 1] += t.v * x[t.j - 1];
    state.counters["n"] = p.n;
    state.counters["entries"] = static_cast<double>(p.entries.size());
    state.counters["factor_entries"] = factor_entries;
    state.counters["residual"] = scaled_residual(r, x, frobenius(p));
}

void lu_solve_library(benchmark::State& state, const std::string& name) {
    const Problem& p = problem(name);
    CSparse A(p.n, p.n, lu_room(p));
    enter(A, p);
    const std::vector<double> b = ones_rhs(p);
    unsigned int factor_entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto F = std::make_unique<CSparse>(A);
        pivot P(p.n, p.n);
        if (F->Gauss_LU(P) != p.n) state.SkipWithError("singular");
        CVec y(p.n);
        for (unsigned int i = 0; i < p.n; ++i) y[i] = b[i];
        state.ResumeTiming();
        y.Map(P.rowperm, nullptr).Lsolve(*F).Usolve(*F).Pam(P.colperm, nullptr);
        state.PauseTiming();
        factor_entries = F->NZ();
        y.zap();
        F.reset();
        state.ResumeTiming();
    }
    state.counters["n"] = p.n;
    state.counters["factor_entries"] = factor_entries;
}

void qd_library(benchmark::State& state, const std::string& name, bool ordered) {
    const Problem& p = problem(name);
    const unsigned int N = 2 * p.n;
    CSparse A(p.n, p.n, static_cast<unsigned int>(p.entries.size()));
    enter(A, p);
    // K 1 = (-1 + row sums of A, column sums of A + 1).
    std::vector<double> b(N, 0.0);
    for (unsigned int k = 0; k < p.n; ++k) {
        b[k] = -1;
        b[p.n + k] = 1;
    }
    for (const Triplet& t : p.entries) {
        b[t.i - 1] += t.v;
        b[p.n + t.j - 1] += t.v;
    }
    unsigned int pool = 0;
    if (ordered) {
        pivot P(N, N);
        pool = A.QD_order(P);
    } else {
        pool = qd_natural_count(A);
    }
    unsigned int factor_entries = 0;
    std::vector<double> x;
    for (auto _ : state) {
        state.PauseTiming();
        CSparse L(N, N, pool);
        CVec D(N), y(N);
        pivot P(N, N);
        for (unsigned int k = 0; k < N; ++k) {
            D[k] = k < p.n ? -1.0 : 1.0;
            y[k] = b[k];
        }
        state.ResumeTiming();
        if (ordered) {
            A.QD_order(P);
            L.LDLt_QD(A, D, P);
            y.Map(P.rowperm, nullptr).Lsolve(L).Dsolve(D).TLsolve(L).Pam(P.rowperm, nullptr);
        } else {
            L.LDLt_QD(A, D);
            y.Lsolve(L).Dsolve(D).TLsolve(L);
        }
        state.PauseTiming();
        factor_entries = L.NZ() + N;
        x.assign(y.data, y.data + N);
        y.zap();
        D.zap();
        state.ResumeTiming();
    }
    std::vector<double> r(N);
    for (unsigned int k = 0; k < N; ++k) r[k] = (k < p.n ? -x[k] : x[k]) - b[k];
    for (const Triplet& t : p.entries) {
        r[t.i - 1] += t.v * x[p.n + t.j - 1];
        r[p.n + t.j - 1] += t.v * x[t.i - 1];
    }
    const double normA = frobenius(p);
    state.counters["n"] = p.n;
    state.counters["entries"] = static_cast<double>(2 * p.entries.size() + N);
    state.counters["factor_entries"] = factor_entries;
    state.counters["residual"] = scaled_residual(r, x, std::sqrt(N + 2 * normA * normA));
}

// Writes the matrix for the script (for qd with K's diagonal), runs it once
// per matrix and mode, and keeps what it printed.
struct Reference {
    bool ok = false;
    double seconds[2] = {0, 0};
    double factor_entries[2] = {0, 0};
    double residual[2] = {0, 0};
    double entries = 0;
};

double number_after(const std::string& text, const std::string& key, std::size_t from) {
    const std::size_t at = text.find("\"" + key + "\":", from);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

const Reference& reference(const std::string& name, const std::string& mode) {
    static std::map<std::string, Reference> cache;
    const std::string key = name + "/" + mode;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Reference& ref = cache[key];
    const Problem& p = problem(name);
    const std::string path = std::string(TESSEL_BENCH_DATA_DIR) + "/sparse_" + name + "_" + mode +
                             ".txt";
    {
        std::ofstream f(path);
        f.precision(17);
        f << p.n << " " << p.n << " " << p.entries.size() << "\n";
        for (const Triplet& t : p.entries) f << t.i << " " << t.j << " " << t.v << "\n";
        if (mode == "qd") {
            f << "D";
            for (unsigned int k = 0; k < 2 * p.n; ++k) f << (k < p.n ? " -1" : " 1");
            f << "\n";
        }
    }
    const std::string cmd = std::string(TESSEL_BENCH_PYTHON) + " " + TESSEL_BENCH_SOURCE_DIR +
                            "/sparse_lu_scipy.py time " + path + " " + mode + " 5";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return ref;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    if (pclose(pipe) != 0) return ref;
    const char* orders[] = {"COLAMD", "NATURAL"};
    for (int o = 0; o < 2; ++o) {
        const std::size_t at = out.find(orders[o]);
        if (at == std::string::npos) return ref;
        ref.seconds[o] = number_after(out, "seconds", at);
        ref.factor_entries[o] = number_after(out, "factor_entries", at);
        ref.residual[o] = number_after(out, "residual", at);
    }
    ref.entries = number_after(out, "entries", 0);
    ref.ok = true;
    return ref;
}

void scipy_reference(benchmark::State& state, const std::string& name, const std::string& mode,
                     int order) {
    const Reference& ref = reference(name, mode);
    if (!ref.ok) {
        state.SkipWithError("scipy reference did not run (/usr/bin/python3 with scipy)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(ref.seconds[order]);
    state.counters["n"] = problem(name).n;
    state.counters["entries"] = ref.entries;
    state.counters["factor_entries"] = ref.factor_entries[order];
    state.counters["residual"] = ref.residual[order];
}

int register_sparse() {
    for (const std::string name :
         {"laplace30", "laplace50", "laplace70", "laplace100", "laplace150", "randspd500",
          "randspd1000", "randspd2000", "randspd4000", "random2000"}) {
        auto add = [](const std::string& full, auto fn) { return bench::least_of_five(full, fn); };
        add("sparse_lu/" + name + "/library", [name](benchmark::State& s) { lu_library(s, name); });
        add("sparse_lu/" + name + "/library-solve",
            [name](benchmark::State& s) { lu_solve_library(s, name); });
        add("sparse_ldlt_qd/" + name + "/library",
            [name](benchmark::State& s) { qd_library(s, name, false); });
        add("sparse_ldlt_qd/" + name + "/library-ordered",
            [name](benchmark::State& s) { qd_library(s, name, true); });
        for (int order = 0; order < 2; ++order) {
            const std::string side = order == 0 ? "/reference-colamd" : "/reference-natural";
            add("sparse_lu/" + name + side,
                [name, order](benchmark::State& s) { scipy_reference(s, name, "lu", order); })
                ->UseManualTime()
                ->Repetitions(1);
            add("sparse_ldlt_qd/" + name + side,
                [name, order](benchmark::State& s) { scipy_reference(s, name, "qd", order); })
                ->UseManualTime()
                ->Repetitions(1);
        }
    }
    return 0;
}

[[maybe_unused]] const int registered = register_sparse();

}  // namespace
