// SVD of square random matrices (n = 200 and 500, uniform on [-1, 1), a
// fixed seed) beside a plain reference in the same run: the same one-sided
// Jacobi method, cyclic by rows, written straightforwardly over a
// row-major std::vector<double> copy with the rotations accumulated in a
// second one. Both start from a fresh copy of the input each iteration (the
// decomposition works in place); the copy is O(n^2) against O(n^3) per
// sweep.
//
// Counter "pairs/s" is the n (n - 1) / 2 row pairs of one decomposition per
// second, so the library-to-reference ratio is the inverse time ratio.
// "max_value_diff" is the largest difference between the library's and the
// reference's sorted singular values, relative to the largest: the two must
// compute the same decomposition.
#include <benchmark/benchmark.h>
#include <tessel/tessel.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "reference.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::CVec;

std::vector<double> random_input(unsigned int n) {
    std::mt19937_64 gen(20261223u + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(std::size_t(n) * n);
    for (double& x : a) x = u(gen);
    return a;
}

// The library's singular values of the input, sorted, for the comparison.
std::vector<double> library_values(unsigned int n, const std::vector<double>& input) {
    CMatrix A(input.data(), n, n), V(n, n);
    for (unsigned int i = 0; i < n; ++i) V[i][i] = 1.0;
    CVec s(n);
    Ostrin::Algorithm::Math::SVD(A, V, s);
    std::vector<double> out(s.data, s.data + n);
    A.zap();
    V.zap();
    s.zap();
    std::sort(out.begin(), out.end());
    return out;
}

void svd_library(benchmark::State& state, unsigned int n) {
    const std::vector<double> input = random_input(n);
    for (auto _ : state) {
        CMatrix A(input.data(), n, n), V(n, n);
        for (unsigned int i = 0; i < n; ++i) V[i][i] = 1.0;
        CVec s(n);
        Ostrin::Algorithm::Math::SVD(A, V, s);
        benchmark::DoNotOptimize(s.data);
        A.zap();
        V.zap();
        s.zap();
    }
    state.counters["pairs/s"] = benchmark::Counter(0.5 * n * (n - 1.0),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void svd_reference(benchmark::State& state, unsigned int n) {
    const std::vector<double> input = random_input(n);
    std::vector<double> a, v, s;
    for (auto _ : state) {
        a = input;
        v.assign(std::size_t(n) * n, 0.0);
        for (unsigned int i = 0; i < n; ++i) v[std::size_t(i) * n + i] = 1.0;
        bench::reference_svd(a, v, n, n, s);
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["pairs/s"] = benchmark::Counter(0.5 * n * (n - 1.0),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    // Outside the timed loop: the two must agree.
    std::vector<double> lib = library_values(n, input);
    std::sort(s.begin(), s.end());
    double worst = 0.0;
    for (unsigned int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(lib[i] - s[i]));
    state.counters["max_value_diff"] = worst / s.back();
}

// Registered beside the other benchmarks, named group/case/side as
// bench/table.py pairs them.
const bool registered = [] {
    for (unsigned int n : {200u, 500u}) {
        const std::string c = "svd/n=" + std::to_string(n);
        const int iterations = n <= 200 ? 5 : 2;
        benchmark::RegisterBenchmark((c + "/library").c_str(),
                                     [n](benchmark::State& s) { svd_library(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark((c + "/reference").c_str(),
                                     [n](benchmark::State& s) { svd_reference(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
    return true;
}();

}  // namespace
