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

// One-sided Jacobi on rows, cyclic by rows, until a sweep rotates nothing;
// rows of norm <= 1e-12 ||A||_F count as zero. s receives the row norms.
void reference_svd(std::vector<double>& a, std::vector<double>& v, unsigned int m, unsigned int n,
                   std::vector<double>& s) {
    const double tol = 1e-12;
    double fro = 0.0;
    for (double x : a) fro += x * x;
    const double zero = tol * std::sqrt(fro);
    auto dot = [n](const double* x, const double* y) {
        double d = 0.0;
        for (unsigned int k = 0; k < n; ++k) d += x[k] * y[k];
        return d;
    };
    for (unsigned int sweep = 0; sweep < 100; ++sweep) {
        unsigned int rotated = 0;
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = i + 1; j < m; ++j) {
                double* x = &a[std::size_t(j) * n];
                double* y = &a[std::size_t(i) * n];
                const double alpha = dot(x, x), beta = dot(y, y);
                if (std::sqrt(alpha) <= zero || std::sqrt(beta) <= zero) continue;
                const double gamma = dot(x, y);
                if (std::fabs(gamma) <= tol * std::sqrt(alpha * beta)) continue;
                const double zeta = 0.5 * (beta - alpha) / gamma;
                const double t = 1.0 / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double sn = zeta < 0.0 ? -t * c : t * c;
                for (unsigned int k = 0; k < n; ++k) {
                    const double xk = x[k];
                    x[k] = c * xk - sn * y[k];
                    y[k] = c * y[k] + sn * xk;
                }
                double* p = &v[std::size_t(j) * m];
                double* q = &v[std::size_t(i) * m];
                for (unsigned int k = 0; k < m; ++k) {
                    const double pk = p[k];
                    p[k] = c * pk - sn * q[k];
                    q[k] = c * q[k] + sn * pk;
                }
                ++rotated;
            }
        if (rotated == 0) break;
    }
    s.assign(m, 0.0);
    for (unsigned int i = 0; i < m; ++i) {
        double* y = &a[std::size_t(i) * n];
        const double x = std::sqrt(dot(y, y));
        if (x > zero) {
            s[i] = x;
            for (unsigned int k = 0; k < n; ++k) y[k] /= x;
        }
    }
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
        reference_svd(a, v, n, n, s);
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
