// Gaussian-kernel sums for the GRNN and the density, over a block of test
// rows at a time (see kernel.h for what is computed).
//
// Storage: the usable training rows are copied once per call into one
// row-major array (TrainingSet). For every block of kLanes test rows the
// rows are transposed into set.lanes (column k of the block at
// lanes[k * kLanes .. k * kLanes + kLanes - 1]), then every training row is
// visited once, in order, and its term added to each lane's sums. Nothing
// else is read or written; the test rows and the training matrices are
// left alone, and nothing is checked beyond what kernel.h states.
//
// Exponential. Both paths use the same method, branch-free so it runs per
// lane:
//   1. Below -745.2 (indeed below -745.14) e^x is under half the least
//      subnormal and rounds to 0: such lanes give exactly 0, and are
//      evaluated at x = 0 meanwhile, because letting the arithmetic
//      underflow to 0 costs a slow microcode assist per lane on common x86
//      cores, and narrow kernels make these lanes the majority. Above 710
//      e^x overflows: x is clamped there, which keeps the exponent
//      arithmetic in range and still gives +inf. NaN passes both tests
//      unchanged and propagates through the arithmetic.
//   2. x = k ln2 + r with k = nearest integer to x / ln2, |k| <= 1077, and a
//      two-constant Cody-Waite split ln2 = L1 + L2, L1 with 32 significant
//      bits (the low 21 bits of its significand are zero): k L1 is exact for
//      |k| < 2^21 and x - k L1 is exact by Sterbenz's lemma, so the only
//      rounding is in subtracting k L2, an error below 2^-54 |r| + 2^-80.
//      |r| <= ln2/2 (1 + 2^-40), the 2^-40 covering a k from a rounded
//      x / ln2.
//   3. e^r by its Taylor polynomial of degree 13, written as
//      1 + r (1 + r q(r)) with q = sum_{k>=2} r^(k-2) / k! evaluated by
//      Estrin's scheme (short dependency chains, so more terms are in
//      flight). The remainder is at most |r|^14 / 14! e^|r| <= 5.9e-18,
//      relative to e^r >= e^-0.3466 that is 8.3e-18 < 0.075 ulp. q lies in
//      [0.44, 0.56] and is computed within a few ulp of its own; that error
//      reaches p scaled by r^2 <= 0.121, under 0.1 ulp of p. The two outer
//      steps add 0.5 ulp of 1 + r q (scaled by |r| <= 0.347: under 0.35
//      ulp of p) and the final rounding, 0.5 ulp; without FMA each of them
//      rounds twice, adding under 0.25 ulp more. So p is within 1.25 ulp of
//      e^r (0.95 ulp with FMA).
//   4. e^x = p 2^k, with 2^k formed from exponent bits as 2^k1 2^k2,
//      k1 = floor(k/2), k2 = k - k1. Both factors are normal numbers for
//      every x >= -745.2 and p 2^k1 is exact, so the only rounding is the
//      last product: for a normal result it is exact, for a subnormal one
//      it is the single rounding to the subnormal grid, as std::exp does.
// Total: under 1.5 ulp from e^x for normal results (step 2 adds at most
// 0.25 ulp), and within one subnormal ulp below.
//
// Distances are computed exactly as the plain loop does: difference, its
// square, then the sum, in column order. The square is kept out of reach of
// fused multiply-add (an FMA would round once instead of twice and change d
// in its last bit, and with it the strict selection r > d and the count c).
// The same goes for y w in V, so V is the plain loop's sum of the same
// terms.
#include "patterns/kernel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/contract.h"
#include "tessel/status.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define TESSEL_KERNEL_AVX2 1
#include <immintrin.h>
#define TESSEL_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define TESSEL_KERNEL_AVX2 0
#endif

namespace Ostrin {
namespace Algorithm {
namespace Tessel {
namespace kernel {

namespace {

constexpr double kExpZero = -745.2;  // e^x rounds to 0 below
constexpr double kExpMax = 710.0;
constexpr double kLog2e = 1.4426950408889634074;       // 1 / ln2, rounded
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x1.62e42feep-1, 32 bits
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln2 - kLn2Hi, rounded
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer
// and leaves that integer, two's complement, in the low significand bits.
constexpr double kShift = 6755399441055744.0;
constexpr double kShiftBias = kShift + 1023.0;
// 1/k!, k = 0..13: every k! here is exact in a double, so each quotient is
// the correctly rounded coefficient.
constexpr double kC0 = 1.0;
constexpr double kC1 = 1.0;
constexpr double kC2 = 1.0 / 2.0;
constexpr double kC3 = 1.0 / 6.0;
constexpr double kC4 = 1.0 / 24.0;
constexpr double kC5 = 1.0 / 120.0;
constexpr double kC6 = 1.0 / 720.0;
constexpr double kC7 = 1.0 / 5040.0;
constexpr double kC8 = 1.0 / 40320.0;
constexpr double kC9 = 1.0 / 362880.0;
constexpr double kC10 = 1.0 / 3628800.0;
constexpr double kC11 = 1.0 / 39916800.0;
constexpr double kC12 = 1.0 / 479001600.0;
constexpr double kC13 = 1.0 / 6227020800.0;

// ---- Portable path ------------------------------------------------------

// 2^k for an integer-valued k in [-1022, 1023], from its exponent bits.
inline double pow2_portable(double k) {
    double t = k + kShiftBias;
    std::uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits <<= 52;
    std::memcpy(&t, &bits, sizeof t);
    return t;
}

inline double exp_portable(double x) {
    // Written as comparisons, not fmax/fmin, so a NaN goes through.
    const bool zero = x < kExpZero;
    x = zero ? 0.0 : x;
    x = x > kExpMax ? kExpMax : x;
    const double k = (x * kLog2e + kShift) - kShift;
    const double hi = x - k * kLn2Hi;
    const double r = hi - k * kLn2Lo;
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double q0 = (kC3 * r + kC2) + (kC5 * r + kC4) * r2;
    const double q1 = (kC7 * r + kC6) + (kC9 * r + kC8) * r2;
    const double q2 = (kC11 * r + kC10) + (kC13 * r + kC12) * r2;
    const double q = (q0 + q1 * r4) + q2 * r8;
    const double p = (q * r + kC1) * r + kC0;
    // floor(k / 2) by rounding k/2 - 1/4 to nearest (both exact).
    const double k1 = ((k * 0.5 - 0.25) + kShift) - kShift;
    const double k2 = k - k1;
    const double y = (p * pow2_portable(k1)) * pow2_portable(k2);
    return zero ? 0.0 : y;
}

// One block of kLanes test rows against every training row. Kind: 0 GRNN
// without selection, 1 GRNN with selection, 2 density (W only).
template <int Kind>
void block_portable(const TrainingSet& set, double denom, double radius, double* W, double* V,
                    double* s, double* c) {
    const std::size_t n = set.n;
    const double* lanes = set.lanes.get();
    double Wl[kLanes] = {}, Vl[kLanes] = {}, sl[kLanes] = {}, cl[kLanes] = {};
    for (std::size_t j = 0; j < set.m; ++j) {
        const double* row = set.data.get() + j * set.stride;
        double d[kLanes] = {};
        for (std::size_t k = 0; k < n; ++k) {
            const double xk = row[k];
            for (std::size_t l = 0; l < kLanes; ++l) {
                const double e = lanes[k * kLanes + l] - xk;
                const double sq = e * e;
                d[l] += sq;
            }
        }
        double w[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) w[l] = exp_portable(d[l] / denom);
        if (Kind == 2) {
            for (std::size_t l = 0; l < kLanes; ++l) Wl[l] += w[l];
            continue;
        }
        const double y = row[n];
        for (std::size_t l = 0; l < kLanes; ++l) {
            const bool used = Kind == 0 || radius > d[l];
            const double yw = y * w[l];
            Wl[l] = used ? Wl[l] + w[l] : Wl[l];
            Vl[l] = used ? Vl[l] + yw : Vl[l];
            sl[l] = used ? sl[l] + (1.0 - d[l]) : sl[l];
            cl[l] = used ? cl[l] + 1.0 : cl[l];
        }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
        W[l] = Wl[l];
        V[l] = Vl[l];
        s[l] = sl[l];
        c[l] = cl[l];
    }
}

// ---- AVX2 + FMA path ----------------------------------------------------

#if TESSEL_KERNEL_AVX2

// Hides a product from the compiler's contraction into a fused
// multiply-add: the empty asm makes the value opaque, at no cost.
TESSEL_TARGET_AVX2 inline __m256d opaque(__m256d v) {
    __asm__("" : "+x"(v));
    return v;
}

TESSEL_TARGET_AVX2 inline __m256d pow2_avx2(__m256d k) {
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(k, _mm256_set1_pd(kShiftBias)));
    return _mm256_castsi256_pd(_mm256_slli_epi64(bits, 52));
}

// lo + hi r, one step of Estrin's scheme.
TESSEL_TARGET_AVX2 inline __m256d pair_avx2(double lo, double hi, __m256d r) {
    return _mm256_fmadd_pd(_mm256_set1_pd(hi), r, _mm256_set1_pd(lo));
}

TESSEL_TARGET_AVX2 inline __m256d exp_avx2(__m256d x) {
    // Ordered compare: a NaN lane is not zeroed. min returns its second
    // operand when either is NaN, so x goes last.
    const __m256d zero = _mm256_cmp_pd(x, _mm256_set1_pd(kExpZero), _CMP_LT_OQ);
    x = _mm256_andnot_pd(zero, x);
    x = _mm256_min_pd(_mm256_set1_pd(kExpMax), x);
    const __m256d shift = _mm256_set1_pd(kShift);
    const __m256d k = _mm256_sub_pd(_mm256_fmadd_pd(x, _mm256_set1_pd(kLog2e), shift), shift);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2Hi), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2Lo), r);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d q0 = _mm256_fmadd_pd(pair_avx2(kC4, kC5, r), r2, pair_avx2(kC2, kC3, r));
    const __m256d q1 = _mm256_fmadd_pd(pair_avx2(kC8, kC9, r), r2, pair_avx2(kC6, kC7, r));
    const __m256d q2 = _mm256_fmadd_pd(pair_avx2(kC12, kC13, r), r2, pair_avx2(kC10, kC11, r));
    const __m256d q = _mm256_fmadd_pd(q2, r8, _mm256_fmadd_pd(q1, r4, q0));
    const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(q, r, _mm256_set1_pd(kC1)), r,
                                      _mm256_set1_pd(kC0));
    const __m256d k1 =
        _mm256_round_pd(_mm256_mul_pd(k, _mm256_set1_pd(0.5)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d k2 = _mm256_sub_pd(k, k1);
    const __m256d y = _mm256_mul_pd(_mm256_mul_pd(p, pow2_avx2(k1)), pow2_avx2(k2));
    return _mm256_andnot_pd(zero, y);
}

// Squared distances of one training row to the eight lanes, summed in
// column order from 0 exactly as the plain loop does.
TESSEL_TARGET_AVX2 inline void distance_avx2(const double* row, const double* lanes,
                                             std::size_t n, __m256d& d0, __m256d& d1) {
    for (std::size_t k = 0; k < n; ++k) {
        const __m256d xk = _mm256_broadcast_sd(row + k);
        const __m256d e0 = _mm256_sub_pd(_mm256_loadu_pd(lanes + k * kLanes), xk);
        const __m256d e1 = _mm256_sub_pd(_mm256_loadu_pd(lanes + k * kLanes + 4), xk);
        d0 = _mm256_add_pd(d0, opaque(_mm256_mul_pd(e0, e0)));
        d1 = _mm256_add_pd(d1, opaque(_mm256_mul_pd(e1, e1)));
    }
}

// Two vectors of four lanes each, so two independent chains per training
// row keep both FMA pipes busy. N > 0 fixes the column count at compile
// time (unrolled distance); N = 0 reads it from the set.
template <int Kind, int N>
TESSEL_TARGET_AVX2 void block_avx2(const TrainingSet& set, double denom, double radius, double* W,
                                   double* V, double* s, double* c) {
    static_assert(kLanes == 8, "the AVX2 block holds two vectors of four lanes");
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : set.n;
    const std::size_t stride = set.stride;
    const double* lanes = set.lanes.get();
    const __m256d den = _mm256_set1_pd(denom);
    const __m256d rad = _mm256_set1_pd(radius);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d W0 = _mm256_setzero_pd(), W1 = W0, V0 = W0, V1 = W0, s0 = W0, s1 = W0, c0 = W0,
            c1 = W0;
    const double* const first = set.data.get();
    // Software-pipelined: the distance of row j + 1 is computed beside the
    // exponential of row j, so the two dependency chains overlap within
    // the core's window (the last pass measures row 0 again, unused).
    __m256d d0 = _mm256_setzero_pd(), d1 = d0;
    if (set.m > 0) distance_avx2(first, lanes, n, d0, d1);
    const double* row = first;
    for (std::size_t j = 0; j < set.m; ++j, row += stride) {
        __m256d dn0 = _mm256_setzero_pd(), dn1 = dn0;
        distance_avx2(j + 1 < set.m ? row + stride : first, lanes, n, dn0, dn1);
        const __m256d w0 = exp_avx2(_mm256_div_pd(d0, den));
        const __m256d w1 = exp_avx2(_mm256_div_pd(d1, den));
        if (Kind == 2) {
            W0 = _mm256_add_pd(W0, w0);
            W1 = _mm256_add_pd(W1, w1);
            d0 = dn0;
            d1 = dn1;
            continue;
        }
        const __m256d y = _mm256_broadcast_sd(row + n);
        const __m256d yw0 = opaque(_mm256_mul_pd(y, w0));
        const __m256d yw1 = opaque(_mm256_mul_pd(y, w1));
        if (Kind == 0) {
            W0 = _mm256_add_pd(W0, w0);
            W1 = _mm256_add_pd(W1, w1);
            V0 = _mm256_add_pd(V0, yw0);
            V1 = _mm256_add_pd(V1, yw1);
            s0 = _mm256_add_pd(s0, _mm256_sub_pd(one, d0));
            s1 = _mm256_add_pd(s1, _mm256_sub_pd(one, d1));
        } else {
            // Unused rows add +0, which leaves every sum as it was (none of
            // them can be -0: each starts at +0).
            const __m256d u0 = _mm256_cmp_pd(rad, d0, _CMP_GT_OQ);
            const __m256d u1 = _mm256_cmp_pd(rad, d1, _CMP_GT_OQ);
            W0 = _mm256_add_pd(W0, _mm256_and_pd(u0, w0));
            W1 = _mm256_add_pd(W1, _mm256_and_pd(u1, w1));
            V0 = _mm256_add_pd(V0, _mm256_and_pd(u0, yw0));
            V1 = _mm256_add_pd(V1, _mm256_and_pd(u1, yw1));
            s0 = _mm256_add_pd(s0, _mm256_and_pd(u0, _mm256_sub_pd(one, d0)));
            s1 = _mm256_add_pd(s1, _mm256_and_pd(u1, _mm256_sub_pd(one, d1)));
            c0 = _mm256_add_pd(c0, _mm256_and_pd(u0, one));
            c1 = _mm256_add_pd(c1, _mm256_and_pd(u1, one));
        }
        d0 = dn0;
        d1 = dn1;
    }
    if (Kind == 0) {
        // Every usable row is used: the count is m, exactly as m additions
        // of 1 would give.
        c0 = c1 = _mm256_set1_pd(static_cast<double>(set.m));
    }
    _mm256_storeu_pd(W, W0);
    _mm256_storeu_pd(W + 4, W1);
    _mm256_storeu_pd(V, V0);
    _mm256_storeu_pd(V + 4, V1);
    _mm256_storeu_pd(s, s0);
    _mm256_storeu_pd(s + 4, s1);
    _mm256_storeu_pd(c, c0);
    _mm256_storeu_pd(c + 4, c1);
}

using BlockFn = void (*)(const TrainingSet&, double, double, double*, double*, double*, double*);

// Unrolled variants for the usual column counts of well data.
template <int Kind>
BlockFn pick_avx2(std::size_t n) {
    switch (n) {
        case 1: return &block_avx2<Kind, 1>;
        case 2: return &block_avx2<Kind, 2>;
        case 3: return &block_avx2<Kind, 3>;
        case 4: return &block_avx2<Kind, 4>;
        case 5: return &block_avx2<Kind, 5>;
        case 6: return &block_avx2<Kind, 6>;
        case 7: return &block_avx2<Kind, 7>;
        case 8: return &block_avx2<Kind, 8>;
        default: return &block_avx2<Kind, 0>;
    }
}

TESSEL_TARGET_AVX2 void exp_array_avx2(const double* x, double* y, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm256_storeu_pd(y + i, exp_avx2(_mm256_loadu_pd(x + i)));
    if (i < count) {
        double in[4] = {0.0, 0.0, 0.0, 0.0}, out[4];
        std::memcpy(in, x + i, (count - i) * sizeof(double));
        _mm256_storeu_pd(out, exp_avx2(_mm256_loadu_pd(in)));
        std::memcpy(y + i, out, (count - i) * sizeof(double));
    }
}

#else
using BlockFn = void (*)(const TrainingSet&, double, double, double*, double*, double*, double*);
#endif  // TESSEL_KERNEL_AVX2

template <int Kind>
BlockFn pick(Path path, std::size_t n) {
#if TESSEL_KERNEL_AVX2
    if (path == Path::kAvx2Fma && avx2_fma_available()) return pick_avx2<Kind>(n);
#else
    (void)path;
#endif
    (void)n;
    return &block_portable<Kind>;
}

// Transposes test rows b .. b + kLanes - 1 into set.lanes; lanes past the
// last row repeat it, and their results are dropped.
void load_lanes(TrainingSet& set, const double* const* rows, std::size_t count, std::size_t b) {
    for (std::size_t l = 0; l < kLanes; ++l) {
        const double* src = rows[b + l < count ? b + l : count - 1];
        for (std::size_t k = 0; k < set.n; ++k) set.lanes[k * kLanes + l] = src[k];
    }
}

// Allocates data (rows * stride doubles) and lanes; 0 or kOutOfMemory.
int allocate(TrainingSet& set, std::size_t rows, std::size_t n, std::size_t stride) {
    set = TrainingSet();
    if (stride != 0 && rows > static_cast<std::size_t>(-1) / sizeof(double) / stride)
        return kOutOfMemory;
    const std::size_t cells = rows * stride;
    set.data.reset(detail::try_new_array<double>(cells > 0 ? cells : 1));
    set.lanes.reset(detail::try_new_array<double>(n > 0 ? n * kLanes : 1));
    if (!set.data || !set.lanes) {
        set = TrainingSet();
        return kOutOfMemory;
    }
    set.m = rows;
    set.n = n;
    set.stride = stride;
    return kNormal;
}

}  // namespace

bool avx2_fma_available() {
#if TESSEL_KERNEL_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
#else
    return false;
#endif
}

Path active_path() {
    static const Path path = [] {
        const char* force = std::getenv("TESSEL_FORCE_PORTABLE");
        const bool forced = force != nullptr && *force != '\0' && std::strcmp(force, "0") != 0;
        return !forced && avx2_fma_available() ? Path::kAvx2Fma : Path::kPortable;
    }();
    return path;
}

int make_grnn_set(const Math::CMatrix& X, const Math::CMatrix& Y, TrainingSet& set) {
    const std::size_t m = X.M(), n = X.N();
    // Without a target column no row is usable. Otherwise Y first, then X
    // from column 0: the order in which a row is judged.
    const bool has_target = Y.N() > 0;
    auto usable = [&](std::size_t j) {
        if (!has_target || Math::isnan(Y[j][0])) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (Math::isnan(X[j][k])) return false;
        return true;
    };
    std::size_t rows = 0;
    for (std::size_t j = 0; j < m; ++j) rows += usable(j) ? 1 : 0;
    const int status = allocate(set, rows, n, n + 1);
    if (status != kNormal) return status;
    double* out = set.data.get();
    for (std::size_t j = 0; j < m; ++j) {
        if (!usable(j)) continue;
        std::memcpy(out, X[j].data, n * sizeof(double));
        out[n] = Y[j][0];
        out += n + 1;
    }
    return kNormal;
}

int make_density_set(const Math::CMatrix& B, TrainingSet& set) {
    const std::size_t m = B.M(), n = B.N();
    auto prefix = [&](std::size_t j) {
        std::size_t k = 0;
        while (k < n && !Math::isnan(B[j][k])) ++k;
        return k;
    };
    std::size_t rows = 0, longest = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t p = prefix(j);
        rows += p == n ? 1 : 0;
        longest = p > longest ? p : longest;
    }
    const int status = allocate(set, rows, n, n);
    if (status != kNormal) return status;
    set.max_prefix = longest;
    double* out = set.data.get();
    for (std::size_t j = 0; j < m; ++j) {
        if (prefix(j) != n) continue;
        std::memcpy(out, B[j].data, n * sizeof(double));
        out += n;
    }
    return kNormal;
}

void grnn_sums(Path path, TrainingSet& set, const double* const* test, std::size_t count,
               double denom, bool select, double r, GrnnSums* out) {
    const BlockFn block = select ? pick<1>(path, set.n) : pick<0>(path, set.n);
    double W[kLanes], V[kLanes], s[kLanes], c[kLanes];
    for (std::size_t b = 0; b < count; b += kLanes) {
        load_lanes(set, test, count, b);
        block(set, denom, r, W, V, s, c);
        for (std::size_t l = 0; l < kLanes && b + l < count; ++l)
            out[b + l] = GrnnSums{W[l], V[l], s[l], c[l]};
    }
}

void grnn_sums(TrainingSet& set, const double* const* test, std::size_t count, double denom,
               bool select, double r, GrnnSums* out) {
    grnn_sums(active_path(), set, test, count, denom, select, r, out);
}

void density_sums(Path path, TrainingSet& set, const double* const* probe, std::size_t count,
                  double denom, double* S) {
    const BlockFn block = pick<2>(path, set.n);
    double W[kLanes], V[kLanes], s[kLanes], c[kLanes];
    for (std::size_t b = 0; b < count; b += kLanes) {
        load_lanes(set, probe, count, b);
        block(set, denom, 0.0, W, V, s, c);
        for (std::size_t l = 0; l < kLanes && b + l < count; ++l) S[b + l] = W[l];
    }
}

void density_sums(TrainingSet& set, const double* const* probe, std::size_t count, double denom,
                  double* S) {
    density_sums(active_path(), set, probe, count, denom, S);
}

void exp_array(Path path, const double* x, double* y, std::size_t count) {
#if TESSEL_KERNEL_AVX2
    if (path == Path::kAvx2Fma && avx2_fma_available()) {
        exp_array_avx2(x, y, count);
        return;
    }
#else
    (void)path;
#endif
    for (std::size_t i = 0; i < count; ++i) y[i] = exp_portable(x[i]);
}

}  // namespace kernel
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
