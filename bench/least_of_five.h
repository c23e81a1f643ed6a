// The cases of the results tables run once per repetition, five
// repetitions, and report the least time: the run the rest of a shared
// machine disturbed least.
#ifndef TESSEL_BENCH_LEAST_OF_FIVE_H
#define TESSEL_BENCH_LEAST_OF_FIVE_H

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The "min" statistic over the repetitions.
inline double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// fn registered as name: milliseconds, one iteration a repetition, five
// repetitions, their aggregates only, "min" among them.
template <typename F>
benchmark::internal::Benchmark* least_of_five(const std::string& name, F fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", least);
}

}  // namespace bench

#endif  // TESSEL_BENCH_LEAST_OF_FIVE_H
