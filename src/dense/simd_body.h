// The dense vector kernels written once over a vector of TESSEL_SIMD_W
// doubles, included by one source per instruction-set path (simd_*.cpp),
// each compiled for its own target and defining TESSEL_SIMD_W,
// TESSEL_SIMD_MR (register block rows), TESSEL_SIMD_NV (vectors per block
// row) and TESSEL_SIMD_TABLE (the table's name). See simd.h for the
// contracts.
//
// Products are written as a * b + c: the wider paths are compiled with
// contraction on, so each becomes one fused multiply-add there, while the
// baseline target has no such instruction and rounds twice.
//
// Everything here is internal linkage except the table: an inline function
// compiled for AVX must never be merged with the baseline one.
#include <cstddef>

#include "dense/simd.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {
namespace {

// Implements the kernel table of simd.h on top of a small vector type with load, store, broadcast
// and lane-sum helpers. The row kernels share one shape: a loop over whole vectors, then a scalar
// tail that applies the same formula to the remaining elements, so n need not be a multiple of the
// width and n = 0 touches no element. The matrix kernel instead works on padded panels through
// block_sums and treats the edges of C separately. No state is kept between calls, and callers
// reach the functions only through the table defined at the end.
constexpr int W = TESSEL_SIMD_W;
constexpr int MR = TESSEL_SIMD_MR;
constexpr int NV = TESSEL_SIMD_NV;
// Columns of the register block: 2 * 2 = 4 on the baseline path, 2 * 4 = 8 for AVX2 and 3 * 8 = 24
// for AVX-512. Whoever packs B has to use this width, which the table passes on as nr.
constexpr int NR = NV * W;

#if defined(__GNUC__) || defined(__clang__)
typedef double vd __attribute__((vector_size(W * sizeof(double))));
// Copying through memcpy lets p have any alignment; dereferencing a vd pointer would promise the
// compiler an address aligned to the whole vector.
inline vd load(const double* p) {
    vd v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, vd v) { __builtin_memcpy(p, &v, sizeof v); }
// The vector extension widens a scalar operand to all lanes, so adding x to a zero vector puts x
// in each one.
inline vd bcast(double x) { return vd{} + x; }
#else
struct vd {
    double e[W];
    double operator[](int i) const { return e[i]; }
};
inline vd operator+(vd a, vd b) {
    for (int i = 0; i < W; ++i) a.e[i] += b.e[i];
    return a;
}
inline vd operator-(vd a, vd b) {
    for (int i = 0; i < W; ++i) a.e[i] -= b.e[i];
    return a;
}
inline vd operator*(vd a, vd b) {
    for (int i = 0; i < W; ++i) a.e[i] *= b.e[i];
    return a;
}
inline vd load(const double* p) {
    vd v;
    for (int i = 0; i < W; ++i) v.e[i] = p[i];
    return v;
}
inline void store(double* p, vd v) {
    for (int i = 0; i < W; ++i) p[i] = v.e[i];
}
inline vd bcast(double x) {
    vd v;
    for (int i = 0; i < W; ++i) v.e[i] = x;
    return v;
}
#endif

// Adds the lanes strictly from 0 upwards, ((v0 + v1) + v2) + v3 for four. Changing this order
// would change the last bits of the reductions that end here.
inline double hsum(vd v) {
    double s = v[0];
    for (int i = 1; i < W; ++i) s += v[i];
    return s;
}

// Four vectors of partial sums per stream: the adds of one stream form
// four independent chains, enough to cover the latency of the adder.
constexpr std::size_t kStep = 4 * W;

// Runs in three stages. With W = 4 and n = 23, one block of 16 goes to the four sums, one single
// vector takes i to 20, and the scalar loop adds elements 20 to 22.
double dot(const double* x, const double* y, std::size_t n) {
    vd s0{}, s1{}, s2{}, s3{};
    std::size_t i = 0;
    // The bound is an addition because n is unsigned: n - kStep would wrap to a huge value for a
    // short row.
    for (; i + kStep <= n; i += kStep) {
        s0 = load(x + i) * load(y + i) + s0;
        s1 = load(x + i + W) * load(y + i + W) + s1;
        s2 = load(x + i + 2 * W) * load(y + i + 2 * W) + s2;
        s3 = load(x + i + 3 * W) * load(y + i + 3 * W) + s3;
    }
    // At most three whole vectors are left here, so a single chain is enough.
    for (; i + W <= n; i += W) s0 = load(x + i) * load(y + i) + s0;
    double s = hsum((s0 + s1) + (s2 + s3));
    for (; i < n; ++i) s = x[i] * y[i] + s;
    return s;
}

// Two partial sums for each of the three results, with each element of x and y loaded once. There
// is no single-vector stage, so the scalar tail can take up to 2 W - 1 elements. The outputs are
// written once at the end and are 0 when n is 0.
void dot3(const double* x, const double* y, std::size_t n, double* xx, double* yy, double* xy) {
    vd a0{}, a1{}, b0{}, b1{}, c0{}, c1{};
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd x0 = load(x + i), x1 = load(x + i + W);
        const vd y0 = load(y + i), y1 = load(y + i + W);
        a0 = x0 * x0 + a0;
        a1 = x1 * x1 + a1;
        b0 = y0 * y0 + b0;
        b1 = y1 * y1 + b1;
        c0 = x0 * y0 + c0;
        c1 = x1 * y1 + c1;
    }
    double sa = hsum(a0 + a1), sb = hsum(b0 + b1), sc = hsum(c0 + c1);
    for (; i < n; ++i) {
        sa = x[i] * x[i] + sa;
        sb = y[i] * y[i] + sb;
        sc = x[i] * y[i] + sc;
    }
    *xx = sa;
    *yy = sb;
    *xy = sc;
}

// Each y[i] depends only on its own index, so handling two vectors per step affects speed and not
// the values.
void axpy(double a, const double* x, double* y, std::size_t n) {
    const vd av = bcast(a);
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        store(y + i, av * load(x + i) + load(y + i));
        store(y + i + W, av * load(x + i + W) + load(y + i + W));
    }
    for (; i + W <= n; i += W) store(y + i, av * load(x + i) + load(y + i));
    for (; i < n; ++i) y[i] = a * x[i] + y[i];
}

// Gives what four axpy calls in turn would, provided y overlaps none of the x rows, but loads and
// stores each part of y once instead of four times.
void axpy4(const double* a, const double* const* x, double* y, std::size_t n) {
    const vd a0 = bcast(a[0]), a1 = bcast(a[1]), a2 = bcast(a[2]), a3 = bcast(a[3]);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        vd t = a0 * load(x0 + i) + load(y + i);
        // The terms must be chained in this order; pairing them, as in (a0 x0 + a1 x1) + (a2 x2 +
        // a3 x3), would round differently and break the left-to-right contract.
        t = a1 * load(x1 + i) + t;
        t = a2 * load(x2 + i) + t;
        store(y + i, a3 * load(x3 + i) + t);
    }
    for (; i < n; ++i) {
        double t = a[0] * x0[i] + y[i];
        t = a[1] * x1[i] + t;
        t = a[2] * x2[i] + t;
        y[i] = a[3] * x3[i] + t;
    }
}

// Each row has two partial sums, s for the first vector of a step and t for the second, while y is
// loaded once for all four rows. Since dot uses four sums, the same pair of rows can give slightly
// different last bits there.
void dot4(const double* const* x, const double* y, std::size_t n, double* r) {
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    vd s0{}, s1{}, s2{}, s3{}, t0{}, t1{}, t2{}, t3{};
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd y0 = load(y + i), y1 = load(y + i + W);
        s0 = load(x0 + i) * y0 + s0;
        s1 = load(x1 + i) * y0 + s1;
        s2 = load(x2 + i) * y0 + s2;
        s3 = load(x3 + i) * y0 + s3;
        t0 = load(x0 + i + W) * y1 + t0;
        t1 = load(x1 + i + W) * y1 + t1;
        t2 = load(x2 + i + W) * y1 + t2;
        t3 = load(x3 + i + W) * y1 + t3;
    }
    double q0 = hsum(s0 + t0), q1 = hsum(s1 + t1), q2 = hsum(s2 + t2), q3 = hsum(s3 + t3);
    for (; i < n; ++i) {
        q0 = x0[i] * y[i] + q0;
        q1 = x1[i] * y[i] + q1;
        q2 = x2[i] * y[i] + q2;
        q3 = x3[i] * y[i] + q3;
    }
    r[0] = q0;
    r[1] = q1;
    r[2] = q2;
    r[3] = q3;
}

void rot(double c, double s, double* a, double* b, std::size_t n) {
    const vd cv = bcast(c), sv = bcast(s);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        // Both old values are held before either store, because the new b needs the old a. With c
        // = 0.6, s = 0.8, a = 1 and b = 2, a becomes -1 and b becomes 2, and the sum of squares
        // stays 5.
        const vd ai = load(a + i), bi = load(b + i);
        store(a + i, cv * ai - sv * bi);
        store(b + i, cv * bi + sv * ai);
    }
    for (; i < n; ++i) {
        const double ai = a[i], bi = b[i];
        a[i] = c * ai - s * bi;
        b[i] = c * bi + s * ai;
    }
}

void rot_dot3(double c, double s, double* a, double* b, const double* x, std::size_t n, double* aa,
              double* bb, double* xb) {
    const vd cv = bcast(c), sv = bcast(s);
    vd sa{}, sb{}, sc{}, ta{}, tb{}, tc{};
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd a0 = load(a + i), b0 = load(b + i), a1 = load(a + i + W), b1 = load(b + i + W);
        const vd na0 = cv * a0 - sv * b0, na1 = cv * a1 - sv * b1;
        const vd nb0 = cv * b0 + sv * a0, nb1 = cv * b1 + sv * a1;
        store(a + i, na0);
        store(a + i + W, na1);
        store(b + i, nb0);
        store(b + i + W, nb1);
        // The products use the rotated values still in registers, so the rows are not read a
        // second time.
        sa = na0 * na0 + sa;
        ta = na1 * na1 + ta;
        sb = nb0 * nb0 + sb;
        tb = nb1 * nb1 + tb;
        // x is loaded after a and b have been stored. This is why it must not overlap them: it
        // would then be read partly rotated.
        sc = load(x + i) * nb0 + sc;
        tc = load(x + i + W) * nb1 + tc;
    }
    double ra = hsum(sa + ta), rb = hsum(sb + tb), rc = hsum(sc + tc);
    for (; i < n; ++i) {
        const double ai = a[i], bi = b[i];
        const double na = c * ai - s * bi, nb = c * bi + s * ai;
        a[i] = na;
        b[i] = nb;
        ra = na * na + ra;
        rb = nb * nb + rb;
        rc = x[i] * nb + rc;
    }
    *aa = ra;
    *bb = rb;
    *xb = rc;
}

// Same blocks and tail as rot_dot3, keeping only the product with x.
double rot_dot(double c, double s, double* a, double* b, const double* x, std::size_t n) {
    const vd cv = bcast(c), sv = bcast(s);
    vd sc{}, tc{};
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd a0 = load(a + i), b0 = load(b + i), a1 = load(a + i + W), b1 = load(b + i + W);
        const vd nb0 = cv * b0 + sv * a0, nb1 = cv * b1 + sv * a1;
        store(a + i, cv * a0 - sv * b0);
        store(a + i + W, cv * a1 - sv * b1);
        store(b + i, nb0);
        store(b + i + W, nb1);
        sc = load(x + i) * nb0 + sc;
        tc = load(x + i + W) * nb1 + tc;
    }
    double rc = hsum(sc + tc);
    for (; i < n; ++i) {
        const double ai = a[i], bi = b[i];
        const double nb = c * bi + s * ai;
        a[i] = c * ai - s * bi;
        b[i] = nb;
        rc = x[i] * nb + rc;
    }
    return rc;
}

// The scaled rotation: a += al b and b += be a, both from the old values.
void srot(double al, double be, double* a, double* b, std::size_t n) {
    const vd av = bcast(al), bv = bcast(be);
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd a0 = load(a + i), b0 = load(b + i), a1 = load(a + i + W), b1 = load(b + i + W);
        // One product per element where rot needs two. With al = -0.5, be = 0.5, a = 4 and b = 2,
        // a becomes 3 and b becomes 4; using the new a for b would give 3.5.
        store(a + i, a0 + av * b0);
        store(a + i + W, a1 + av * b1);
        store(b + i, b0 + bv * a0);
        store(b + i + W, b1 + bv * a1);
    }
    for (; i < n; ++i) {
        const double ai = a[i], bi = b[i];
        a[i] = ai + al * bi;
        b[i] = bi + be * ai;
    }
}

// srot, returning x.b with b as rotated (x as for rot_dot).
double srot_dot(double al, double be, double* a, double* b, const double* x, std::size_t n) {
    const vd av = bcast(al), bv = bcast(be);
    vd sc{}, tc{};
    std::size_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        const vd a0 = load(a + i), b0 = load(b + i), a1 = load(a + i + W), b1 = load(b + i + W);
        // Kept in variables because the rotated b is both stored and multiplied by x below.
        const vd nb0 = b0 + bv * a0, nb1 = b1 + bv * a1;
        store(a + i, a0 + av * b0);
        store(a + i + W, a1 + av * b1);
        store(b + i, nb0);
        store(b + i + W, nb1);
        sc = load(x + i) * nb0 + sc;
        tc = load(x + i + W) * nb1 + tc;
    }
    double rc = hsum(sc + tc);
    for (; i < n; ++i) {
        const double ai = a[i], bi = b[i];
        const double nb = bi + be * ai;
        a[i] = ai + al * bi;
        b[i] = nb;
        rc = x[i] * nb + rc;
    }
    return rc;
}

// Two scaled rotations in one pass: (a, b1) by (al1, be1), then (a, b2) by
// (al2, be2) with a as the first left it; then d1 = x.b1, d2 = x.b2 and
// d12 = b1.b2 on the rotated rows (x as for rot_dot).
void srot2_dot3(const double* ab, double* a, double* b1, double* b2, const double* x, std::size_t n,
                double* d) {
    // In the order of ab: p = al1, q = be1, r = al2, t = be2.
    const vd p = bcast(ab[0]), q = bcast(ab[1]), r = bcast(ab[2]), t = bcast(ab[3]);
    vd p1{}, p2{}, p12{};
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        const vd a0 = load(a + i), u0 = load(b1 + i), v0 = load(b2 + i);
        // a1 is a between the two rotations and is not stored. With ab = (1, 2, 3, 4) and all
        // three elements 1, a1 = 2 and u1 = 3; then v1 = 1 + 4 * 2 = 9 and the final a is 2 + 3 *
        // 1 = 5.
        const vd a1 = a0 + p * u0, u1 = u0 + q * a0;
        const vd v1 = v0 + t * a1;
        // Takes the old v0, not v1: the second rotation also works from the values before it.
        store(a + i, a1 + r * v0);
        store(b1 + i, u1);
        store(b2 + i, v1);
        const vd xi = load(x + i);
        p1 = xi * u1 + p1;
        p2 = xi * v1 + p2;
        p12 = u1 * v1 + p12;
    }
    double r1 = hsum(p1), r2 = hsum(p2), r12 = hsum(p12);
    for (; i < n; ++i) {
        const double a0 = a[i], u0 = b1[i], v0 = b2[i];
        const double a1 = a0 + ab[0] * u0, u1 = u0 + ab[1] * a0;
        const double v1 = v0 + ab[3] * a1;
        a[i] = a1 + ab[2] * v0;
        b1[i] = u1;
        b2[i] = v1;
        r1 = x[i] * u1 + r1;
        r2 = x[i] * v1 + r2;
        r12 = u1 * v1 + r12;
    }
    d[0] = r1;
    d[1] = r2;
    d[2] = r12;
}

// The two scaled rotations of srot2_dot3 without the products.
void srot2(const double* ab, double* a, double* b1, double* b2, std::size_t n) {
    const vd p = bcast(ab[0]), q = bcast(ab[1]), r = bcast(ab[2]), t = bcast(ab[3]);
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        const vd a0 = load(a + i), u0 = load(b1 + i), v0 = load(b2 + i);
        const vd a1 = a0 + p * u0;
        // All three rows are already loaded, so the order of the stores does not matter; what
        // matters is that b2 is built from a1 and b1 from a0.
        store(b1 + i, u0 + q * a0);
        store(b2 + i, v0 + t * a1);
        store(a + i, a1 + r * v0);
    }
    for (; i < n; ++i) {
        const double a0 = a[i], u0 = b1[i], v0 = b2[i];
        const double a1 = a0 + ab[0] * u0;
        b1[i] = u0 + ab[1] * a0;
        b2[i] = v0 + ab[3] * a1;
        a[i] = a1 + ab[2] * v0;
    }
}

// One mr x nr block: the kc-step sum of outer products, into acc.
inline void block_sums(const double* a, const double* b, std::size_t kc, vd acc[MR][NV]) {
    // The caller passes acc uninitialised, so it is cleared here; with kc = 0 the block is simply
    // zero.
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v) acc[r][v] = vd{};
    for (std::size_t p = 0; p < kc; ++p) {
        vd bv[NV];
        // Row p of the B panel is loaded once and reused for all MR rows. With W = 4 and NR = 8,
        // step p = 3 and v = 1 starts at element 28.
        for (int v = 0; v < NV; ++v) bv[v] = load(b + p * NR + v * W);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
        // Full unrolling lets the sums stay in registers. The block shapes are sized for that: 6 *
        // 2 sums, 2 vectors of B and 1 broadcast make 15 of the 16 registers of SSE2 and AVX2, and
        // 8 * 3 + 3 + 1 = 28 of the 32 of AVX-512. A larger MR or NV would spill.
        for (int r = 0; r < MR; ++r) {
            const vd ar = bcast(a[p * MR + r]);
            for (int v = 0; v < NV; ++v) acc[r][v] = ar * bv[v] + acc[r][v];
        }
    }
}

// Walks the panels of B and, for each, the panels of A, computing one MR x NR block per pair.
// alpha is applied once to each finished sum, not to every product.
void gemm_packed(const double* Ap, const double* Bp, std::size_t mc, std::size_t nc, std::size_t kc,
                 double alpha, double* const* C, std::size_t ccol) {
    const vd al = bcast(alpha);
    for (std::size_t jq = 0; jq * NR < nc; ++jq) {
        const std::size_t j0 = jq * NR;
        // Width of this block that lies inside C: with NR = 8 and nc = 19 the blocks start at 0, 8
        // and 16 and are 8, 8 and 3 wide. The minimum is spelled out to keep standard library
        // inline functions out of code built for wider targets.
        const std::size_t nw = nc - j0 < std::size_t(NR) ? nc - j0 : std::size_t(NR);
        // The stride is a full panel even before a narrow last one, since panels are padded to NR
        // columns.
        const double* b = Bp + jq * kc * NR;
        for (std::size_t iq = 0; iq * MR < mc; ++iq) {
            const std::size_t i0 = iq * MR;
            const std::size_t mw = mc - i0 < std::size_t(MR) ? mc - i0 : std::size_t(MR);
            vd acc[MR][NV];
            // The full block is computed at the edges too. Padding only affects lanes and rows
            // that are dropped below, so even a NaN from zero times infinity there never reaches
            // C.
            block_sums(Ap + iq * kc * MR, b, kc, acc);
            if (mw == std::size_t(MR) && nw == std::size_t(NR)) {
                for (int r = 0; r < MR; ++r) {
                    double* c = C[i0 + r] + ccol + j0;
                    for (int v = 0; v < NV; ++v) store(c + v * W, al * acc[r][v] + load(c + v * W));
                }
            } else {
                // At an edge a whole vector could write beyond the columns asked for, so each row
                // goes through t and only nw elements are added. Stopping at mw also keeps row
                // pointers past mc from being read.
                double t[NR];
                for (std::size_t r = 0; r < mw; ++r) {
                    for (int v = 0; v < NV; ++v) store(t + v * W, acc[r][v]);
                    double* c = C[i0 + r] + ccol + j0;
                    for (std::size_t q = 0; q < nw; ++q) c[q] = alpha * t[q] + c[q];
                }
            }
        }
    }
}

}  // namespace

// A const at namespace scope is internal to its source unless declared extern first; without such
// a declaration the other sources could not link to the table.
extern const DenseKernels TESSEL_SIMD_TABLE;
// The entries are matched to the members of DenseKernels by position. rot and srot share a
// signature, as do rot_dot and srot_dot, so swapping them would compile without complaint. All
// values are constants, so the table is ready before any dynamic initialisation runs.
const DenseKernels TESSEL_SIMD_TABLE = {
    &dot,        &dot3,     &axpy,           &axpy4,          &dot4,
    &rot,        &rot_dot3, &rot_dot,        &srot,           &srot_dot,
    &srot2_dot3, &srot2,    std::size_t(MR), std::size_t(NR), &gemm_packed};

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
