// The density kernel beside the careful scalar loop it replaces, in the
// same run: bench::reference_density, complete base rows marked once, then
// for each probe the in-order sum of std::exp(d / (-2 sigma^2)) over them,
// with no NaN test in the inner loop.
// n = 5, t = m = 20000 rows uniform on [-1, 1], 1 % of the rows with a NaN,
// sigma = 0.25. Run it under TESSEL_ISA=avx2 and =avx512 (bench/dense.sh)
// to compare the kernel's paths. Names are kernel-isa/<case>/<side>.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <tessel/tessel.h>

#include "least_of_five.h"
#include "reference.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tessel = Ostrin::Algorithm::Tessel;

struct Data {
    CMatrix B, P, D;
    Data(unsigned int m, unsigned int n) : B(m, n), P(m, n) {
        std::mt19937_64 gen(20270102);
        std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
        for (CMatrix* A : {&B, &P})
            for (unsigned int i = 0; i < m; ++i) {
                for (unsigned int k = 0; k < n; ++k) (*A)[i][k] = u(gen);
                if (p(gen) < 0.01) (*A)[i][i % n] = std::numeric_limits<double>::quiet_NaN();
            }
    }
    ~Data() {
        B.zap();
        P.zap();
        D.zap();
    }
};

constexpr unsigned int kRows = 20000, kCols = 5;
constexpr double kSigma = 0.25;

Data& data() {
    static Data d(kRows, kCols);
    return d;
}


void library(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        if (Tessel::density(d.B, d.P, d.D, kSigma, nullptr) != 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(d.D.rows);
    }
    state.counters["pairs/s"] = benchmark::Counter(double(kRows) * kRows,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void marked(benchmark::State& state) {
    Data& d = data();
    std::vector<double> S;
    for (auto _ : state) {
        bench::reference_density(d.B, d.P, kSigma, S);
        benchmark::DoNotOptimize(S.data());
    }
    state.counters["pairs/s"] = benchmark::Counter(double(kRows) * kRows,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

struct Register {
    Register() {
        for (auto f : {std::make_pair("library", &library), std::make_pair("marked", &marked)})
            bench::least_of_five(std::string("kernel-isa/density n=5 sigma=0.25/") + f.first,
                                 f.second);
    }
} register_kernel_isa;

}  // namespace
