// Crout_LU followed by one solve (Map, Lsolve, Usolve) beside a plain
// reference in the same run: a right-looking LU with partial pivoting on a
// row-major std::vector<double>, then its forward and back substitution.
//
// n = 200 and 500, entries uniform on [-1, 1] (fixed seed), one right-hand
// side. Every iteration starts from a fresh copy of A and b on both sides,
// so the copies (O(n^2)) are timed with the O(n^3) work on both. Counter
// items_per_second is factorizations plus solves per second; "residual" is
// max |A x - b| of the last solution, so a wrong factor shows in the table.
// Names are lu/n=<n>/{library,reference}; bench/table.py pairs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <tessel/tessel.h>

namespace {

using namespace Ostrin::Algorithm::Math;

struct Problem {
    unsigned int n;
    std::vector<double> a;  // row-major
    std::vector<double> b;
};

const Problem& problem(unsigned int n) {
    static std::vector<std::unique_ptr<Problem>> made;
    for (const auto& p : made)
        if (p->n == n) return *p;
    made.emplace_back(
        new Problem{n, std::vector<double>(std::size_t(n) * n), std::vector<double>(n)});
    Problem* p = made.back().get();
    std::mt19937_64 gen(20261223u + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& v : p->a) v = u(gen);
    for (double& v : p->b) v = u(gen);
    return *p;
}

double residual(const Problem& p, const double* x) {
    double worst = 0;
    for (unsigned int i = 0; i < p.n; ++i) {
        double s = 0;
        for (unsigned int j = 0; j < p.n; ++j) s += p.a[std::size_t(i) * p.n + j] * x[j];
        worst = std::max(worst, std::fabs(s - p.b[i]));
    }
    return worst;
}

// The plain reference: eliminate below each pivot at once (right-looking),
// rows exchanged physically, strict > so ties keep the upper row.
void reference_lu_solve(std::vector<double>& a, std::vector<unsigned int>& perm,
                        std::vector<double>& x, const std::vector<double>& b, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) perm[i] = i;
    for (unsigned int k = 0; k < n; ++k) {
        unsigned int p = k;
        for (unsigned int i = k + 1; i < n; ++i)
            if (std::fabs(a[std::size_t(i) * n + k]) > std::fabs(a[std::size_t(p) * n + k])) p = i;
        if (a[std::size_t(p) * n + k] == 0.0) return;
        if (p != k) {
            std::swap_ranges(a.begin() + std::size_t(k) * n, a.begin() + std::size_t(k + 1) * n,
                             a.begin() + std::size_t(p) * n);
            std::swap(perm[k], perm[p]);
        }
        const double* rk = &a[std::size_t(k) * n];
        for (unsigned int i = k + 1; i < n; ++i) {
            double* ri = &a[std::size_t(i) * n];
            const double l = ri[k] / rk[k];
            ri[k] = l;
            for (unsigned int j = k + 1; j < n; ++j) ri[j] -= l * rk[j];
        }
    }
    for (unsigned int i = 0; i < n; ++i) {
        double s = b[perm[i]];
        const double* ri = &a[std::size_t(i) * n];
        for (unsigned int j = 0; j < i; ++j) s -= ri[j] * x[j];
        x[i] = s;
    }
    for (unsigned int i = n; i-- > 0;) {
        double s = x[i];
        const double* ri = &a[std::size_t(i) * n];
        for (unsigned int j = i + 1; j < n; ++j) s -= ri[j] * x[j];
        x[i] = s / ri[i];
    }
}

void lu_library(benchmark::State& state, unsigned int n) {
    const Problem& p = problem(n);
    CMatrix A0(p.a.data(), n, n);
    CMatrix A;
    CVec x(n);
    pivot P(n, n);
    std::vector<double> scratch(n);
    for (auto _ : state) {
        A.CopyFrom(A0);
        P.set_identity();
        if (Crout_LU(A, P) != n) state.SkipWithError("singular");
        for (unsigned int i = 0; i < n; ++i) x[i] = p.b[i];
        x.Map(P.rowperm, scratch.data()).Lsolve(A).Usolve(A);
        benchmark::DoNotOptimize(x.data);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["residual"] = residual(p, x.data);
    x.zap();
    A.zap();
    A0.zap();
}

void lu_reference(benchmark::State& state, unsigned int n) {
    const Problem& p = problem(n);
    std::vector<double> a, x(n);
    std::vector<unsigned int> perm(n);
    for (auto _ : state) {
        a = p.a;
        reference_lu_solve(a, perm, x, p.b, n);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["residual"] = residual(p, x.data());
}

// Registered from a static object, beside the benchmarks that main
// registers itself.
struct Register {
    Register() {
        for (unsigned int n : {200u, 500u}) {
            const std::string c = "lu/n=" + std::to_string(n);
            benchmark::RegisterBenchmark((c + "/library").c_str(),
                                         [n](benchmark::State& s) { lu_library(s, n); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
            benchmark::RegisterBenchmark((c + "/reference").c_str(),
                                         [n](benchmark::State& s) { lu_reference(s, n); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
} register_lu;

}  // namespace
