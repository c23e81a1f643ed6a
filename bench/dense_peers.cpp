// Dense factorizations beside LAPACK in the same process: Crout_LU + one
// solve against dgetrf + dgetrs, HouseholderQR against dgeqrf, SVD
// against dgesvd (values only), alg_823 against dsterf, each with two
// LAPACKs loaded at run time side by side: OpenBLAS (serial build) and
// Debian's reference LAPACK over the reference BLAS. A peer whose library
// is missing is left out of the run.
//
// Inputs are uniform on [-1, 1) from a fixed seed; every repetition starts
// from a fresh copy (timed on both sides, O(n^2) against O(n^3)). LAPACK
// is column-major and Tessel row-major, so LAPACK factors the transpose:
// the same amount of work. Names are dense/<operation>/<n>/<side>; every
// case runs 5 repetitions of one iteration, and dense_table.py reads the
// least time of each. The SVD also runs "today": the library's plain
// one-sided Jacobi before the vector kernels (in-order dot products). Counter GFLOPs uses the usual
// operation counts: 2n^3/3 + 2n^2 (LU and solve), 4n^3/3 (square QR).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tessel/tessel.h>

#include "least_of_five.h"
#include "reference.h"

namespace {

using namespace Ostrin::Algorithm::Math;

using getrf_t = void (*)(const int*, const int*, double*, const int*, int*, int*);
using getrs_t = void (*)(const char*, const int*, const int*, const double*, const int*, const int*,
                         double*, const int*, int*);
using geqrf_t = void (*)(const int*, const int*, double*, const int*, double*, double*, const int*,
                         int*);
using gesvd_t = void (*)(const char*, const char*, const int*, const int*, double*, const int*,
                         double*, double*, const int*, double*, const int*, double*, const int*,
                         int*);
using sterf_t = void (*)(const int*, double*, double*, int*);

// Entry points of one loaded library; name becomes the last part of its benchmark names. In the
// list from load_peers all five pointers are set, so the cases call them without checking.
struct Lapack {
    std::string name;
    getrf_t getrf = nullptr;
    getrs_t getrs = nullptr;
    geqrf_t geqrf = nullptr;
    gesvd_t gesvd = nullptr;
    sterf_t sterf = nullptr;
};

std::vector<Lapack> load_peers() {
    const std::pair<const char*, const char*> libs[] = {
        {"openblas", "/usr/lib/x86_64-linux-gnu/openblas-serial/libopenblas.so.0"},
        {"reflapack", "/usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3"},
    };
    std::vector<Lapack> out;
    for (const auto& lib : libs) {
        // RTLD_LOCAL keeps the equal symbol names of the two libraries apart, and dlsym on each
        // handle then finds that library's own routine. RTLD_NOW binds functions here instead of
        // at a first, timed call. The handle stays open because the pointers are used until the
        // program ends.
        void* h = dlopen(lib.second, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) continue;
        Lapack l;
        l.name = lib.first;
        // Fortran routines carry a trailing underscore and take every argument by address, which
        // is why the peers below pass &N and &one.
        l.getrf = reinterpret_cast<getrf_t>(dlsym(h, "dgetrf_"));
        l.getrs = reinterpret_cast<getrs_t>(dlsym(h, "dgetrs_"));
        l.geqrf = reinterpret_cast<geqrf_t>(dlsym(h, "dgeqrf_"));
        l.gesvd = reinterpret_cast<gesvd_t>(dlsym(h, "dgesvd_"));
        l.sterf = reinterpret_cast<sterf_t>(dlsym(h, "dsterf_"));
        // A library lacking even one of the five routines is dropped whole.
        if (l.getrf && l.getrs && l.geqrf && l.gesvd && l.sterf) out.push_back(l);
    }
    return out;
}

// The same count and seed give the same values. The Tessel and LAPACK cases rely on this: each
// builds its own input, and equal seeds make the inputs equal.
std::vector<double> random_values(std::size_t count, unsigned int seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(count);
    for (double& x : a) x = u(gen);
    return a;
}

// Releases the matrix at the end of a case. The CVec objects below have no such wrapper and are
// zapped by hand.
struct Owned {
    CMatrix M;
    Owned() = default;
    Owned(const double* a, unsigned int m, unsigned int n) : M(a, m, n) {}
    ~Owned() { M.zap(); }
};

// For n = 500 this is 8.33e7 + 5e5, about 8.38e7 operations, or 0.084 after the factor 1e-9 used
// for the counter.
double lu_flops(double n) { return 2.0 * n * n * n / 3.0 + 2.0 * n * n; }
double qr_flops(double n) { return 4.0 * n * n * n / 3.0; }

// Seeds 1000 + n for the matrix and 2000 + n for the right-hand side must stay equal to those in
// lu_peer.
void lu_tessel(benchmark::State& state, unsigned int n) {
    const std::vector<double> a = random_values(std::size_t(n) * n, 1000 + n);
    const std::vector<double> b = random_values(n, 2000 + n);
    Owned A0(a.data(), n, n);
    Owned A;
    CVec x(n);
    pivot P(n, n);
    std::vector<double> scratch(n);
    for (auto _ : state) {
        // The factorization overwrites A, so each iteration restores it from A0. The permutation
        // is reset too, or the row exchanges of the previous iteration would still be in P.
        A.M.CopyFrom(A0.M);
        P.set_identity();
        // Any result other than n is reported as a singular matrix.
        if (Crout_LU(A.M, P) != n) state.SkipWithError("singular");
        for (unsigned int i = 0; i < n; ++i) x[i] = b[i];
        // The order matters: the row permutation is applied to b first, then the lower and then
        // the upper triangle is solved, both read from the factored A. The scratch buffer is
        // allocated outside the loop and so is not timed.
        x.Map(P.rowperm, scratch.data()).Lsolve(A.M).Usolve(A.M);
        benchmark::DoNotOptimize(x.data);
    }
    state.counters["GFLOPs"] = benchmark::Counter(lu_flops(n) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    x.zap();
}

// Solves the same system as lu_tessel, on the same numbers.
void lu_peer(benchmark::State& state, const Lapack& l, unsigned int n) {
    const std::vector<double> a0 = random_values(std::size_t(n) * n, 1000 + n);
    const std::vector<double> b0 = random_values(n, 2000 + n);
    std::vector<double> a, b;
    std::vector<int> ipiv(n);
    const int N = static_cast<int>(n), one = 1;
    int info = 0;
    for (auto _ : state) {
        a = a0;
        b = b0;
        l.getrf(&N, &N, a.data(), &N, ipiv.data(), &info);
        // LAPACK sees the row-major data as the transpose of A, so "T" solves with the transpose
        // of that, which is A x = b again.
        l.getrs("T", &N, &one, a.data(), &N, ipiv.data(), b.data(), &N, &info);
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["GFLOPs"] = benchmark::Counter(lu_flops(n) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// HouseholderQR works in place, so A is copied from A0 before every call. Seed 3000 + n is shared
// with qr_peer.
void qr_tessel(benchmark::State& state, unsigned int n) {
    const std::vector<double> a = random_values(std::size_t(n) * n, 3000 + n);
    Owned A0(a.data(), n, n);
    Owned A;
    for (auto _ : state) {
        A.M.CopyFrom(A0.M);
        A.M.HouseholderQR();
        benchmark::DoNotOptimize(A.M.rows);
    }
    state.counters["GFLOPs"] = benchmark::Counter(qr_flops(n) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void qr_peer(benchmark::State& state, const Lapack& l, unsigned int n) {
    const std::vector<double> a0 = random_values(std::size_t(n) * n, 3000 + n);
    std::vector<double> a, tau(n);
    const int N = static_cast<int>(n);
    int info = 0, lwork = -1;
    double query = 0;
    a = a0;
    // With lwork = -1 LAPACK factors nothing and only writes the best workspace size into query,
    // as a double. Asking before the loop keeps the query and the allocation out of the timing.
    l.geqrf(&N, &N, a.data(), &N, tau.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    // LAPACK wants a workspace of at least 1, hence the lower bound.
    std::vector<double> work(std::max(1, lwork));
    for (auto _ : state) {
        a = a0;
        l.geqrf(&N, &N, a.data(), &N, tau.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["GFLOPs"] = benchmark::Counter(qr_flops(n) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// Seed 4000 + n is shared with svd_plain and svd_peer, so the three work on the same values.
void svd_tessel(benchmark::State& state, unsigned int n) {
    const std::vector<double> a = random_values(std::size_t(n) * n, 4000 + n);
    Owned A0(a.data(), n, n);
    Owned A, V;
    CVec s(n);
    for (auto _ : state) {
        A.M.CopyFrom(A0.M);
        // V goes in as the identity and takes up the rotations, so it has to be reset for each
        // decomposition. This O(n^2) step is timed along with the copy of A.
        V.M.Resize(n, n);
        for (unsigned int i = 0; i < n; ++i)
            for (unsigned int j = 0; j < n; ++j) V.M[i][j] = i == j ? 1.0 : 0.0;
        SVD(A.M, V.M, s);
        benchmark::DoNotOptimize(s.data);
    }
    // Scans for the maximum, so the counter does not depend on the order in which SVD leaves the
    // values. It should agree with the counter of svd_peer up to rounding, since a matrix and its
    // transpose have the same singular values.
    double largest = 0;
    for (unsigned int i = 0; i < n; ++i) largest = std::max(largest, s[i]);
    state.counters["largest"] = largest;
    s.zap();
}

// The library's SVD as it was before the vector kernels: the same cyclic
// one-sided Jacobi over row-major copies, dot products summed in order,
// rows of norm <= 1e-12 ||A||_F counting as zero ("today" in the table).
void svd_plain(benchmark::State& state, unsigned int n) {
    const std::vector<double> a0 = random_values(std::size_t(n) * n, 4000 + n);
    std::vector<double> a, v(std::size_t(n) * n), s;
    for (auto _ : state) {
        a = a0;
        for (unsigned int i = 0; i < n; ++i)
            for (unsigned int j = 0; j < n; ++j) v[std::size_t(i) * n + j] = i == j ? 1.0 : 0.0;
        bench::reference_svd(a, v, n, n, s);
        benchmark::DoNotOptimize(a.data());
    }
}

// "N", "N" asks for no singular vectors, so dummy stands in for both vector arrays, with leading
// dimension 1. The Tessel side also updates V, which is work this case does not do.
void svd_peer(benchmark::State& state, const Lapack& l, unsigned int n) {
    const std::vector<double> a0 = random_values(std::size_t(n) * n, 4000 + n);
    std::vector<double> a, s(n);
    const int N = static_cast<int>(n), one = 1;
    int info = 0, lwork = -1;
    double query = 0, dummy = 0;
    a = a0;
    l.gesvd("N", "N", &N, &N, a.data(), &N, s.data(), &dummy, &one, &dummy, &one, &query, &lwork,
            &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(std::max(1, lwork));
    for (auto _ : state) {
        // dgesvd destroys its input even when only values are wanted, so it needs a fresh copy
        // each time.
        a = a0;
        l.gesvd("N", "N", &N, &N, a.data(), &N, s.data(), &dummy, &one, &dummy, &one, work.data(),
                &lwork, &info);
        benchmark::DoNotOptimize(s.data());
    }
    // dgesvd returns the values in descending order, so the first is the largest.
    state.counters["largest"] = s[0];
}

// D is the diagonal and E[i] couples rows i - 1 and i, so E[0] has no meaning and is set to 0.
// Both vectors are refilled in every iteration because the call works on them in place.
void sterf_tessel(benchmark::State& state, unsigned int n) {
    const std::vector<double> d0 = random_values(n, 5000 + n);
    const std::vector<double> e0 = random_values(n, 6000 + n);
    CVec D(n), E(n);
    for (auto _ : state) {
        for (unsigned int i = 0; i < n; ++i) {
            D[i] = d0[i];
            E[i] = i == 0 ? 0.0 : e0[i];
        }
        alg_823(D, E);
        benchmark::DoNotOptimize(D.data);
    }
    D.zap();
    E.zap();
}

// Uses the seeds of sterf_tessel, so both sides get the same tridiagonal matrix.
void sterf_peer(benchmark::State& state, const Lapack& l, unsigned int n) {
    const std::vector<double> d0 = random_values(n, 5000 + n);
    const std::vector<double> e0 = random_values(n, 6000 + n);
    std::vector<double> d(n), e(n);
    const int N = static_cast<int>(n);
    int info = 0;
    for (auto _ : state) {
        d = d0;
        // LAPACK's e(i) is T(i+1, i), Tessel's E(i+1).
        for (unsigned int i = 0; i + 1 < n; ++i) e[i] = e0[i + 1];
        // e was filled one place lower than E: e[0] = e0[1] up to e[4998] = e0[4999] for n = 5000.
        // The last element of e is not used. dsterf overwrites d with the eigenvalues and destroys
        // e, so both are set again before each call.
        l.sterf(&N, d.data(), e.data(), &info);
        benchmark::DoNotOptimize(d.data());
    }
}

template <typename F>
void add(const std::string& name, F f) {
    bench::least_of_five(name, f);
}

// The constructor of the static object below runs before main, so the cases are already registered
// when the benchmark runner starts. With both peers present there are 23: 10 for each of the two
// sizes and 3 for sterf.
struct Register {
    Register() {
        // Static because the lambdas keep references to its elements and run long after this
        // constructor has returned; a local vector would leave them dangling.
        static const std::vector<Lapack> peers = load_peers();
        for (unsigned int n : {500u, 1000u}) {
            const std::string c = std::to_string(n);
            add("dense/lu/" + c + "/tessel", [n](benchmark::State& s) { lu_tessel(s, n); });
            add("dense/qr/" + c + "/tessel", [n](benchmark::State& s) { qr_tessel(s, n); });
            add("dense/svd/" + c + "/tessel", [n](benchmark::State& s) { svd_tessel(s, n); });
            add("dense/svd/" + c + "/today", [n](benchmark::State& s) { svd_plain(s, n); });
            // Capturing l by reference binds to the element in peers, not to a loop copy. n is
            // captured by value, as it goes out of scope with the loop.
            for (const Lapack& l : peers) {
                add("dense/lu/" + c + "/" + l.name,
                    [&l, n](benchmark::State& s) { lu_peer(s, l, n); });
                add("dense/qr/" + c + "/" + l.name,
                    [&l, n](benchmark::State& s) { qr_peer(s, l, n); });
                add("dense/svd/" + c + "/" + l.name,
                    [&l, n](benchmark::State& s) { svd_peer(s, l, n); });
            }
        }
        // Larger than the sizes above because computing only the eigenvalues of a tridiagonal
        // matrix takes O(n^2) work. The names spell out 5000, so they must change together with n.
        const unsigned int n = 5000;
        add("dense/sterf/5000/tessel", [n](benchmark::State& s) { sterf_tessel(s, n); });
        for (const Lapack& l : peers)
            add("dense/sterf/5000/" + l.name,
                [&l, n](benchmark::State& s) { sterf_peer(s, l, n); });
    }
} register_dense;

}  // namespace
