// The kernel-width search on the real well L07-04 (DT from GR, RHOB,
// NPHI: 5066 usable rows), beside the predictions it is measured in, in the
// same run: one normalized prediction of L07-04 by itself (every usable
// row against every usable row, the work of a full-size prediction of the
// training well) and the prediction of L07-05 from L07-04 that a user then
// runs (2124 usable test rows).
//
// The search is the library's default: 5 folds, 16 grid widths and 8
// golden-section steps, on one thread (and, against that, on every core). "pairs/s" counts the
// kernel terms of each run (held-out x training rows summed over folds and widths for the search),
// so the search's rate beside a prediction's shows that it adds no work of its own around the
// kernel; the time ratios are in "Width search" of bench/RESULTS.md.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <tessel/tessel.h>

#include "number_rows.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tessel = Ostrin::Algorithm::Tessel;

// GR, RHOB, NPHI and DT of one well's curves file (DEPT GR DT RHOB DRHO NPHI).
struct Well {
    CMatrix X, Y;
    unsigned int usable = 0;
    explicit Well(const std::string& name) {
        const std::vector<std::vector<double>> rows = bench::number_rows(
            std::string(TESSEL_BENCH_WELL_DIR) + "/" + name + "_curves.txt", 6);
        const unsigned int m = static_cast<unsigned int>(rows.size());
        X.Resize(m, 3);
        Y.Resize(m, 1);
        for (unsigned int i = 0; i < m; ++i) {
            X[i][0] = rows[i][1];
            X[i][1] = rows[i][3];
            X[i][2] = rows[i][5];
            Y[i][0] = rows[i][2];
            bool ok = true;
            for (int c : {1, 2, 3, 5}) ok = ok && !Ostrin::Algorithm::Math::isnan(rows[i][c]);
            usable += ok ? 1 : 0;
        }
    }
    Well(const Well&) = delete;
    Well& operator=(const Well&) = delete;
    ~Well() {
        X.zap();
        Y.zap();
    }
};

Well& l07_04() {
    static Well w("L07-04");
    return w;
}
Well& l07_05() {
    static Well w("L07-05");
    return w;
}

void pairs(benchmark::State& state, double count) {
    state.counters["pairs/s"] = benchmark::Counter(count,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_search(benchmark::State& state) {
    Well& w = l07_04();
    const Tessel::width_options o;
    Tessel::width_search s;
    for (auto _ : state) {
        if (Tessel::choose_width(w.X, w.Y, o, s, nullptr) != 0)
            state.SkipWithError("search failed");
        benchmark::DoNotOptimize(s.sigma);
    }
    // Held-out rows times training rows, over the folds, for every width.
    const double u = w.usable;
    double per_width = 0;
    for (unsigned int f = 0; f < o.folds; ++f) {
        const double held = static_cast<double>(static_cast<unsigned long long>(u) * (f + 1) /
                                                    o.folds -
                                                static_cast<unsigned long long>(u) * f / o.folds);
        per_width += held * (u - held);
    }
    pairs(state, per_width * s.tried.size());
    state.counters["widths"] = static_cast<double>(s.tried.size());
}

// The same search on state.range(0) threads (0: every core): a well of
// this size gives a piece of about 2^24 kernel terms per fold, so the
// search must cut its folds finer to keep more threads than folds busy.
void BM_search_threads(benchmark::State& state) {
    Well& w = l07_04();
    Tessel::width_options o;
    o.threads = state.range(0) > 0 ? static_cast<unsigned int>(state.range(0))
                                   : std::max(1u, std::thread::hardware_concurrency());
    Tessel::width_search s;
    for (auto _ : state) {
        if (Tessel::choose_width(w.X, w.Y, o, s, nullptr) != 0)
            state.SkipWithError("search failed");
        benchmark::DoNotOptimize(s.sigma);
    }
    state.counters["threads"] = o.threads;
}

void predict(benchmark::State& state, Well& train, Well& test, double usable_test) {
    CMatrix P, S, C;
    Tessel::CGRNN model;
    model.LinkData(train.X, train.Y, test.X);
    for (auto _ : state) {
        if (model.normalized_predict(P, S, C, 0.08172) != 0) state.SkipWithError("predict failed");
        benchmark::DoNotOptimize(P[0][0]);
    }
    pairs(state, usable_test * train.usable);
    P.zap();
    S.zap();
    C.zap();
}

void BM_predict_self(benchmark::State& state) {
    // Every L07-04 row with its three inputs: the target plays no part in
    // which test rows are computed.
    Well& w = l07_04();
    double complete = 0;
    for (unsigned int i = 0; i < w.X.M(); ++i) {
        bool ok = true;
        for (unsigned int k = 0; k < 3; ++k) ok = ok && !Ostrin::Algorithm::Math::isnan(w.X[i][k]);
        complete += ok ? 1 : 0;
    }
    predict(state, w, w, complete);
}

void BM_predict_l07_05(benchmark::State& state) {
    Well& t = l07_05();
    double complete = 0;
    for (unsigned int i = 0; i < t.X.M(); ++i) {
        bool ok = true;
        for (unsigned int k = 0; k < 3; ++k) ok = ok && !Ostrin::Algorithm::Math::isnan(t.X[i][k]);
        complete += ok ? 1 : 0;
    }
    predict(state, l07_04(), t, complete);
}

}  // namespace

// Names as group/case/side, which bench/table.py pairs; the search's
// reference is the full-size prediction of its own well.
BENCHMARK(BM_search)
    ->Name("width/L07-04 search vs predict of itself/library")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_predict_self)
    ->Name("width/L07-04 search vs predict of itself/reference")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_search_threads)
    ->Name("width/L07-04 search on every core vs one/library")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_search_threads)
    ->Name("width/L07-04 search on every core vs one/reference")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_predict_l07_05)
    ->Name("width/L07-05 from L07-04 predict/library")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
