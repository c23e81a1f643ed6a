// spline_fit plus splind at as many points as knots, beside scipy's natural
// cubic spline on the same data in the same run.
//
// Knots: n + 1 = 10,000, 100,000 and 1,000,000 depths with steps uniform
// on [0.05, 0.15] m, values a smooth curve plus noise (a log-like signal),
// fixed seed. Points: the same count, at an even step across the knots,
// in increasing order (a curve resampled to a new depth step). "library"
// times spline_fit and every splind; "reference" runs bench/spline_scipy.py
// once per case, which fits CubicSpline(bc_type='natural') and evaluates
// it at the points, best of a few repeats, and the time it reports is the
// iteration's manual time. items_per_second counts knots; counter
// "max_diff" is max |scipy - library| over the points. Names are
// spline/knots=<n+1>/{library,reference}; bench/table.py pairs them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tessel/tessel.h>

namespace {

using namespace Ostrin::Algorithm::Math;

struct Curve {
    std::size_t knots;
    std::vector<double> x, y, t;
};

const Curve& curve(std::size_t knots) {
    static std::vector<std::unique_ptr<Curve>> made;
    for (const auto& c : made)
        if (c->knots == knots) return *c;
    made.emplace_back(new Curve{knots, {}, {}, {}});
    Curve& c = *made.back();
    std::mt19937_64 gen(20261224u + knots);
    std::uniform_real_distribution<double> step(0.05, 0.15), noise(-5.0, 5.0);
    double d = 3000.0;
    for (std::size_t i = 0; i < knots; ++i) {
        c.x.push_back(d);
        c.y.push_back(80.0 + 40.0 * std::sin(d * 0.7) + 15.0 * std::sin(d * 3.1) + noise(gen));
        d += step(gen);
    }
    const double span = c.x.back() - c.x.front();
    for (std::size_t i = 0; i < knots; ++i)
        c.t.push_back(c.x.front() + span * static_cast<double>(i) / static_cast<double>(knots));
    return c;
}

// Fit and evaluation as a host resamples a curve; y2 holds natural ends.
void fit_and_evaluate(const Curve& c, std::vector<double>& x, std::vector<double>& y,
                      std::vector<double>& y2, std::vector<double>& out) {
    const unsigned int n = static_cast<unsigned int>(c.knots - 1);
    y2.assign(c.knots, 0.0);
    spline_fit(x.data(), y.data(), y2.data(), n);
    for (std::size_t i = 0; i < c.t.size(); ++i)
        out[i] = splind(x.data(), y.data(), y2.data(), n, c.t[i]);
}

void library(benchmark::State& state, std::size_t knots) {
    const Curve& c = curve(knots);
    std::vector<double> x(c.x), y(c.y), y2, out(c.t.size());
    for (auto _ : state) {
        fit_and_evaluate(c, x, y, y2, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * knots));
}

void reference(benchmark::State& state, std::size_t knots) {
    const Curve& c = curve(knots);
    std::vector<double> x(c.x), y(c.y), y2, out(c.t.size());
    fit_and_evaluate(c, x, y, y2, out);

    const std::string path = std::string(TESSEL_BENCH_DATA_DIR) + "/spline_" +
                             std::to_string(knots) + ".f64";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    const double counts[2] = {static_cast<double>(knots), static_cast<double>(c.t.size())};
    std::fwrite(counts, sizeof(double), 2, f);
    const std::vector<double>* parts[] = {&c.x, &c.y, &c.t, &out};
    for (const std::vector<double>* v : parts) std::fwrite(v->data(), sizeof(double), v->size(), f);
    std::fclose(f);

    const std::string command = std::string(TESSEL_BENCH_PYTHON) + " " +
                                std::string(TESSEL_BENCH_SOURCE_DIR) + "/spline_scipy.py " + path +
                                " 5";
    double seconds = 0.0, diff = 0.0;
    for (auto _ : state) {
        std::FILE* p = popen(command.c_str(), "r");
        const bool read = p != nullptr && std::fscanf(p, "%lf %lf", &seconds, &diff) == 2;
        if (p != nullptr) pclose(p);
        if (!read) {
            state.SkipWithError("scipy reference did not run (needs /usr/bin/python3 with scipy)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * knots));
    state.counters["max_diff"] = diff;
}

// Registered from a static object, beside the benchmarks that main runs.
struct Register {
    Register() {
        for (std::size_t knots : {10000u, 100000u, 1000000u}) {
            const std::string c = "spline/knots=" + std::to_string(knots);
            benchmark::RegisterBenchmark((c + "/library").c_str(), [knots](benchmark::State& s) {
                library(s, knots);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((c + "/reference").c_str(),
                                         [knots](benchmark::State& s) { reference(s, knots); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
} register_spline;

}  // namespace
