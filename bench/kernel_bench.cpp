// GRNN prediction, GRNN with selection and density at n = 5 on two kinds
// of rows, each beside the plain loop (reference.h) and beside a tuned
// AVX2 kernel of the same formula that ignores the library's exactness
// rules (below), all in the same run:
//   "sigma=0.25 independent": inputs uniform on [-1, 1], rows independent;
//   "sigma=0.02 depth-ordered": every curve a reflected random walk on
//   [-1, 1] (steps of standard deviation 0.02) sampled in depth order,
//   alternate 500-sample intervals going to training and test, as when a
//   well's missing intervals are predicted from the rest of it.
// Both with t = m = 20000 (TESSEL_BENCH_ROWS overrides) and 1 % of the rows
// holding a NaN; selection uses theta = 0.5. Names are
// kernels-<kind>/<case>/{library,reference,tuned}.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <tessel/tessel.h>

#include "reference.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TUNED_AVX2 1
#define TUNED_TARGET __attribute__((target("avx2,fma")))
#else
#define TUNED_AVX2 0
#endif

namespace {

using Ostrin::Algorithm::Math::CMatrix;
namespace Tessel = Ostrin::Algorithm::Tessel;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned int kCols = 5;
constexpr double kTheta = 0.5;

struct Owned {
    CMatrix M;
    Owned(unsigned int m, unsigned int n) : M(m, n) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { M.zap(); }
};

unsigned int rows_wanted() {
    const char* v = std::getenv("TESSEL_BENCH_ROWS");
    const long x = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
    return x > 0 ? static_cast<unsigned int>(x) : 20000;
}

struct Data {
    Owned X, Y, T;
    explicit Data(unsigned int rows) : X(rows, kCols), Y(rows, 1), T(rows, kCols) {}
};

void sprinkle_nan(CMatrix& A, std::mt19937_64& gen) {
    std::uniform_real_distribution<double> p(0.0, 1.0);
    std::uniform_int_distribution<unsigned int> col(0, A.N() - 1);
    for (unsigned int i = 0; i < A.M(); ++i)
        if (p(gen) < 0.01) A[i][col(gen)] = kNaN;
}

Data& independent() {
    static std::unique_ptr<Data> d;
    if (!d) {
        d = std::make_unique<Data>(rows_wanted());
        std::mt19937_64 gen(25);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (CMatrix* A : {&d->X.M, &d->Y.M, &d->T.M}) {
            for (unsigned int i = 0; i < A->M(); ++i)
                for (unsigned int k = 0; k < A->N(); ++k) (*A)[i][k] = u(gen);
            sprinkle_nan(*A, gen);
        }
    }
    return *d;
}

Data& depth_ordered() {
    static std::unique_ptr<Data> d;
    if (!d) {
        const unsigned int rows = rows_wanted();
        d = std::make_unique<Data>(rows);
        std::mt19937_64 gen(2);
        std::normal_distribution<double> step(0.0, 0.02), noise(0.0, 0.05);
        double v[kCols];
        for (double& x : v) x = 0.0;
        unsigned int xi = 0, ti = 0;
        for (unsigned int s = 0; xi < rows || ti < rows; ++s) {
            for (double& x : v) {
                x += step(gen);
                x = x > 1.0 ? 2.0 - x : x < -1.0 ? -2.0 - x : x;
            }
            const bool train = (s / 500) % 2 == 0;
            CMatrix& A = train ? d->X.M : d->T.M;
            unsigned int& i = train ? xi : ti;
            if (i >= rows) continue;
            for (unsigned int k = 0; k < kCols; ++k) A[i][k] = v[k];
            if (train) d->Y.M[i][0] = 0.6 * v[0] - 0.3 * v[2] + noise(gen);
            ++i;
        }
        sprinkle_nan(d->X.M, gen);
        sprinkle_nan(d->Y.M, gen);
        sprinkle_nan(d->T.M, gen);
    }
    return *d;
}

void count_pairs(benchmark::State& state, const Data& d) {
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(d.T.M.M()) * d.X.M.M(),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The tuned kernel ---------------------------------------------------
//
// What a kernel written for speed alone does with the same formula: fused
// multiply-adds in the distances (d may differ in its last bit, and with it
// the selection), a product with the rounded reciprocal in place of the
// division, weights below e^-708 flushed to zero (no subnormal weights),
// and training rows whose eight lanes all lie beyond the flush threshold
// (or, with selection, the radius) passed over, after half their columns
// where nothing else needs them. Its exponential is the library's
// polynomial and evaluation, without the two-step scaling. Same layout as
// the library: usable rows compacted once, eight test rows per block. NaN
// test rows get NaN; no events, no checks.

struct Tuned {
    std::vector<double> rows;  // n inputs, then the target (GRNN)
    std::size_t m = 0, stride = 0;
};

Tuned compact(const CMatrix& X, const CMatrix* Y) {
    Tuned t;
    t.stride = X.N() + (Y != nullptr ? 1 : 0);
    for (unsigned int j = 0; j < X.M(); ++j) {
        bool bad = Y != nullptr && std::isnan((*Y)[j][0]);
        for (unsigned int k = 0; k < X.N() && !bad; ++k) bad = std::isnan(X[j][k]);
        if (bad) continue;
        for (unsigned int k = 0; k < X.N(); ++k) t.rows.push_back(X[j][k]);
        if (Y != nullptr) t.rows.push_back((*Y)[j][0]);
        ++t.m;
    }
    return t;
}

#if TUNED_AVX2
TUNED_TARGET inline __m256d tuned_exp(__m256d x) {
    const __m256d flush = _mm256_cmp_pd(x, _mm256_set1_pd(-708.0), _CMP_LT_OQ);
    x = _mm256_max_pd(x, _mm256_set1_pd(-708.0));
    const __m256d shift = _mm256_set1_pd(6755399441055744.0);
    const __m256d t = _mm256_fmadd_pd(x, _mm256_set1_pd(1.4426950408889634), shift);
    const __m256d k = _mm256_sub_pd(t, shift);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(6.93147180369123816490e-01), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(1.90821492927058770002e-10), r);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d ev = _mm256_fmadd_pd(_mm256_set1_pd(0x1.28b40639fe0d2p-22), r2,
                                 _mm256_set1_pd(0x1.a01993bebdd91p-16));
    __m256d o = _mm256_fmadd_pd(_mm256_set1_pd(0x1.af631dc77ba6ap-26), r2,
                                _mm256_set1_pd(0x1.71ddf6badec34p-19));
    ev = _mm256_fmadd_pd(ev, r2, _mm256_set1_pd(0x1.6c16c185fded5p-10));
    o = _mm256_fmadd_pd(o, r2, _mm256_set1_pd(0x1.a01a01b009b94p-13));
    ev = _mm256_fmadd_pd(ev, r2, _mm256_set1_pd(0x1.55555555503f4p-5));
    o = _mm256_fmadd_pd(o, r2, _mm256_set1_pd(0x1.111111110f808p-7));
    ev = _mm256_fmadd_pd(ev, r2, _mm256_set1_pd(0x1.0000000000009p-1));
    o = _mm256_fmadd_pd(o, r2, _mm256_set1_pd(0x1.5555555555558p-3));
    const __m256d q = _mm256_fmadd_pd(o, r, ev);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(q, r, one), r, one);
    const __m256i e = _mm256_slli_epi64(_mm256_castpd_si256(t), 52);
    return _mm256_andnot_pd(flush,
                            _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), e)));
}

TUNED_TARGET inline void tuned_columns(const double* row, const __m256d (*t)[2], unsigned int k0,
                                       unsigned int k1, __m256d* d) {
    for (unsigned int k = k0; k < k1; ++k) {
        const __m256d x = _mm256_broadcast_sd(row + k);
        for (int h = 0; h < 2; ++h) {
            const __m256d e = _mm256_sub_pd(t[k][h], x);
            d[h] = _mm256_fmadd_pd(e, e, d[h]);
        }
    }
}

// Kind 0 GRNN, 1 GRNN with selection, 2 density: sums of eight test rows.
template <int Kind>
TUNED_TARGET void tuned_block(const Tuned& set, const double* lanes, double inv, double dflush,
                              double radius, double* out) {
    __m256d W[2], V[2], s[2], c[2];
    for (int h = 0; h < 2; ++h) W[h] = V[h] = s[h] = c[h] = _mm256_setzero_pd();
    __m256d t[kCols][2];
    for (unsigned int k = 0; k < kCols; ++k)
        for (int h = 0; h < 2; ++h) t[k][h] = _mm256_loadu_pd(lanes + k * 8 + 4 * h);
    const __m256d vinv = _mm256_set1_pd(inv), vflush = _mm256_set1_pd(dflush),
                  rad = _mm256_set1_pd(radius), one = _mm256_set1_pd(1.0);
    const double* row = set.rows.data();
    for (std::size_t j = 0; j < set.m; ++j, row += set.stride) {
        __m256d d[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
        // As in the library: a row out of the radius (selection) or past
        // the flush (density) in every lane after half its columns is done.
        tuned_columns(row, t, 0, kCols / 2, d);
        if (Kind != 0) {
            const __m256d cut = Kind == 1 ? rad : vflush;
            const __m256d out = _mm256_and_pd(_mm256_cmp_pd(d[0], cut, _CMP_GE_OQ),
                                              _mm256_cmp_pd(d[1], cut, _CMP_GE_OQ));
            if (_mm256_movemask_pd(out) == 0xF) continue;
        }
        tuned_columns(row, t, kCols / 2, kCols, d);
        __m256d u[2] = {one, one};
        if (Kind == 1)
            for (int h = 0; h < 2; ++h) u[h] = _mm256_cmp_pd(rad, d[h], _CMP_GT_OQ);
        if (Kind != 2)
            for (int h = 0; h < 2; ++h) {
                s[h] = _mm256_add_pd(s[h], _mm256_and_pd(u[h], _mm256_sub_pd(one, d[h])));
                c[h] = _mm256_add_pd(c[h], _mm256_and_pd(u[h], one));
            }
        const __m256d far = _mm256_and_pd(_mm256_cmp_pd(d[0], vflush, _CMP_GT_OQ),
                                          _mm256_cmp_pd(d[1], vflush, _CMP_GT_OQ));
        if (_mm256_movemask_pd(far) == 0xF) continue;
        for (int h = 0; h < 2; ++h) {
            __m256d w = tuned_exp(_mm256_mul_pd(d[h], vinv));
            if (Kind == 1) w = _mm256_and_pd(u[h], w);
            W[h] = _mm256_add_pd(W[h], w);
            if (Kind != 2) V[h] = _mm256_fmadd_pd(_mm256_broadcast_sd(row + kCols), w, V[h]);
        }
    }
    for (int h = 0; h < 2; ++h) {
        _mm256_storeu_pd(out + 4 * h, W[h]);
        _mm256_storeu_pd(out + 8 + 4 * h, V[h]);
        _mm256_storeu_pd(out + 16 + 4 * h, s[h]);
        _mm256_storeu_pd(out + 24 + 4 * h, c[h]);
    }
}
#endif

// Outputs as the library gives them: P (or D), S and C per test row.
template <int Kind>
void tuned_run(const Tuned& set, const CMatrix& T, double sigma, std::vector<double>& P,
               std::vector<double>& S, std::vector<double>& C) {
    const unsigned int t = T.M();
    P.assign(t, kNaN);
    S.assign(t, 0.0);
    C.assign(t, 0.0);
#if TUNED_AVX2
    const double denom = -2.0 * sigma * sigma;
    const double inv = 1.0 / denom, dflush = -708.0 * denom;
    std::vector<unsigned int> ok;
    for (unsigned int i = 0; i < t; ++i) {
        bool nan = false;
        for (unsigned int k = 0; k < kCols; ++k) nan = nan || std::isnan(T[i][k]);
        if (!nan) ok.push_back(i);
    }
    double lanes[kCols * 8], out[32];
    for (std::size_t b = 0; b < ok.size(); b += 8) {
        for (unsigned int l = 0; l < 8; ++l) {
            const unsigned int i = ok[b + l < ok.size() ? b + l : ok.size() - 1];
            for (unsigned int k = 0; k < kCols; ++k) lanes[k * 8 + l] = T[i][k];
        }
        tuned_block<Kind>(set, lanes, inv, dflush, kCols * kTheta, out);
        for (unsigned int l = 0; l < 8 && b + l < ok.size(); ++l) {
            const unsigned int i = ok[b + l];
            if (Kind == 2) {
                P[i] = out[l];
                continue;
            }
            if (out[l] != 0) P[i] = out[8 + l] / out[l];
            S[i] = out[16 + l];
            C[i] = out[24 + l];
        }
    }
#else
    (void)set;
    (void)sigma;
#endif
}

// ---- Cases --------------------------------------------------------------

enum Kind { kGrnn, kSelect, kDensity };

void library(benchmark::State& state, Data& d, Kind kind, double sigma) {
    Owned P(0, 0), S(0, 0), C(0, 0);
    Tessel::CGRNN model;
    model.LinkData(d.X.M, d.Y.M, d.T.M);
    model.set_std(sigma);
    if (kind == kSelect) model.set_SampleSelectionThreshold(kTheta);
    for (auto _ : state) {
        const int status = kind == kDensity ? Tessel::density(d.X.M, d.T.M, P.M, sigma, nullptr)
                                            : model.predict(P.M, S.M, C.M);
        if (status != 0) state.SkipWithError("library call failed");
        benchmark::DoNotOptimize(P.M.rows);
    }
    count_pairs(state, d);
}

void reference(benchmark::State& state, Data& d, Kind kind, double sigma) {
    bench::GrnnOutputs out;
    std::vector<double> D;
    for (auto _ : state) {
        if (kind == kDensity) {
            bench::reference_density(d.X.M, d.T.M, sigma, D);
            benchmark::DoNotOptimize(D.data());
        } else {
            bench::reference_grnn(d.X.M, d.Y.M, d.T.M, sigma, kind == kSelect, kTheta, out);
            benchmark::DoNotOptimize(out.P.data());
        }
    }
    count_pairs(state, d);
}

void tuned(benchmark::State& state, Data& d, Kind kind, double sigma) {
#if !TUNED_AVX2
    state.SkipWithError("no AVX2 on this build");
#endif
    std::vector<double> P, S, C;
    for (auto _ : state) {
        // The compaction is part of a call, as it is in the library.
        const Tuned set = compact(d.X.M, kind == kDensity ? nullptr : &d.Y.M);
        if (kind == kGrnn) tuned_run<0>(set, d.T.M, sigma, P, S, C);
        if (kind == kSelect) tuned_run<1>(set, d.T.M, sigma, P, S, C);
        if (kind == kDensity) tuned_run<2>(set, d.T.M, sigma, P, S, C);
        benchmark::DoNotOptimize(P.data());
    }
    count_pairs(state, d);
}

struct Register {
    Register() {
        struct Case {
            const char* name;
            Data& (*data)();
            double sigma;
        };
        const Case cases[] = {{"n=5 sigma=0.25 independent", &independent, 0.25},
                              {"n=5 sigma=0.02 depth-ordered", &depth_ordered, 0.02}};
        const std::pair<Kind, const char*> kinds[] = {
            {kGrnn, "grnn"}, {kSelect, "grnn-select"}, {kDensity, "density"}};
        using Fn = void (*)(benchmark::State&, Data&, Kind, double);
        const std::pair<Fn, const char*> sides[] = {
            {&library, "library"}, {&reference, "reference"}, {&tuned, "tuned"}};
        for (const Case& c : cases)
            for (const auto& k : kinds)
                for (const auto& s : sides) {
                    const std::string name = std::string("kernels-") + k.second + "/" + c.name +
                                             "/" + s.second;
                    const Fn fn = s.first;
                    Data& (*data)() = c.data;
                    const Kind kind = k.first;
                    const double sigma = c.sigma;
                    benchmark::RegisterBenchmark(
                        name.c_str(), [=](benchmark::State& st) { fn(st, data(), kind, sigma); })
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.5);
                }
    }
} register_kernels;

}  // namespace
