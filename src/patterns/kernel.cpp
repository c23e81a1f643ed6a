// Gaussian-kernel sums for the GRNN and the density, over a block of test
// rows at a time (see kernel.h for what is computed).
//
// Storage: the usable training rows are copied once per call into one
// row-major array (TrainingSet). For every block of L test rows (L = 16 on
// the AVX-512 path, 8 on the others) the rows are transposed into
// set.lanes (column k of the block at lanes[k L .. k L + L - 1]), then every
// training row is
// visited once, in order, and its term added to each lane's sums. Nothing
// else is read or written; the test rows and the training matrices are
// left alone, and nothing is checked beyond what kernel.h states.
//
// Exponential. Both paths share the argument reduction and polynomial:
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
//      rounding is in subtracting k L2, an error below 2^-54 |r| + 2^-80,
//      which moves e^r by under 0.1 ulp. |r| <= ln2/2 (1 + 2^-40), the
//      2^-40 covering a k from a rounded x / ln2.
//   3. e^r = 1 + r (1 + r q(r)), q of degree 9 fitted to (e^r - 1 - r) / r^2
//      for least maximal relative error of the whole on that interval
//      (an equioscillating fit, then rounded to doubles): the relative
//      error of the polynomial with the rounded coefficients, measured in
//      quadruple precision, is 9.4e-18 = 0.042 ulp (0.084 ulp for a result
//      below 1). q is evaluated by Estrin's scheme on the portable path
//      and as even and odd halves in r^2 on the AVX2 one (short
//      dependency chains, few products); it lies in [0.44, 0.56] and comes within 3 ulp of its own,
//      which reaches p scaled by r^2 <= 0.121: under 0.36 ulp of p. The
//      two outer steps add 0.5 ulp of 1 + r q scaled by |r| <= 0.347
//      (under 0.35 ulp of p) and the final rounding, 0.5 ulp; without FMA
//      each rounds twice, adding under 0.25 ulp more. So p is within
//      1.5 ulp of e^r with FMA, 1.75 without.
//   4. e^x = p 2^k. Where x >= -708 (and x <= 708) both the result and 2^k
//      are normal, so k is added to p's exponent bits: exact, no rounding.
//      Below that, 2^k is formed as 2^k1 2^k2, k1 = floor(k/2), k2 = k - k1:
//      both factors are normal for every x >= -745.2 and p 2^k1 is exact,
//      so the only rounding is the last product, the single rounding to the
//      subnormal grid that std::exp also makes. The vector path takes the
//      two-step form only for a vector (in the kernels: a training row of
//      the block) with some lane below -708 or NaN, a test made once per
//      vector; a NaN's payload must not go into exponent bits.
// Total: under 1.6 ulp from e^x for normal results (1.85 without FMA),
// and within one subnormal ulp below; the tests measure it against
// std::exp.
//
// Quotient. The argument is d / denom, rounded once, as the plain loop
// divides, and every path divides too. (A product by the reciprocal with a
// Markstein correction, four FMA-unit operations, gives the same bits; the
// divider works beside the FMA units, which the polynomial keeps busy, and
// measured faster on both vector paths.)
//
// Exact zeros. A training row is passed over for a block when every lane's
// argument is below -745.2: every weight is then +0, and adding +0 (or
// y * +0 = +-0 for a finite y) changes none of W, V (neither can be -0,
// both starting at +0), so the sums are bit-identical to computing them;
// d, s and c are still computed. The test is on d against a threshold
// found once per call: RN(d / denom) is monotone in d, so the least d
// whose quotient is below -745.2 decides it exactly; the -708 of step 4 is
// found the same way. An infinite target makes y * 0 a NaN that must
// reach V, so a GRNN set with one never skips (TrainingSet::zero_skip).
// The AVX2 path also ends a row after half its columns (from four on) when
// every lane is already out of the selection radius, or already has a +0
// density weight: a rounded sum of squares never decreases, so the whole
// row would add nothing. Only the GRNN without selection needs every d in
// full, for s.
//
// Distances are computed exactly as the plain loop does: difference, its
// square, then the sum, in column order (the vector paths form x - t, whose
// square is that of t - x). The square is kept out of reach of
// fused multiply-add (an FMA would round once instead of twice and change d
// in its last bit, and with it the strict selection r > d and the count c).
// The same goes for y w in V, so V is the plain loop's sum of the same
// terms.
#include "patterns/kernel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "frame/contract.h"
#include "frame/isa.h"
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

// What a kernel pass sums: the GRNN's four sums over every usable row, the
// same over the rows within the selection radius, or the density's W.
enum class Kind { kGrnn, kGrnnSelect, kDensity };

constexpr double kExpZero = -745.2;   // e^x rounds to 0 below
constexpr double kExpNormal = 708.0;  // e^x and 2^k normal within +-this
constexpr double kExpMax = 710.0;
constexpr double kLog2e = 1.4426950408889634074;       // 1 / ln2, rounded
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x1.62e42feep-1, 32 bits
constexpr double kLn2Lo = 1.90821492927058770002e-10;  // ln2 - kLn2Hi, rounded
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer
// and leaves that integer, two's complement, in the low significand bits.
constexpr double kShift = 6755399441055744.0;
constexpr double kShiftBias = kShift + 1023.0;
// q(r) = sum c_i r^i, the fit of step 3 (hexadecimal: the exact doubles).
constexpr double kQ0 = 0x1.0000000000009p-1;
constexpr double kQ1 = 0x1.5555555555558p-3;
constexpr double kQ2 = 0x1.55555555503f4p-5;
constexpr double kQ3 = 0x1.111111110f808p-7;
constexpr double kQ4 = 0x1.6c16c185fded5p-10;
constexpr double kQ5 = 0x1.a01a01b009b94p-13;
constexpr double kQ6 = 0x1.a01993bebdd91p-16;
constexpr double kQ7 = 0x1.71ddf6badec34p-19;
constexpr double kQ8 = 0x1.28b40639fe0d2p-22;
constexpr double kQ9 = 0x1.af631dc77ba6ap-26;

// What a kernel pass needs beside the set, fixed for one call.
struct Params {
    double denom = 0.0;
    double radius = 0.0;
    // Least d with RN(d / denom) below -745.2, resp. -708; NaN when there
    // is none (or skipping is off, for zero_at), so no lane ever passes.
    double zero_at = 0.0;
    double wide_at = 0.0;
};

// The least d >= 0 with d / denom < limit, by bisection over the ordered
// bit patterns of the non-negative doubles; NaN when no d qualifies.
double least_below(double denom, double limit) {
    auto below = [&](std::uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d / denom < limit;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::uint64_t lo = 0, hi;
    std::memcpy(&hi, &inf, sizeof hi);
    if (below(lo)) return 0.0;
    if (!below(hi)) return std::numeric_limits<double>::quiet_NaN();
    while (hi - lo > 1) {  // below(lo) false, below(hi) true
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (below(mid) ? hi : lo) = mid;
    }
    double d;
    std::memcpy(&d, &hi, sizeof d);
    return d;
}

Params make_params(const TrainingSet& set, double denom, double radius) {
    Params p;
    p.denom = denom;
    p.radius = radius;
    p.zero_at = set.zero_skip ? least_below(denom, kExpZero)
                              : std::numeric_limits<double>::quiet_NaN();
    p.wide_at = least_below(denom, -kExpNormal);
    return p;
}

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
    const double a0 = kQ1 * r + kQ0, a1 = kQ3 * r + kQ2, a2 = kQ5 * r + kQ4;
    const double a3 = kQ7 * r + kQ6, a4 = kQ9 * r + kQ8;
    const double q = ((a0 + a1 * r2) + (a2 + a3 * r2) * r4) + a4 * r8;
    const double p = (q * r + 1.0) * r + 1.0;
    // floor(k / 2) by rounding k/2 - 1/4 to nearest (both exact).
    const double k1 = ((k * 0.5 - 0.25) + kShift) - kShift;
    const double k2 = k - k1;
    const double y = (p * pow2_portable(k1)) * pow2_portable(k2);
    return zero ? 0.0 : y;
}

// One block of kNarrowLanes test rows against every training row.
template <Kind K>
void block_portable(const TrainingSet& set, const Params& par, double* W, double* V, double* s,
                    double* c) {
    const std::size_t n = set.n;
    const double* lanes = set.lanes.get();
    const double denom = par.denom, radius = par.radius, zero_at = par.zero_at;
    double Wl[kNarrowLanes] = {}, Vl[kNarrowLanes] = {}, sl[kNarrowLanes] = {},
           cl[kNarrowLanes] = {};
    for (std::size_t j = 0; j < set.m; ++j) {
        const double* row = set.data.get() + j * set.stride;
        double d[kNarrowLanes] = {};
        for (std::size_t k = 0; k < n; ++k) {
            const double xk = row[k];
            for (std::size_t l = 0; l < kNarrowLanes; ++l) {
                const double e = lanes[k * kNarrowLanes + l] - xk;
                const double sq = e * e;
                d[l] += sq;
            }
        }
        bool all_zero = true;
        for (std::size_t l = 0; l < kNarrowLanes; ++l) all_zero = all_zero && d[l] >= zero_at;
        double w[kNarrowLanes] = {};
        if (!all_zero)
            for (std::size_t l = 0; l < kNarrowLanes; ++l) w[l] = exp_portable(d[l] / denom);
        if (K == Kind::kDensity) {
            if (!all_zero)
                for (std::size_t l = 0; l < kNarrowLanes; ++l) Wl[l] += w[l];
            continue;
        }
        const double y = row[n];
        for (std::size_t l = 0; l < kNarrowLanes; ++l) {
            const bool used = K == Kind::kGrnn || radius > d[l];
            sl[l] = used ? sl[l] + (1.0 - d[l]) : sl[l];
            cl[l] = used ? cl[l] + 1.0 : cl[l];
            if (all_zero) continue;
            const double yw = y * w[l];
            Wl[l] = used ? Wl[l] + w[l] : Wl[l];
            Vl[l] = used ? Vl[l] + yw : Vl[l];
        }
    }
    for (std::size_t l = 0; l < kNarrowLanes; ++l) {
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

// Steps 2 and 3 for V vectors: r and p for x, and t = x / ln2 + kShift,
// whose low bits hold k. Each step is taken for every vector before the
// next, so the V dependency chains are interleaved in program order and the
// core's scheduler holds ready work from all of them instead of filling up
// with the later steps of one chain.
template <int V>
TESSEL_TARGET_AVX2 __attribute__((always_inline)) inline void exp_core_avx2(const __m256d* x,
                                                                            __m256d* t, __m256d* k,
                                                                            __m256d* p) {
    const __m256d shift = _mm256_set1_pd(kShift);
    __m256d r[V], r2[V], e[V], o[V];
    for (int h = 0; h < V; ++h) t[h] = _mm256_fmadd_pd(x[h], _mm256_set1_pd(kLog2e), shift);
    for (int h = 0; h < V; ++h) k[h] = _mm256_sub_pd(t[h], shift);
    for (int h = 0; h < V; ++h) r[h] = _mm256_fnmadd_pd(k[h], _mm256_set1_pd(kLn2Hi), x[h]);
    for (int h = 0; h < V; ++h) r[h] = _mm256_fnmadd_pd(k[h], _mm256_set1_pd(kLn2Lo), r[h]);
    // Even and odd halves in r^2, each by Horner: fewer products than
    // Estrin's scheme, at a dependency chain still short enough to overlap.
    for (int h = 0; h < V; ++h) r2[h] = _mm256_mul_pd(r[h], r[h]);
    for (int h = 0; h < V; ++h) e[h] = pair_avx2(kQ6, kQ8, r2[h]);
    for (int h = 0; h < V; ++h) o[h] = pair_avx2(kQ7, kQ9, r2[h]);
    for (int h = 0; h < V; ++h) e[h] = _mm256_fmadd_pd(e[h], r2[h], _mm256_set1_pd(kQ4));
    for (int h = 0; h < V; ++h) o[h] = _mm256_fmadd_pd(o[h], r2[h], _mm256_set1_pd(kQ5));
    for (int h = 0; h < V; ++h) e[h] = _mm256_fmadd_pd(e[h], r2[h], _mm256_set1_pd(kQ2));
    for (int h = 0; h < V; ++h) o[h] = _mm256_fmadd_pd(o[h], r2[h], _mm256_set1_pd(kQ3));
    for (int h = 0; h < V; ++h) e[h] = _mm256_fmadd_pd(e[h], r2[h], _mm256_set1_pd(kQ0));
    for (int h = 0; h < V; ++h) o[h] = _mm256_fmadd_pd(o[h], r2[h], _mm256_set1_pd(kQ1));
    const __m256d one = _mm256_set1_pd(1.0);
    for (int h = 0; h < V; ++h) e[h] = _mm256_fmadd_pd(o[h], r[h], e[h]);
    for (int h = 0; h < V; ++h) e[h] = _mm256_fmadd_pd(e[h], r[h], one);
    for (int h = 0; h < V; ++h) p[h] = _mm256_fmadd_pd(e[h], r[h], one);
}

// e^x for V vectors, every lane in [-708, 708] (not NaN, whose payload bits
// could reach the exponent field): k goes straight into p's exponent
// field, p being in [0.7, 1.5] and the result normal.
template <int V>
TESSEL_TARGET_AVX2 __attribute__((always_inline)) inline void exp_normal_avx2(const __m256d* x,
                                                                              __m256d* y) {
    __m256d t[V], k[V], p[V];
    exp_core_avx2<V>(x, t, k, p);
    for (int h = 0; h < V; ++h)
        y[h] = _mm256_castsi256_pd(_mm256_add_epi64(
            _mm256_castpd_si256(p[h]), _mm256_slli_epi64(_mm256_castpd_si256(t[h]), 52)));
}

// e^x for any lanes: zero below -745.2, clamped above 710, two-step 2^k.
TESSEL_TARGET_AVX2 inline __m256d exp_wide_avx2(__m256d x) {
    // Ordered compare: a NaN lane is not zeroed. min returns its second
    // operand when either is NaN, so x goes last.
    const __m256d zero = _mm256_cmp_pd(x, _mm256_set1_pd(kExpZero), _CMP_LT_OQ);
    x = _mm256_andnot_pd(zero, x);
    x = _mm256_min_pd(_mm256_set1_pd(kExpMax), x);
    __m256d t, k, p;
    exp_core_avx2<1>(&x, &t, &k, &p);
    const __m256d k1 = _mm256_round_pd(_mm256_mul_pd(k, _mm256_set1_pd(0.5)),
                                       _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d k2 = _mm256_sub_pd(k, k1);
    const __m256d y = _mm256_mul_pd(_mm256_mul_pd(p, pow2_avx2(k1)), pow2_avx2(k2));
    return _mm256_andnot_pd(zero, y);
}

// RN(d / denom), as the plain loop divides.
TESSEL_TARGET_AVX2 inline __m256d quotient_avx2(__m256d d, const Params& par) {
    return _mm256_div_pd(d, _mm256_set1_pd(par.denom));
}

// The block's lanes as kVec vectors of four.
constexpr int kVec = static_cast<int>(kNarrowLanes / 4);
static_assert(kNarrowLanes % 4 == 0, "the AVX2 block holds whole vectors of four lanes");

// Squared distances of one training row to the block's lanes over columns
// k0 .. k1 - 1, summed in column order exactly as the plain loop does:
// added to d, or from k0 = 0 written to it (the loop's 0 + e^2 is e^2).
TESSEL_TARGET_AVX2 inline void distance_avx2(const double* row, const double* lanes, std::size_t k0,
                                             std::size_t k1, __m256d* d) {
    // x - t on the adders: the multiply units are the busier ones.
    auto square = [&](std::size_t k, const __m256d xk, int h) TESSEL_TARGET_AVX2 {
        const __m256d e = _mm256_sub_pd(xk, _mm256_loadu_pd(lanes + k * kNarrowLanes + 4 * h));
        return opaque(_mm256_mul_pd(e, e));
    };
    std::size_t k = k0;
    if (k == 0) {
        if (k1 == 0) {
            for (int h = 0; h < kVec; ++h) d[h] = _mm256_setzero_pd();
            return;
        }
        const __m256d x0 = _mm256_broadcast_sd(row);
        for (int h = 0; h < kVec; ++h) d[h] = square(0, x0, h);
        k = 1;
    }
    for (; k < k1; ++k) {
        const __m256d xk = _mm256_broadcast_sd(row + k);
        for (int h = 0; h < kVec; ++h) d[h] = _mm256_add_pd(d[h], square(k, xk, h));
    }
}

// Whether every lane of v satisfies the mask-making compare f.
template <typename F>
TESSEL_TARGET_AVX2 inline bool all_lanes(const __m256d* v, F f) {
    __m256d m = f(v[0]);
    for (int h = 1; h < kVec; ++h) m = _mm256_and_pd(m, f(v[h]));
    return _mm256_movemask_pd(m) == 0xF;
}

// The distances of a row from 0, true; or false once the first half of
// its columns puts every lane at or beyond cut (Cut only, from four
// columns on). Adding a square never lowers a rounded sum, so the whole
// distance would be there too: a row out of the selection radius in every
// lane, or with a +0 weight in every lane of a density, adds nothing at
// all. An ordered compare keeps NaN lanes, and a NaN cut, from ending one.
template <bool Cut>
TESSEL_TARGET_AVX2 inline bool distance_cut_avx2(const double* row, const double* lanes,
                                                 std::size_t n, __m256d cut, __m256d* d) {
    if (!Cut || n < 4) {
        distance_avx2(row, lanes, 0, n, d);
        return true;
    }
    distance_avx2(row, lanes, 0, n / 2, d);
    if (all_lanes(d, [cut](__m256d v)
                         TESSEL_TARGET_AVX2 { return _mm256_cmp_pd(v, cut, _CMP_GE_OQ); }))
        return false;
    distance_avx2(row, lanes, n / 2, n, d);
    return true;
}

// Training rows j0 .. j1 - 1 (j0 < j1) added to the block's sums, row by
// row in order; true when every row had every lane's weight normal (none
// left early, none wide). kVec independent vectors per training row keep
// both FMA pipes busy. N > 0 fixes the column count at compile time
// (unrolled distance); N = 0 reads it from the set.
template <Kind K, int N>
TESSEL_TARGET_AVX2 bool rows_avx2(const TrainingSet& set, const Params& par, std::size_t j0,
                                  std::size_t j1, __m256d* W, __m256d* V, __m256d* s, __m256d* c) {
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : set.n;
    const std::size_t stride = set.stride;
    const double* lanes = set.lanes.get();
    const __m256d rad = _mm256_set1_pd(par.radius);
    const __m256d zero_at = _mm256_set1_pd(par.zero_at);
    const __m256d wide_at = _mm256_set1_pd(par.wide_at);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d Wv[kVec], Vv[kVec], sv[kVec], cv[kVec];
    for (int h = 0; h < kVec; ++h) {
        Wv[h] = W[h];
        Vv[h] = V[h];
        sv[h] = s[h];
        cv[h] = c[h];
    }
    const double* const first = set.data.get() + j0 * stride;
    // Rows that cannot add anything in any lane are left at their first
    // columns: out of the radius with selection, of zero weight for density.
    constexpr bool kCut = K != Kind::kGrnn;
    const __m256d cut = _mm256_set1_pd(K == Kind::kGrnnSelect ? par.radius : par.zero_at);
    // Software-pipelined: the distance of row j + 1 is computed beside the
    // exponential of row j, so the two dependency chains overlap within
    // the core's window (the last pass measures row j0 again, unused).
    __m256d d[kVec], dn[kVec];
    bool live = distance_cut_avx2<kCut>(first, lanes, n, cut, d);
    bool normal = true;
    const double* row = first;
    for (std::size_t j = j0; j < j1; ++j, row += stride) {
        const bool live_next = distance_cut_avx2<kCut>(j + 1 < j1 ? row + stride : first, lanes, n,
                                                       cut, dn);
        normal = normal && live;
        if (live) {
            // A NaN distance counts as wide (unordered compare): the
            // normal path adds k to p's exponent bits, which a NaN's
            // payload could turn into a number. Lanes whose weight is +0
            // are wide too, so the usual case takes one test.
            __m256d wide = _mm256_cmp_pd(d[0], wide_at, _CMP_NLT_UQ);
            for (int h = 1; h < kVec; ++h)
                wide = _mm256_or_pd(wide, _mm256_cmp_pd(d[h], wide_at, _CMP_NLT_UQ));
            bool skip = false;
            __m256d w[kVec];
            if (_mm256_movemask_pd(wide) == 0) {
                __m256d x[kVec];
                for (int h = 0; h < kVec; ++h) x[h] = quotient_avx2(d[h], par);
                exp_normal_avx2<kVec>(x, w);
            } else {
                normal = false;
                skip = all_lanes(d, [zero_at](__m256d v) TESSEL_TARGET_AVX2 {
                    return _mm256_cmp_pd(v, zero_at, _CMP_GE_OQ);
                });
                for (int h = 0; h < kVec; ++h) w[h] = _mm256_setzero_pd();
                if (!skip)
                    for (int h = 0; h < kVec; ++h) w[h] = exp_wide_avx2(quotient_avx2(d[h], par));
            }
            // Density rows have no target.
            const __m256d y = K == Kind::kDensity ? one : _mm256_broadcast_sd(row + n);
            for (int h = 0; h < kVec; ++h) {
                if (K == Kind::kDensity) {
                    if (!skip) Wv[h] = _mm256_add_pd(Wv[h], w[h]);
                } else if (K == Kind::kGrnn) {
                    sv[h] = _mm256_add_pd(sv[h], _mm256_sub_pd(one, d[h]));
                    if (!skip) {
                        Wv[h] = _mm256_add_pd(Wv[h], w[h]);
                        Vv[h] = _mm256_add_pd(Vv[h], opaque(_mm256_mul_pd(y, w[h])));
                    }
                } else {
                    // Unused rows add +0, which leaves every sum as it was
                    // (none of them can be -0: each starts at +0).
                    const __m256d u = _mm256_cmp_pd(rad, d[h], _CMP_GT_OQ);
                    sv[h] = _mm256_add_pd(sv[h], _mm256_and_pd(u, _mm256_sub_pd(one, d[h])));
                    cv[h] = _mm256_add_pd(cv[h], _mm256_and_pd(u, one));
                    if (!skip) {
                        Wv[h] = _mm256_add_pd(Wv[h], _mm256_and_pd(u, w[h]));
                        Vv[h] = _mm256_add_pd(Vv[h],
                                              _mm256_and_pd(u, opaque(_mm256_mul_pd(y, w[h]))));
                    }
                }
            }
        }
        for (int h = 0; h < kVec; ++h) d[h] = dn[h];
        live = live_next;
    }
    for (int h = 0; h < kVec; ++h) {
        W[h] = Wv[h];
        V[h] = Vv[h];
        s[h] = sv[h];
        c[h] = cv[h];
    }
    return normal;
}

// Density rows j0 .. j1 - 1 added to W on the assumption that every lane's
// argument is in the normal range, with none of the per-row tests: true
// when it held. When it did not, W holds garbage and the caller redoes the
// rows one by one. A lane out of range (or NaN) has d >= wide_at or
// unordered, which the flag collects.
template <int N>
TESSEL_TARGET_AVX2 bool normal_rows_avx2(const TrainingSet& set, const Params& par, std::size_t j0,
                                         std::size_t j1, __m256d* W) {
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : set.n;
    const std::size_t stride = set.stride;
    const double* lanes = set.lanes.get();
    const __m256d wide_at = _mm256_set1_pd(par.wide_at);
    __m256d Wv[kVec], flag = _mm256_setzero_pd();
    for (int h = 0; h < kVec; ++h) Wv[h] = W[h];
    const double* const first = set.data.get() + j0 * stride;
    __m256d d[kVec], dn[kVec];
    distance_avx2(first, lanes, 0, n, d);
    const double* row = first;
    for (std::size_t j = j0; j < j1; ++j, row += stride) {
        distance_avx2(j + 1 < j1 ? row + stride : first, lanes, 0, n, dn);
        for (int h = 0; h < kVec; ++h)
            flag = _mm256_or_pd(flag, _mm256_cmp_pd(d[h], wide_at, _CMP_NLT_UQ));
        __m256d x[kVec], w[kVec];
        for (int h = 0; h < kVec; ++h) x[h] = quotient_avx2(d[h], par);
        exp_normal_avx2<kVec>(x, w);
        for (int h = 0; h < kVec; ++h) Wv[h] = _mm256_add_pd(Wv[h], w[h]);
        for (int h = 0; h < kVec; ++h) d[h] = dn[h];
    }
    for (int h = 0; h < kVec; ++h) W[h] = Wv[h];
    return _mm256_movemask_pd(flag) == 0;
}

// Rows a density run takes on the assumption above.
constexpr std::size_t kRun = 32;

// One block of kNarrowLanes test rows against every training row.
// Density goes by runs of kRun rows: a run is computed as if every lane's
// weight were a normal number, which leaves out the tests each row would
// otherwise take, and done again row by row from the sums before it when
// that was wrong; after such a run the next runs go row by row until one
// finds every weight normal, so narrow widths, whose weights are mostly
// exact zeros, keep their early ends of rows. Either way the same weights
// are added in the same order.
template <Kind K, int N>
TESSEL_TARGET_AVX2 void block_avx2(const TrainingSet& set, const Params& par, double* W, double* V,
                                   double* s, double* c) {
    __m256d Wv[kVec], Vv[kVec], sv[kVec], cv[kVec];
    for (int h = 0; h < kVec; ++h) Wv[h] = Vv[h] = sv[h] = cv[h] = _mm256_setzero_pd();
    if (K != Kind::kDensity) {
        if (set.m > 0) rows_avx2<K, N>(set, par, 0, set.m, Wv, Vv, sv, cv);
    } else {
        bool assume = true;
        for (std::size_t j = 0; j < set.m; j += kRun) {
            const std::size_t end = set.m - j > kRun ? j + kRun : set.m;
            __m256d before[kVec];
            for (int h = 0; h < kVec; ++h) before[h] = Wv[h];
            if (assume && normal_rows_avx2<N>(set, par, j, end, Wv)) continue;
            for (int h = 0; h < kVec; ++h) Wv[h] = before[h];
            assume = rows_avx2<K, N>(set, par, j, end, Wv, Vv, sv, cv);
        }
    }
    if (K == Kind::kGrnn) {
        // Every usable row is used: the count is m, exactly as m additions
        // of 1 would give.
        for (int h = 0; h < kVec; ++h) cv[h] = _mm256_set1_pd(static_cast<double>(set.m));
    }
    for (int h = 0; h < kVec; ++h) {
        _mm256_storeu_pd(W + 4 * h, Wv[h]);
        _mm256_storeu_pd(V + 4 * h, Vv[h]);
        _mm256_storeu_pd(s + 4 * h, sv[h]);
        _mm256_storeu_pd(c + 4 * h, cv[h]);
    }
}

using BlockFn = void (*)(const TrainingSet&, const Params&, double*, double*, double*, double*);

// Unrolled variants for the usual column counts of well data.
template <Kind K>
BlockFn pick_avx2(std::size_t n) {
    switch (n) {
    case 1: return &block_avx2<K, 1>;
    case 2: return &block_avx2<K, 2>;
    case 3: return &block_avx2<K, 3>;
    case 4: return &block_avx2<K, 4>;
    case 5: return &block_avx2<K, 5>;
    case 6: return &block_avx2<K, 6>;
    case 7: return &block_avx2<K, 7>;
    case 8: return &block_avx2<K, 8>;
    default: return &block_avx2<K, 0>;
    }
}

// Four at a time, each vector taking the method the kernels would give it.
TESSEL_TARGET_AVX2 inline __m256d exp_vector_avx2(__m256d x) {
    // Unordered: NaN takes the two-step form, whose products keep it NaN.
    const __m256d out = _mm256_or_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-kExpNormal), _CMP_NGE_UQ),
                                     _mm256_cmp_pd(x, _mm256_set1_pd(kExpNormal), _CMP_NLE_UQ));
    const __m256d zero = _mm256_cmp_pd(x, _mm256_set1_pd(kExpZero), _CMP_LT_OQ);
    if (_mm256_movemask_pd(zero) == 0xF) return _mm256_setzero_pd();
    if (_mm256_movemask_pd(out) != 0) return exp_wide_avx2(x);
    __m256d y;
    exp_normal_avx2<1>(&x, &y);
    return y;
}

TESSEL_TARGET_AVX2 void exp_array_avx2(const double* x, double* y, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) _mm256_storeu_pd(y + i, exp_vector_avx2(_mm256_loadu_pd(x + i)));
    if (i < count) {
        double in[4] = {0.0, 0.0, 0.0, 0.0}, out[4];
        std::memcpy(in, x + i, (count - i) * sizeof(double));
        _mm256_storeu_pd(out, exp_vector_avx2(_mm256_loadu_pd(in)));
        std::memcpy(y + i, out, (count - i) * sizeof(double));
    }
}

TESSEL_TARGET_AVX2 void quotient_array_avx2(const double* d, const Params& par, double* q,
                                            std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(q + i, quotient_avx2(_mm256_loadu_pd(d + i), par));
    for (; i < count; ++i) {
        double in[4] = {d[i], 0.0, 0.0, 0.0}, out[4];
        _mm256_storeu_pd(out, quotient_avx2(_mm256_loadu_pd(in), par));
        q[i] = out[0];
    }
}

// ---- AVX-512 path -----------------------------------------------------------
//
// The AVX2 path's arithmetic, operation for operation, on vectors of eight
// lanes, two vectors per training row (16 test rows a pass): the same
// reduction, polynomial, two-step scaling, quotient, exact-zero skips and
// early ends of rows, so every lane's sums are the AVX2 path's bits. Masks
// take the place of the compare-and-and idiom (a masked add leaves the sum
// as the add of +0 would).

#define TESSEL_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma")))

// Every lane: the zero-masked forms of shift, min and rounding are the
// plain ones (GCC's plain forms merge into an undefined vector, which its
// warnings take for an uninitialized value).
constexpr __mmask8 kAll8 = 0xFF;

constexpr int kVec512 = static_cast<int>(kLanes / 8);
static_assert(kLanes % 8 == 0, "the AVX-512 block holds whole vectors of eight lanes");

TESSEL_TARGET_AVX512 inline __m512d opaque512(__m512d v) {
    __asm__("" : "+v"(v));
    return v;
}

TESSEL_TARGET_AVX512 inline __m512d pow2_avx512(__m512d k) {
    const __m512i bits = _mm512_castpd_si512(_mm512_add_pd(k, _mm512_set1_pd(kShiftBias)));
    return _mm512_castsi512_pd(_mm512_maskz_slli_epi64(kAll8, bits, 52));
}

TESSEL_TARGET_AVX512 inline __m512d pair_avx512(double lo, double hi, __m512d r) {
    return _mm512_fmadd_pd(_mm512_set1_pd(hi), r, _mm512_set1_pd(lo));
}

template <int V>
TESSEL_TARGET_AVX512 __attribute__((always_inline)) inline void exp_core_avx512(const __m512d* x,
                                                                                __m512d* t,
                                                                                __m512d* k,
                                                                                __m512d* p) {
    const __m512d shift = _mm512_set1_pd(kShift);
    __m512d r[V], r2[V], e[V], o[V];
    for (int h = 0; h < V; ++h) t[h] = _mm512_fmadd_pd(x[h], _mm512_set1_pd(kLog2e), shift);
    for (int h = 0; h < V; ++h) k[h] = _mm512_sub_pd(t[h], shift);
    for (int h = 0; h < V; ++h) r[h] = _mm512_fnmadd_pd(k[h], _mm512_set1_pd(kLn2Hi), x[h]);
    for (int h = 0; h < V; ++h) r[h] = _mm512_fnmadd_pd(k[h], _mm512_set1_pd(kLn2Lo), r[h]);
    for (int h = 0; h < V; ++h) r2[h] = _mm512_mul_pd(r[h], r[h]);
    for (int h = 0; h < V; ++h) e[h] = pair_avx512(kQ6, kQ8, r2[h]);
    for (int h = 0; h < V; ++h) o[h] = pair_avx512(kQ7, kQ9, r2[h]);
    for (int h = 0; h < V; ++h) e[h] = _mm512_fmadd_pd(e[h], r2[h], _mm512_set1_pd(kQ4));
    for (int h = 0; h < V; ++h) o[h] = _mm512_fmadd_pd(o[h], r2[h], _mm512_set1_pd(kQ5));
    for (int h = 0; h < V; ++h) e[h] = _mm512_fmadd_pd(e[h], r2[h], _mm512_set1_pd(kQ2));
    for (int h = 0; h < V; ++h) o[h] = _mm512_fmadd_pd(o[h], r2[h], _mm512_set1_pd(kQ3));
    for (int h = 0; h < V; ++h) e[h] = _mm512_fmadd_pd(e[h], r2[h], _mm512_set1_pd(kQ0));
    for (int h = 0; h < V; ++h) o[h] = _mm512_fmadd_pd(o[h], r2[h], _mm512_set1_pd(kQ1));
    const __m512d one = _mm512_set1_pd(1.0);
    for (int h = 0; h < V; ++h) e[h] = _mm512_fmadd_pd(o[h], r[h], e[h]);
    for (int h = 0; h < V; ++h) e[h] = _mm512_fmadd_pd(e[h], r[h], one);
    for (int h = 0; h < V; ++h) p[h] = _mm512_fmadd_pd(e[h], r[h], one);
}

template <int V>
TESSEL_TARGET_AVX512 __attribute__((always_inline)) inline void exp_normal_avx512(const __m512d* x,
                                                                                  __m512d* y) {
    __m512d t[V], k[V], p[V];
    exp_core_avx512<V>(x, t, k, p);
    for (int h = 0; h < V; ++h)
        y[h] = _mm512_castsi512_pd(
            _mm512_add_epi64(_mm512_castpd_si512(p[h]),
                             _mm512_maskz_slli_epi64(kAll8, _mm512_castpd_si512(t[h]), 52)));
}

TESSEL_TARGET_AVX512 inline __m512d exp_wide_avx512(__m512d x) {
    const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpZero), _CMP_LT_OQ);
    x = _mm512_maskz_mov_pd(static_cast<__mmask8>(~zero), x);
    x = _mm512_maskz_min_pd(kAll8, _mm512_set1_pd(kExpMax), x);
    __m512d t, k, p;
    exp_core_avx512<1>(&x, &t, &k, &p);
    const __m512d k1 = _mm512_maskz_roundscale_pd(kAll8, _mm512_mul_pd(k, _mm512_set1_pd(0.5)),
                                                  _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d k2 = _mm512_sub_pd(k, k1);
    const __m512d y = _mm512_mul_pd(_mm512_mul_pd(p, pow2_avx512(k1)), pow2_avx512(k2));
    return _mm512_maskz_mov_pd(static_cast<__mmask8>(~zero), y);
}

TESSEL_TARGET_AVX512 inline __m512d quotient_avx512(__m512d d, const Params& par) {
    return _mm512_div_pd(d, _mm512_set1_pd(par.denom));
}

TESSEL_TARGET_AVX512 inline void distance_avx512(const double* row, const double* lanes,
                                                 std::size_t k0, std::size_t k1, __m512d* d) {
    auto square = [&](std::size_t k, const __m512d xk, int h) TESSEL_TARGET_AVX512 {
        const __m512d e = _mm512_sub_pd(xk, _mm512_loadu_pd(lanes + k * kLanes + 8 * h));
        return opaque512(_mm512_mul_pd(e, e));
    };
    std::size_t k = k0;
    if (k == 0) {
        if (k1 == 0) {
            for (int h = 0; h < kVec512; ++h) d[h] = _mm512_setzero_pd();
            return;
        }
        const __m512d x0 = _mm512_set1_pd(row[0]);
        for (int h = 0; h < kVec512; ++h) d[h] = square(0, x0, h);
        k = 1;
    }
    for (; k < k1; ++k) {
        const __m512d xk = _mm512_set1_pd(row[k]);
        for (int h = 0; h < kVec512; ++h) d[h] = _mm512_add_pd(d[h], square(k, xk, h));
    }
}

// Whether every lane of every vector is at or beyond cut (ordered).
TESSEL_TARGET_AVX512 inline bool all_at_or_beyond(const __m512d* v, __m512d cut) {
    __mmask8 m = 0xFF;
    for (int h = 0; h < kVec512; ++h) m &= _mm512_cmp_pd_mask(v[h], cut, _CMP_GE_OQ);
    return m == 0xFF;
}

template <bool Cut>
TESSEL_TARGET_AVX512 inline bool distance_cut_avx512(const double* row, const double* lanes,
                                                     std::size_t n, __m512d cut, __m512d* d) {
    if (!Cut || n < 4) {
        distance_avx512(row, lanes, 0, n, d);
        return true;
    }
    distance_avx512(row, lanes, 0, n / 2, d);
    if (all_at_or_beyond(d, cut)) return false;
    distance_avx512(row, lanes, n / 2, n, d);
    return true;
}

template <Kind K, int N>
TESSEL_TARGET_AVX512 bool rows_avx512(const TrainingSet& set, const Params& par, std::size_t j0,
                                      std::size_t j1, __m512d* W, __m512d* V, __m512d* s,
                                      __m512d* c) {
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : set.n;
    const std::size_t stride = set.stride;
    const double* lanes = set.lanes.get();
    const __m512d rad = _mm512_set1_pd(par.radius);
    const __m512d zero_at = _mm512_set1_pd(par.zero_at);
    const __m512d wide_at = _mm512_set1_pd(par.wide_at);
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d Wv[kVec512], Vv[kVec512], sv[kVec512], cv[kVec512];
    for (int h = 0; h < kVec512; ++h) {
        Wv[h] = W[h];
        Vv[h] = V[h];
        sv[h] = s[h];
        cv[h] = c[h];
    }
    const double* const first = set.data.get() + j0 * stride;
    constexpr bool kCut = K != Kind::kGrnn;
    const __m512d cut = _mm512_set1_pd(K == Kind::kGrnnSelect ? par.radius : par.zero_at);
    __m512d d[kVec512], dn[kVec512];
    bool live = distance_cut_avx512<kCut>(first, lanes, n, cut, d);
    bool normal = true;
    const double* row = first;
    for (std::size_t j = j0; j < j1; ++j, row += stride) {
        const bool live_next = distance_cut_avx512<kCut>(j + 1 < j1 ? row + stride : first, lanes,
                                                         n, cut, dn);
        normal = normal && live;
        if (live) {
            __mmask8 wide = 0;
            for (int h = 0; h < kVec512; ++h)
                wide |= _mm512_cmp_pd_mask(d[h], wide_at, _CMP_NLT_UQ);
            bool skip = false;
            __m512d w[kVec512];
            if (wide == 0) {
                __m512d x[kVec512];
                for (int h = 0; h < kVec512; ++h) x[h] = quotient_avx512(d[h], par);
                exp_normal_avx512<kVec512>(x, w);
            } else {
                normal = false;
                skip = all_at_or_beyond(d, zero_at);
                for (int h = 0; h < kVec512; ++h) w[h] = _mm512_setzero_pd();
                if (!skip)
                    for (int h = 0; h < kVec512; ++h)
                        w[h] = exp_wide_avx512(quotient_avx512(d[h], par));
            }
            const __m512d y = K == Kind::kDensity ? one : _mm512_set1_pd(row[n]);
            for (int h = 0; h < kVec512; ++h) {
                if (K == Kind::kDensity) {
                    if (!skip) Wv[h] = _mm512_add_pd(Wv[h], w[h]);
                } else if (K == Kind::kGrnn) {
                    sv[h] = _mm512_add_pd(sv[h], _mm512_sub_pd(one, d[h]));
                    if (!skip) {
                        Wv[h] = _mm512_add_pd(Wv[h], w[h]);
                        Vv[h] = _mm512_add_pd(Vv[h], opaque512(_mm512_mul_pd(y, w[h])));
                    }
                } else {
                    const __mmask8 u = _mm512_cmp_pd_mask(rad, d[h], _CMP_GT_OQ);
                    sv[h] = _mm512_mask_add_pd(sv[h], u, sv[h], _mm512_sub_pd(one, d[h]));
                    cv[h] = _mm512_mask_add_pd(cv[h], u, cv[h], one);
                    if (!skip) {
                        Wv[h] = _mm512_mask_add_pd(Wv[h], u, Wv[h], w[h]);
                        Vv[h] = _mm512_mask_add_pd(Vv[h], u, Vv[h],
                                                   opaque512(_mm512_mul_pd(y, w[h])));
                    }
                }
            }
        }
        for (int h = 0; h < kVec512; ++h) d[h] = dn[h];
        live = live_next;
    }
    for (int h = 0; h < kVec512; ++h) {
        W[h] = Wv[h];
        V[h] = Vv[h];
        s[h] = sv[h];
        c[h] = cv[h];
    }
    return normal;
}

template <int N>
TESSEL_TARGET_AVX512 bool normal_rows_avx512(const TrainingSet& set, const Params& par,
                                             std::size_t j0, std::size_t j1, __m512d* W) {
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : set.n;
    const std::size_t stride = set.stride;
    const double* lanes = set.lanes.get();
    const __m512d wide_at = _mm512_set1_pd(par.wide_at);
    __m512d Wv[kVec512];
    __mmask8 flag = 0;
    for (int h = 0; h < kVec512; ++h) Wv[h] = W[h];
    const double* const first = set.data.get() + j0 * stride;
    __m512d d[kVec512], dn[kVec512];
    distance_avx512(first, lanes, 0, n, d);
    const double* row = first;
    for (std::size_t j = j0; j < j1; ++j, row += stride) {
        distance_avx512(j + 1 < j1 ? row + stride : first, lanes, 0, n, dn);
        for (int h = 0; h < kVec512; ++h)
            flag = static_cast<__mmask8>(flag | _mm512_cmp_pd_mask(d[h], wide_at, _CMP_NLT_UQ));
        __m512d x[kVec512], w[kVec512];
        for (int h = 0; h < kVec512; ++h) x[h] = quotient_avx512(d[h], par);
        exp_normal_avx512<kVec512>(x, w);
        for (int h = 0; h < kVec512; ++h) Wv[h] = _mm512_add_pd(Wv[h], w[h]);
        for (int h = 0; h < kVec512; ++h) d[h] = dn[h];
    }
    for (int h = 0; h < kVec512; ++h) W[h] = Wv[h];
    return flag == 0;
}

// As block_avx2, density by runs.
template <Kind K, int N>
TESSEL_TARGET_AVX512 void block_avx512(const TrainingSet& set, const Params& par, double* W,
                                       double* V, double* s, double* c) {
    __m512d Wv[kVec512], Vv[kVec512], sv[kVec512], cv[kVec512];
    for (int h = 0; h < kVec512; ++h) Wv[h] = Vv[h] = sv[h] = cv[h] = _mm512_setzero_pd();
    if (K != Kind::kDensity) {
        if (set.m > 0) rows_avx512<K, N>(set, par, 0, set.m, Wv, Vv, sv, cv);
    } else {
        bool assume = true;
        for (std::size_t j = 0; j < set.m; j += kRun) {
            const std::size_t end = set.m - j > kRun ? j + kRun : set.m;
            __m512d before[kVec512];
            for (int h = 0; h < kVec512; ++h) before[h] = Wv[h];
            if (assume && normal_rows_avx512<N>(set, par, j, end, Wv)) continue;
            for (int h = 0; h < kVec512; ++h) Wv[h] = before[h];
            assume = rows_avx512<K, N>(set, par, j, end, Wv, Vv, sv, cv);
        }
    }
    if (K == Kind::kGrnn)
        for (int h = 0; h < kVec512; ++h) cv[h] = _mm512_set1_pd(static_cast<double>(set.m));
    for (int h = 0; h < kVec512; ++h) {
        _mm512_storeu_pd(W + 8 * h, Wv[h]);
        _mm512_storeu_pd(V + 8 * h, Vv[h]);
        _mm512_storeu_pd(s + 8 * h, sv[h]);
        _mm512_storeu_pd(c + 8 * h, cv[h]);
    }
}

template <Kind K>
BlockFn pick_avx512(std::size_t n) {
    switch (n) {
    case 1: return &block_avx512<K, 1>;
    case 2: return &block_avx512<K, 2>;
    case 3: return &block_avx512<K, 3>;
    case 4: return &block_avx512<K, 4>;
    case 5: return &block_avx512<K, 5>;
    case 6: return &block_avx512<K, 6>;
    case 7: return &block_avx512<K, 7>;
    case 8: return &block_avx512<K, 8>;
    default: return &block_avx512<K, 0>;
    }
}

TESSEL_TARGET_AVX512 inline __m512d exp_vector_avx512(__m512d x) {
    const __mmask8 out = static_cast<__mmask8>(
        _mm512_cmp_pd_mask(x, _mm512_set1_pd(-kExpNormal), _CMP_NGE_UQ) |
        _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpNormal), _CMP_NLE_UQ));
    const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_set1_pd(kExpZero), _CMP_LT_OQ);
    if (zero == 0xFF) return _mm512_setzero_pd();
    if (out != 0) return exp_wide_avx512(x);
    __m512d y;
    exp_normal_avx512<1>(&x, &y);
    return y;
}

TESSEL_TARGET_AVX512 void exp_array_avx512(const double* x, double* y, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm512_storeu_pd(y + i, exp_vector_avx512(_mm512_loadu_pd(x + i)));
    if (i < count) {
        double in[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, out[8];
        std::memcpy(in, x + i, (count - i) * sizeof(double));
        _mm512_storeu_pd(out, exp_vector_avx512(_mm512_loadu_pd(in)));
        std::memcpy(y + i, out, (count - i) * sizeof(double));
    }
}

TESSEL_TARGET_AVX512 void quotient_array_avx512(const double* d, const Params& par, double* q,
                                                std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm512_storeu_pd(q + i, quotient_avx512(_mm512_loadu_pd(d + i), par));
    for (; i < count; ++i) {
        double in[8] = {d[i], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, out[8];
        _mm512_storeu_pd(out, quotient_avx512(_mm512_loadu_pd(in), par));
        q[i] = out[0];
    }
}

#else
using BlockFn = void (*)(const TrainingSet&, const Params&, double*, double*, double*, double*);
#endif  // TESSEL_KERNEL_AVX2

template <Kind K>
BlockFn pick(Path path, std::size_t n) {
#if TESSEL_KERNEL_AVX2
    if (path == Path::kAvx512 && avx512_available()) return pick_avx512<K>(n);
    if (path == Path::kAvx2Fma && avx2_fma_available()) return pick_avx2<K>(n);
#else
    (void)path;
#endif
    (void)n;
    return &block_portable<K>;
}

// Test rows one pass of the path computes: 16 on AVX-512, 8 elsewhere.
std::size_t lanes_of(Path path) {
    return path == Path::kAvx512 && avx512_available() ? kLanes : kNarrowLanes;
}

// Transposes test rows b .. b + L - 1 into set.lanes (column k of the block
// at lanes[k L .. k L + L - 1]); lanes past the last row repeat it, and
// their results are dropped.
void load_lanes(TrainingSet& set, const double* const* rows, std::size_t count, std::size_t b,
                std::size_t L) {
    for (std::size_t l = 0; l < L; ++l) {
        const double* src = rows[b + l < count ? b + l : count - 1];
        for (std::size_t k = 0; k < set.n; ++k) set.lanes[k * L + l] = src[k];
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

bool avx512_available() {
#if TESSEL_KERNEL_AVX2
    return detail::cpu_isa() == detail::Isa::kAvx512;
#else
    return false;
#endif
}

Path active_path() {
    static const Path path = [] {
        const detail::Isa isa = detail::active_isa();
        if (isa == detail::Isa::kAvx512 && avx512_available()) return Path::kAvx512;
        if (isa >= detail::Isa::kAvx2 && avx2_fma_available()) return Path::kAvx2Fma;
        return Path::kPortable;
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
    bool finite = true;
    for (std::size_t j = 0; j < m; ++j) {
        if (!usable(j)) continue;
        std::memcpy(out, X[j].data, n * sizeof(double));
        out[n] = Y[j][0];
        finite = finite && std::isfinite(out[n]);
        out += n + 1;
    }
    set.zero_skip = finite;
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
    set.zero_skip = true;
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
    const Params par = make_params(set, denom, r);
    const BlockFn block = select ? pick<Kind::kGrnnSelect>(path, set.n)
                                 : pick<Kind::kGrnn>(path, set.n);
    const std::size_t L = lanes_of(path);
    double W[kLanes], V[kLanes], s[kLanes], c[kLanes];
    for (std::size_t b = 0; b < count; b += L) {
        load_lanes(set, test, count, b, L);
        block(set, par, W, V, s, c);
        for (std::size_t l = 0; l < L && b + l < count; ++l)
            out[b + l] = GrnnSums{W[l], V[l], s[l], c[l]};
    }
}

void grnn_sums(TrainingSet& set, const double* const* test, std::size_t count, double denom,
               bool select, double r, GrnnSums* out) {
    grnn_sums(active_path(), set, test, count, denom, select, r, out);
}

void density_sums(Path path, TrainingSet& set, const double* const* probe, std::size_t count,
                  double denom, double* S) {
    const Params par = make_params(set, denom, 0.0);
    const BlockFn block = pick<Kind::kDensity>(path, set.n);
    const std::size_t L = lanes_of(path);
    double W[kLanes], V[kLanes], s[kLanes], c[kLanes];
    for (std::size_t b = 0; b < count; b += L) {
        load_lanes(set, probe, count, b, L);
        block(set, par, W, V, s, c);
        for (std::size_t l = 0; l < L && b + l < count; ++l) S[b + l] = W[l];
    }
}

void density_sums(TrainingSet& set, const double* const* probe, std::size_t count, double denom,
                  double* S) {
    density_sums(active_path(), set, probe, count, denom, S);
}

void exp_array(Path path, const double* x, double* y, std::size_t count) {
#if TESSEL_KERNEL_AVX2
    if (path == Path::kAvx512 && avx512_available()) {
        exp_array_avx512(x, y, count);
        return;
    }
    if (path == Path::kAvx2Fma && avx2_fma_available()) {
        exp_array_avx2(x, y, count);
        return;
    }
#else
    (void)path;
#endif
    for (std::size_t i = 0; i < count; ++i) y[i] = exp_portable(x[i]);
}

void quotient_array(Path path, const double* d, double denom, double* q, std::size_t count) {
    TrainingSet none;
    const Params par = make_params(none, denom, 0.0);
#if TESSEL_KERNEL_AVX2
    if (path == Path::kAvx512 && avx512_available()) {
        quotient_array_avx512(d, par, q, count);
        return;
    }
    if (path == Path::kAvx2Fma && avx2_fma_available()) {
        quotient_array_avx2(d, par, q, count);
        return;
    }
#else
    (void)path;
    (void)par;
#endif
    for (std::size_t i = 0; i < count; ++i) q[i] = d[i] / denom;
}

}  // namespace kernel
}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
