// GRNN prediction, density and the matrix text loader, each beside its
// plain reference (reference.h) on the same data in the same run.
//
// Kernels: t = m = 20000 rows (TESSEL_BENCH_ROWS overrides), n = 2, 5, 10,
// sigma = 0.25, 0.05, 0.02, inputs uniform on [-1, 1] with 1 % of the rows
// holding a NaN; selection runs use theta = 0.5. Counter "pairs/s" is
// test x training rows per second. Loader: a 1,000,000 x 8 file
// (TESSEL_BENCH_LOAD_ROWS overrides) written by SaveToTextFile into the
// build folder on first use; bytes_per_second is the file's size over the
// time. Names are group/case/{library,reference}; bench/table.py pairs them.
// density-threads/n=5 sigma=0.05/threads=K times the library's density on
// K threads (real time), to be read against threads=1 of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "reference.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tessel = Ostrin::Algorithm::Tessel;

// Reads a row count from the environment. strtol stops at the first non-digit, so "5000x" gives
// 5000, while an unset or empty variable, "abc" (parsed as 0) and negative numbers give the
// fallback.
unsigned int env_count(const char* name, unsigned int fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    const long x = std::strtol(v, nullptr, 10);
    return x > 0 ? static_cast<unsigned int>(x) : fallback;
}

// A matrix owned by the benchmark for the whole run.
struct Owned {
    CMatrix M;
    Owned(unsigned int m, unsigned int n) : M(m, n) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { M.zap(); }
};

// Draws from gen in a fixed order, so one seed gives the same matrix on every run. Adding or
// moving a draw changes all the values after it.
void fill(CMatrix& A, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    std::uniform_int_distribution<unsigned int> col(0, A.N() - 1);
    for (unsigned int i = 0; i < A.M(); ++i) {
        for (unsigned int k = 0; k < A.N(); ++k) A[i][k] = u(gen);
        // Around 200 of 20000 rows get a NaN, in one randomly drawn column each. In the one-column
        // Y that column is the target itself.
        if (p(gen) < 0.01) A[i][col(gen)] = Ostrin::Algorithm::Math::NAN;
    }
}

// Training, targets and test rows for one column count, made once.
struct Data {
    Owned X, Y, T;
    Data(unsigned int rows, unsigned int n) : X(rows, n), Y(rows, 1), T(rows, n) {
        // The seed depends on n, e.g. 20005 for n = 5. X, Y and T share one generator, so the
        // order of the three fills is part of the data's definition.
        std::mt19937_64 gen(20000 + n);
        fill(X.M, gen);
        fill(Y.M, gen);
        fill(T.M, gen);
    }
};

// Both sides of a comparison get the same object, so neither is timed on different values. The
// unique_ptr keeps each Data at a fixed address while the map grows, and the row count is read
// only when an n is first asked for.
Data& data_for(unsigned int n) {
    static std::map<unsigned int, std::unique_ptr<Data>> cache;
    std::unique_ptr<Data>& d = cache[n];
    if (!d) d = std::make_unique<Data>(env_count("TESSEL_BENCH_ROWS", 20000), n);
    return *d;
}

// The rate counter multiplies the value by the iterations and divides by the time. With 20000 rows
// on each side one iteration counts 4e8 pairs; the cast comes first so that the product is formed
// in double and cannot wrap for larger row counts.
void count_pairs(benchmark::State& state, const Data& d) {
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(d.T.M.M()) * d.X.M.M(),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

constexpr double kTheta = 0.5;

// Linking the data and setting the parameters happen before the loop, so only predict is timed.
void grnn_library(benchmark::State& state, unsigned int n, double sigma, bool select) {
    Data& d = data_for(n);
    Tessel::CGRNN model;
    model.LinkData(d.X.M, d.Y.M, d.T.M);
    model.set_std(sigma);
    if (select) model.set_SampleSelectionThreshold(kTheta);
    // The outputs start as 0 x 0 and outlive the loop: the first predict gets empty matrices,
    // later ones get those of the call before.
    Owned P(0, 0), S(0, 0), C(0, 0);
    for (auto _ : state) {
        const int status = model.predict(P.M, S.M, C.M);
        if (status != 0) state.SkipWithError("predict failed");
        benchmark::DoNotOptimize(P.M.rows);
    }
    count_pairs(state, d);
}

// The threshold goes in on both settings here, with select beside it, whereas the library model
// has it set only for selection runs.
void grnn_reference(benchmark::State& state, unsigned int n, double sigma, bool select) {
    Data& d = data_for(n);
    bench::GrnnOutputs out;
    for (auto _ : state) {
        bench::reference_grnn(d.X.M, d.Y.M, d.T.M, sigma, select, kTheta, out);
        benchmark::DoNotOptimize(out.P.data());
    }
    count_pairs(state, d);
}

// Uses only the inputs X and the test rows T of the shared data; the targets Y play no part in a
// density.
void density_library(benchmark::State& state, unsigned int n, double sigma) {
    Data& d = data_for(n);
    Owned D(0, 0);
    for (auto _ : state) {
        const int status = Tessel::density(d.X.M, d.T.M, D.M, sigma, nullptr);
        if (status != 0) state.SkipWithError("density failed");
        benchmark::DoNotOptimize(D.M.rows);
    }
    count_pairs(state, d);
}

// The threaded density against its own one-thread run (threads = 1) in
// the same process; bench/run.sh pins to one core, so these are run
// without it (--benchmark_filter=density-threads).
void density_threads(benchmark::State& state, unsigned int n, double sigma, unsigned int threads) {
    Data& d = data_for(n);
    Owned D(0, 0);
    for (auto _ : state) {
        const int status = Tessel::density(d.X.M, d.T.M, D.M, sigma, nullptr, threads);
        if (status != 0) state.SkipWithError("density failed");
        benchmark::DoNotOptimize(D.M.rows);
    }
    count_pairs(state, d);
}

void density_reference(benchmark::State& state, unsigned int n, double sigma) {
    Data& d = data_for(n);
    std::vector<double> D;
    for (auto _ : state) {
        bench::reference_density(d.X.M, d.T.M, sigma, D);
        benchmark::DoNotOptimize(D.data());
    }
    count_pairs(state, d);
}

// The file name and the benchmark names spell this as "x8", so they must change with it. Otherwise
// a file written with another column count would be picked up under the old name.
constexpr unsigned int kLoadCols = 8;

// The loader's input, written once by SaveToTextFile; its size in bytes.
const std::string& load_file(unsigned int rows, std::uint64_t& bytes) {
    static std::string path;
    static std::uint64_t size = 0;
    if (path.empty()) {
        path = std::string(TESSEL_BENCH_DATA_DIR) + "/load_" + std::to_string(rows) + "x8.txt";
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // An existing file is used as it stands, so after a change to the generator below the old
        // file has to be deleted to take effect.
        if (f == nullptr) {
            Owned A(rows, kLoadCols);
            std::mt19937_64 gen(8);
            std::normal_distribution<double> g(0.0, 100.0);
            for (unsigned int i = 0; i < rows; ++i)
                for (unsigned int k = 0; k < kLoadCols; ++k) A.M[i][k] = g(gen);
            // One NaN in every 100th row: row 0 in column 0, row 100 in column 4, row 200 in
            // column 0 again. A million rows hold 10000 of them.
            for (unsigned int i = 0; i < rows; i += 100)
                A.M[i][i % kLoadCols] = Ostrin::Algorithm::Math::NAN;
            A.M.SaveToTextFile(path.c_str());
            f = std::fopen(path.c_str(), "rb");
        }
        if (f != nullptr) {
            std::fseek(f, 0, SEEK_END);
            size = static_cast<std::uint64_t>(std::ftell(f));
            std::fclose(f);
        }
    }
    bytes = size;
    return path;
}

// Values equal bit for bit (NaN matching NaN), counted over the file.
double mismatches(const CMatrix& A, const std::vector<double>& ref) {
    double bad = 0;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int k = 0; k < A.N(); ++k) {
            const double a = A[i][k], b = ref[static_cast<std::size_t>(i) * A.N() + k];
            const bool same = (std::isnan(a) && std::isnan(b)) ||
                              std::memcmp(&a, &b, sizeof a) == 0;
            bad += same ? 0 : 1;
        }
    return bad;
}

void load_library(benchmark::State& state) {
    const unsigned int rows = env_count("TESSEL_BENCH_LOAD_ROWS", 1000000);
    std::uint64_t bytes = 0;
    const std::string& path = load_file(rows, bytes);
    Owned A(0, 0);
    for (auto _ : state) {
        int status = 0;
        A.M.LoadFromTextFile(path.c_str(), rows, kLoadCols, status);
        if (status != 0) state.SkipWithError("LoadFromTextFile failed");
        benchmark::DoNotOptimize(A.M.rows);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    // The check runs after the timed loop, on the matrix left by the last iteration, so it adds
    // nothing to the measured time.
    std::vector<double> ref;
    bench::reference_load(path.c_str(), rows, kLoadCols, ref);
    state.counters["mismatches"] = mismatches(A.M, ref);
}

// Reads the same file as load_library, and bytes per second is computed the same way, so the two
// rates compare directly.
void load_reference(benchmark::State& state) {
    const unsigned int rows = env_count("TESSEL_BENCH_LOAD_ROWS", 1000000);
    std::uint64_t bytes = 0;
    const std::string& path = load_file(rows, bytes);
    std::vector<double> ref;
    for (auto _ : state) {
        if (!bench::reference_load(path.c_str(), rows, kLoadCols, ref))
            state.SkipWithError("cannot open the file");
        benchmark::DoNotOptimize(ref.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// %g gives "0.05" where std::to_string would give "0.050000", which keeps the names short and
// stable for filters.
std::string sigma_name(double sigma) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", sigma);
    return buf;
}

// Registers 60 cases: 9 pairs of n and sigma with 6 cases each, 4 thread counts and 2 loaders. The
// lambdas capture by value because they run after this function has returned.
void register_all() {
    const unsigned int ns[] = {2, 5, 10};
    const double sigmas[] = {0.25, 0.05, 0.02};
    auto add = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    };
    for (unsigned int n : ns)
        for (double sigma : sigmas) {
            const std::string c = "/n=" + std::to_string(n) + " sigma=" + sigma_name(sigma);
            for (bool select : {false, true}) {
                const std::string g = select ? "grnn-select" : "grnn";
                add(g + c + "/library",
                    [=](benchmark::State& s) { grnn_library(s, n, sigma, select); });
                add(g + c + "/reference",
                    [=](benchmark::State& s) { grnn_reference(s, n, sigma, select); });
            }
            add("density" + c + "/library",
                [=](benchmark::State& s) { density_library(s, n, sigma); });
            add("density" + c + "/reference",
                [=](benchmark::State& s) { density_reference(s, n, sigma); });
        }
    // Real time is needed because the default CPU time covers the main thread only and would miss
    // work done on other threads.
    for (unsigned int threads : {1u, 2u, 4u, 8u})
        benchmark::RegisterBenchmark(
            ("density-threads/n=5 sigma=0.05/threads=" + std::to_string(threads)).c_str(),
            [=](benchmark::State& s) { density_threads(s, 5, 0.05, threads); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->UseRealTime();
    // Read from the same variable as in the loader cases, so the name states the size that is
    // really loaded.
    const std::string rows = std::to_string(env_count("TESSEL_BENCH_LOAD_ROWS", 1000000));
    add("load/" + rows + "x8/library", load_library);
    add("load/" + rows + "x8/reference", load_reference);
}

}  // namespace

// Initialize takes its own flags out of argv, so whatever is left is unknown and ends the run with
// 1. Registration must come before RunSpecifiedBenchmarks. Data and the load file are made inside
// the cases, so those filtered out cost nothing.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
