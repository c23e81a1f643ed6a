// The symbolic side of the row-by-row L D L^T (elimination tree, column
// counts), the approximate minimum degree order of a symmetric pattern, and
// the plan an interior-point or sequential quadratic solver makes once per
// call: which order its Newton systems are factored in, and how many
// entries that factor holds. Not part of the public interface.
//
// Positions and nodes are 1-based as in every CSparse. A pattern of order
// N is given by a callback neighbors(o, visit) that calls visit(v, value)
// for the off-diagonal entries K(o, v) of node o's row, each stored entry
// at least once; repeats are harmless.
#ifndef TESSEL_SRC_SPARSE_ORDERING_H
#define TESSEL_SRC_SPARSE_ORDERING_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TESSEL_LDLT_AVX2 1
#endif

#include "frame/contract.h"
#include "frame/isa.h"

#include "tessel/sparse.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace detail {

// The elimination tree of L for a fixed pattern and where each column of L
// starts in a column-compressed copy: column j of L has at most
// colptr[j] - colptr[j - 1] entries (j = 1..N, colptr[0] = 0), all rows
// below j; parent[j] is the tree parent of j (0 for a root). entries =
// colptr[N] bounds the strictly lower entries for any values (cancellation
// and zero pivots only leave entries out).
//
// rowptr and rowpat, when filled (ldlt_row_patterns), hold each row's reach
// sorted: row i's is rowpat[rowptr[i - 1] .. rowptr[i] - 1]. A pattern
// factored many times (an interior-point run) then needs neither the tree
// walk nor the sort per row; left empty, every row computes its own.
//
// head[j] and last[j] are the first and last column of j's supernode: a
// run of columns j0..j1 with parent(c) = c + 1 for c < j1. Column c's
// pattern then lies in rows c+1..j1 and the rows R of column j1 (the
// pattern of a column less its parent lies in the parent's), so the
// supernode is kept as a dense block: column c at start[c - 1] ..
// start[c] - 1, its rows c+1..j1 first and then R, a position whose entry
// the pattern lacks holding 0 (slots = start[N] in all). A row below j1
// that reaches a column of the run reaches every later one, j1 included;
// a row inside it reaches a tail of the columns left of it. Runs are
// joined while the block stays at least 7/8 pattern (a run with no such
// zeros, a fundamental supernode, is always one block).
struct LdltSymbolic {
    std::vector<unsigned int> parent;
    std::vector<std::uint64_t> colptr;
    std::uint64_t entries = 0;
    std::vector<std::uint64_t> rowptr;
    std::vector<unsigned int> rowpat;
    std::vector<unsigned int> head, last;
    std::vector<std::uint64_t> start;
    std::uint64_t slots = 0;
};

// An order of the N nodes of a symmetric pattern, given as adjacency lists
// (adj[o - 1]: the neighbors of node o, each edge listed at both ends;
// repeats and o itself are ignored): perm[k - 1] is the node eliminated
// k-th. Approximate minimum degree on the quotient graph (Amestoy, Davis
// and Duff, SIAM J. Matrix Anal. Appl. 17 (1996) 886-905), constrained by
// stage[o - 1]: every node of a lower stage goes before any of a higher.
std::vector<unsigned int> amd_order(const std::vector<std::vector<unsigned int>>& adj,
                                    const std::vector<unsigned char>& stage);

// An order to factor a system in: perm[k - 1] the node of K at position k
// and inv its inverse, or both empty for K's own order; symbolic is that
// of the order, so entries is the exact pool its factor needs.
struct FactorOrder {
    std::vector<unsigned int> perm, inv;
    LdltSymbolic symbolic;
    bool natural() const { return perm.empty(); }
};

// The orders a solver may factor its system in, first choice first: the
// fewest entries; then, should it lose K's inertia, the orders kept in
// reserve (see plan_factor), K's own order last of all.
struct FactorPlan {
    unsigned int N = 0;
    std::vector<FactorOrder> orders;
    const FactorOrder& first() const { return orders.front(); }
    bool natural() const { return orders.front().natural(); }
};

// ---- The row-by-row drivers --------------------------------------------------------
//
// The numeric row step is the one of ldlt.cpp's header: for j = 1..i-1 in
// increasing order, a nonzero w(j) over a nonzero D(j) is eliminated. It
// does not scan all of w: row i's nonzeros can only lie where the
// elimination tree reaches from the nonzeros of K's row i (Liu; Davis's
// LDL), so that reach, sorted, is visited instead, and the positions it
// leaves at exactly 0 are skipped as before. L's columns are read from a
// copy kept beside the CSparse in dense supernode blocks (LdltSymbolic),
// so that a block's terms to one w(r) are summed in a register, many r at
// once, rather than stored and reloaded per column; the updates to each
// w(r) still come in increasing j with the same products, and a position
// the row step leaves out still adds nothing (sum_skipping_holes), so
// every value comes out bit for bit as with the dense scan and the list
// walk.
//
// ldlt_symbolic(N, first, rows): the analysis of rows first..N, row i's
// pattern from rows(i, visit(c, value)); entries at or right of the
// diagonal are passed over, an index 0 (a detached entry's label) takes
// the contract exit.
//
// ldlt_row_patterns(sym, N, first, rows): fills sym.rowptr and rowpat with
// the sorted reach of rows first..N (the same rows as the analysis).
//
// ldlt_numeric(L, D, first, sym, work, rows, keep): the row step over rows
// first..N with the analysis of the same pattern; D 0-based. keep(i, d),
// when given, sees each pivot d = D(i) as it is made; a false answer stops
// the factorization there and ldlt_numeric returns false (L and D then
// hold rows first..i only). Returns true when every row is factored.
//
// plan_factor(N, lead, neighbors, keep_reaches): for K with diagonal blocks
// 1..lead and lead+1..N, the order with the fewest entries in L among K's
// own and the two block-by-block minimum degree orders (see there); each
// kept order with its rows' reaches (ldlt_row_patterns) unless
// keep_reaches is false, for a caller that factors once.
//
// factor_planned(D, plan, work, neighbors): L D L^T of P K P^T in the
// first of the plan's orders that keeps K's inertia (K's own order is
// always kept), returned as a new CSparse with the pool that order needs,
// L's entries created with stash row by row. D holds K's diagonal in K's
// order on entry and the pivots in the order used on return (work.used
// names it). exit(1) unless
// D has the plan's order, or when the pool does not fit a CSparse.

template <class Rows>
LdltSymbolic ldlt_symbolic(unsigned int N, unsigned int first, Rows rows) {
    LdltSymbolic sym;
    sym.parent.assign(std::size_t(N) + 1, 0);
    sym.colptr.assign(std::size_t(N) + 1, 0);
    std::vector<unsigned int> flag(std::size_t(N) + 1, 0);
    std::vector<std::uint64_t>& count = sym.colptr;  // count[j] for now, prefix sums below
    unsigned int* parent = sym.parent.data();
    for (unsigned int i = first; i <= N; ++i) {
        flag[i] = i;
        rows(i, [&](unsigned int c, double) {
            if (c >= i) return;
            if (c == 0) contract_exit();  // a detached entry's label
            for (unsigned int k = c; flag[k] != i; k = parent[k]) {
                if (parent[k] == 0) parent[k] = i;
                ++count[k];
                flag[k] = i;
            }
        });
    }
    // Supernodes, greedily from the left: c + 1 joins c's block while the
    // block's zeros stay within an eighth of its positions.
    sym.head.assign(std::size_t(N) + 1, 0);
    sym.last.assign(std::size_t(N) + 1, 0);
    sym.start.assign(std::size_t(N) + 1, 0);
    for (unsigned int j0 = 1; j0 <= N;) {
        unsigned int j1 = j0;
        std::uint64_t held = count[j0];
        while (j1 < N && parent[j1] == j1 + 1) {
            const std::uint64_t ns = j1 - j0 + 2, below = count[j1 + 1];
            const std::uint64_t positions = ns * (ns - 1) / 2 + ns * below;
            const std::uint64_t kept = held + count[j1 + 1];
            if (8 * (positions - kept) > positions) break;
            held = kept;
            ++j1;
        }
        for (unsigned int c = j0; c <= j1; ++c) {
            sym.head[c] = j0;
            sym.last[c] = j1;
            sym.start[c] = sym.start[c - 1] + (j1 - c) + count[j1];
        }
        j0 = j1 + 1;
    }
    sym.slots = sym.start[N];
    // count[j] -> colptr: column j occupies colptr[j - 1] .. colptr[j] - 1.
    std::uint64_t total = 0;
    for (unsigned int j = 1; j <= N; ++j) {
        const std::uint64_t c = count[j];
        count[j] = total + c;
        total += c;
    }
    count[0] = 0;
    sym.entries = total;
    return sym;
}

template <class Rows>
void ldlt_row_patterns(LdltSymbolic& sym, unsigned int N, unsigned int first, Rows rows) {
    sym.rowptr.assign(std::size_t(N) + 1, 0);
    sym.rowpat.assign(sym.entries, 0);
    std::vector<unsigned int> mark(std::size_t(N) + 1, 0);
    const unsigned int* const parent = sym.parent.data();
    std::uint64_t at = 0;
    for (unsigned int i = 1; i <= N; ++i) {
        sym.rowptr[i - 1] = at;
        if (i < first) continue;
        mark[i] = i;
        rows(i, [&](unsigned int c, double) {
            if (c >= i) return;
            if (c == 0) contract_exit();
            for (unsigned int k = c; mark[k] != i; k = parent[k]) {
                mark[k] = i;
                sym.rowpat[at++] = k;
            }
        });
        std::sort(sym.rowpat.begin() + static_cast<std::ptrdiff_t>(sym.rowptr[i - 1]),
                  sym.rowpat.begin() + static_cast<std::ptrdiff_t>(at));
    }
    sym.rowptr[N] = at;
}

struct KeepEveryPivot {
    bool operator()(unsigned int, double) const { return true; }
};

// Spare entries at the end of the numeric step's work arrays: the register
// kernel (block8) reads eight entries where fewer may be left.
constexpr unsigned int kPad = 8;

// The work arrays of the numeric step, made once and reused by every
// factorization of one plan.
//
// Lx is L's column-compressed copy in the supernodes' dense blocks
// (LdltSymbolic::start), Li[start[j1 - 1] ..] the rows R of the block
// ending at j1. A position the row step leaves out (outside the pattern,
// a w(j) of exactly 0, or a pivot D(j) of 0) holds 0 there and is a hole:
// hole[p] is 1, and holed[j1] counts the holes of the block ending at j1.
// A block with no hole is read as it is; see sum_skipping_holes for one
// with holes. below[j1] counts the rows of R factored so far.
struct LdltWork {
    std::vector<double> w, Lx, Dp, Kd, r, rhs, ev;
    std::vector<unsigned int> mark, pattern, Li, holed;
    std::vector<unsigned char> hole;
    std::vector<std::uint64_t> below, off, holes;
    unsigned int used = 0;  // the plan's order of the last factor_planned
    // The pool of the CSparse the last factor_planned returned, whose
    // entries Li and Lx still hold: solve_planned reads them there instead
    // of its lists.
    const Math::element* factor = nullptr;
    void size_for(unsigned int N, std::uint64_t entries) {
        if (w.size() != std::size_t(N) + kPad) {
            w.assign(std::size_t(N) + kPad, 0.0);
            Dp.assign(N, 0.0);
            r.assign(N, 0.0);
            rhs.assign(N, 0.0);
            ev.assign(N, 0.0);
            mark.assign(std::size_t(N) + 1, 0);
            holed.assign(std::size_t(N) + 1, 0);
            pattern.assign(N, 0);
            below.assign(std::size_t(N) + 1, 0);
            off.assign(N, 0);
        }
        if (Lx.size() < entries + kPad) {
            Li.assign(entries + kPad, 0);
            Lx.assign(entries + kPad, 0.0);
            hole.assign(entries + kPad, 0);
        }
    }
    // Forgets the holes of the previous factorization.
    void clear_holes(unsigned int N) {
        for (std::uint64_t p : holes) hole[p] = 0;
        holes.clear();
        std::fill(holed.begin(), holed.begin() + std::ptrdiff_t(N) + 1, 0u);
    }
};

// The register kernel of the supernodes. Column a of a block holds its
// row r at Lx[off[a] + r] inside the block (off[a] = start[c - 1] - c - 1
// for the block's column c, modulo 2^64) and its t-th row below at
// Lx[off[a] + j1 + 1 + t]; so both are "position base + t" with one off.
//
// x[k] -= sum over a < na of ev[a] Lx[off[a] + t + k], k < 8, each x[k]
// getting its terms in increasing a: eight chains kept in registers
// instead of one store and reload per term. A product is rounded before
// it is subtracted (the library is compiled for baseline x86-64, where no
// fused multiply-add exists, and the AVX2 kernels enable AVX2 alone; the
// SSE2 and AVX lanes round as the scalar operations do), so each x[k]
// comes out as the scatter one column at a time makes it, on every path.
#if defined(TESSEL_LDLT_AVX2)
// The same kernel four lanes wide, for a process on the AVX2 path
// (frame/isa.h). Only AVX2 is enabled here, not FMA: each product is
// still rounded before it is subtracted, so every path gives the same bits.
__attribute__((target("avx2"))) inline void block8_avx2(double* x, const double* ev,
                                                        const std::uint64_t* off, unsigned int na,
                                                        const double* Lx, std::uint64_t t) {
    __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4);
    for (unsigned int a = 0; a < na; ++a) {
        const __m256d e = _mm256_set1_pd(ev[a]);
        const double* const p = Lx + (off[a] + t);
        x0 = _mm256_sub_pd(x0, _mm256_mul_pd(e, _mm256_loadu_pd(p)));
        x1 = _mm256_sub_pd(x1, _mm256_mul_pd(e, _mm256_loadu_pd(p + 4)));
    }
    _mm256_storeu_pd(x, x0);
    _mm256_storeu_pd(x + 4, x1);
}

// Sixteen rows at a time: four chains of four lanes in flight.
__attribute__((target("avx2"))) inline void block16_avx2(double* x, const double* ev,
                                                         const std::uint64_t* off, unsigned int na,
                                                         const double* Lx, std::uint64_t t) {
    __m256d x0 = _mm256_loadu_pd(x), x1 = _mm256_loadu_pd(x + 4), x2 = _mm256_loadu_pd(x + 8),
            x3 = _mm256_loadu_pd(x + 12);
    for (unsigned int a = 0; a < na; ++a) {
        const __m256d e = _mm256_set1_pd(ev[a]);
        const double* const p = Lx + (off[a] + t);
        x0 = _mm256_sub_pd(x0, _mm256_mul_pd(e, _mm256_loadu_pd(p)));
        x1 = _mm256_sub_pd(x1, _mm256_mul_pd(e, _mm256_loadu_pd(p + 4)));
        x2 = _mm256_sub_pd(x2, _mm256_mul_pd(e, _mm256_loadu_pd(p + 8)));
        x3 = _mm256_sub_pd(x3, _mm256_mul_pd(e, _mm256_loadu_pd(p + 12)));
    }
    _mm256_storeu_pd(x, x0);
    _mm256_storeu_pd(x + 4, x1);
    _mm256_storeu_pd(x + 8, x2);
    _mm256_storeu_pd(x + 12, x3);
}
#endif

// Whether this process takes the four-lane kernels.
inline bool ldlt_wide() {
#if defined(TESSEL_LDLT_AVX2)
    static const bool wide = static_cast<int>(active_isa()) >= static_cast<int>(Isa::kAvx2);
    return wide;
#else
    return false;
#endif
}

inline void block8(double* x, const double* ev, const std::uint64_t* off, unsigned int na,
                   const double* Lx, std::uint64_t t) {
#if defined(TESSEL_LDLT_AVX2)
    if (ldlt_wide()) {
        block8_avx2(x, ev, off, na, Lx, t);
        return;
    }
#endif
#if defined(__SSE2__)
    __m128d x0 = _mm_loadu_pd(x), x1 = _mm_loadu_pd(x + 2), x2 = _mm_loadu_pd(x + 4),
            x3 = _mm_loadu_pd(x + 6);
    for (unsigned int a = 0; a < na; ++a) {
        const __m128d e = _mm_set1_pd(ev[a]);
        const double* const p = Lx + (off[a] + t);
        x0 = _mm_sub_pd(x0, _mm_mul_pd(e, _mm_loadu_pd(p)));
        x1 = _mm_sub_pd(x1, _mm_mul_pd(e, _mm_loadu_pd(p + 2)));
        x2 = _mm_sub_pd(x2, _mm_mul_pd(e, _mm_loadu_pd(p + 4)));
        x3 = _mm_sub_pd(x3, _mm_mul_pd(e, _mm_loadu_pd(p + 6)));
    }
    _mm_storeu_pd(x, x0);
    _mm_storeu_pd(x + 2, x1);
    _mm_storeu_pd(x + 4, x2);
    _mm_storeu_pd(x + 6, x3);
#else
    for (unsigned int a = 0; a < na; ++a) {
        const double e = ev[a];
        const double* const p = Lx + (off[a] + t);
        for (int k = 0; k < 8; ++k) x[k] -= e * p[k];
    }
#endif
}

// A hole holds 0, so with finite factors its term e * 0 = +-0 leaves x
// alone unless x is itself 0, where only the sign of that 0 can differ;
// zeros stay zeros and every other value is exactly the one without the
// term. So in a supernode with holes, only a result that is 0 or not
// finite (a hole times an infinite factor) is summed again from the same
// start, skipping the holes.
inline double sum_skipping_holes(double x, std::uint64_t t, const double* ev,
                                 const std::uint64_t* off, unsigned int na, const double* Lx,
                                 const unsigned char* hole) {
    for (unsigned int a = 0; a < na; ++a)
        if (hole[off[a] + t] == 0) x -= ev[a] * Lx[off[a] + t];
    return x;
}

inline bool plain_value(double x) { return x != 0.0 && std::isfinite(x); }

// Whether a result must be summed again: when it is not finite, and when
// it is 0 and the sign of that 0 is to be kept. The row step never needs
// the sign: a w(j) of either 0 is passed over alike, and a term of a 0
// product changes no value that is not itself 0, so its L, D and the
// w(j) it reads are the same to the bit whatever the zeros' signs. A
// solve's results are its output, zeros and their signs included.
inline bool sum_again(double x, bool zeros) { return zeros ? !plain_value(x) : !std::isfinite(x); }

// x[k] (k < n <= 8, the supernode's rows t..t+n-1) as block8 makes them,
// holes dealt with as above. A short block runs the full kernel too: the
// lanes past n read the next entries of the copy (which has kPad spare
// entries at its end) and are thrown away.
inline void block_upto8(double* x, unsigned int n, const double* ev, const std::uint64_t* off,
                        unsigned int na, const double* Lx, const unsigned char* hole, bool holed,
                        bool zeros, std::uint64_t t) {
    if (!holed) {
        block8(x, ev, off, na, Lx, t);
        return;
    }
    double x0[8];
    for (unsigned int k = 0; k < 8; ++k) x0[k] = x[k];
    block8(x, ev, off, na, Lx, t);
    for (unsigned int k = 0; k < n; ++k)
        if (sum_again(x[k], zeros)) x[k] = sum_skipping_holes(x0[k], t + k, ev, off, na, Lx, hole);
}

// w(R(t)) -= sum over a of ev[a] L(R(t), column a) for the rows below the
// supernode ending at j1, t < m, R(t) = rows[t]: gathered eight at a time.
inline void supernode_update(double* w, const unsigned int* rows, std::size_t m, const double* ev,
                             const std::uint64_t* off, unsigned int na, const double* Lx,
                             const unsigned char* hole, bool holed, bool zeros, unsigned int j1) {
    const std::uint64_t t0 = std::uint64_t(j1) + 1;
    if (na == 1) {
        const double e = ev[0];
        const double* const col = Lx + (off[0] + t0);
        if (holed) {
            const unsigned char* const gap = hole + (off[0] + t0);
            for (std::size_t t = 0; t < m; ++t)
                if (gap[t] == 0) w[rows[t] - 1] -= e * col[t];
        } else {
            for (std::size_t t = 0; t < m; ++t) w[rows[t] - 1] -= e * col[t];
        }
        return;
    }
    std::size_t t = 0;
#if defined(TESSEL_LDLT_AVX2)
    if (!holed && ldlt_wide())
        for (; t + 16 <= m; t += 16) {
            double x[16];
            for (unsigned int k = 0; k < 16; ++k) x[k] = w[rows[t + k] - 1];
            block16_avx2(x, ev, off, na, Lx, t0 + t);
            for (unsigned int k = 0; k < 16; ++k) w[rows[t + k] - 1] = x[k];
        }
#endif
    for (; t < m; t += 8) {
        const unsigned int n = static_cast<unsigned int>(std::min<std::size_t>(8, m - t));
        double x[8] = {};
        for (unsigned int k = 0; k < n; ++k) x[k] = w[rows[t + k] - 1];
        block_upto8(x, n, ev, off, na, Lx, hole, holed, zeros, t0 + t);
        for (unsigned int k = 0; k < n; ++k) w[rows[t + k] - 1] = x[k];
    }
}

// The row step of row i over the block j0..j1 that it reaches (columns
// j0..je, je = min(j1, i - 1); r is i's place in R when i > j1): the
// register blocks of ldlt_numeric, kept out of its loop so that the plain
// steps there stay small. b is D(i) as far as it is made.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline void
block_row_step(Math::CSparse& L, const double* D, const LdltSymbolic& sym, LdltWork& work,
               unsigned int i, unsigned int j0, unsigned int j1, unsigned int je, std::uint64_t r,
               bool any_hole, double& b) {
    double* const w = work.w.data();
    unsigned int* const Li = work.Li.data();
    double* const Lx = work.Lx.data();
    unsigned char* const hole = work.hole.data();
    unsigned int* const holed = work.holed.data();
    double* const ev = work.ev.data();
    std::uint64_t* const off = work.off.data();
    std::uint64_t* const below = work.below.data();
    const std::uint64_t* const start = sym.start.data();
    unsigned int na = 0;
    // The block's own positions eight at a time: first the terms of
    // the columns left of those eight, then their own.
    for (unsigned int b0 = j0; b0 <= je; b0 += 8) {
        const unsigned int nb = std::min(8u, je - b0 + 1);
        double x[8];
        for (unsigned int q = 0; q < 8; ++q) x[q] = w[b0 + q - 1];
        if (na > 0) block_upto8(x, nb, ev, off, na, Lx, hole, any_hole, false, b0);
        for (unsigned int q = 0; q < nb; ++q) {
            const unsigned int c = b0 + q;
            const std::uint64_t at = start[c - 1] + (i <= j1 ? i - c - 1 : (j1 - c) + r);
            const double e = x[q];
            const double dc = D[c - 1];
            if (e == 0.0 || dc == 0.0) {
                Lx[at] = 0.0;
                hole[at] = 1;
                work.holes.push_back(at);
                ++holed[j1];
                continue;
            }
            // Column c's first entries are rows c+1.. of the block.
            const double* const col = Lx + start[c - 1];
            for (unsigned int q2 = q + 1; q2 < nb; ++q2)
                if (!any_hole || hole[start[c - 1] + (q2 - q - 1)] == 0)
                    x[q2] -= e * col[q2 - q - 1];
            const double l = e / dc;
            L.stash(i, c) = l;
            Lx[at] = l;
            b -= l * e;
            ev[na] = e;
            off[na] = start[c - 1] - (std::uint64_t(c) + 1);
            ++na;
        }
    }
    if (i > j1) {
        // Rows of R above i, then i itself among them.
        if (na > 0)
            supernode_update(w, Li + start[j1 - 1], static_cast<std::size_t>(r), ev, off, na, Lx,
                             hole, any_hole, false, j1);
        Li[start[j1 - 1] + r] = i;
        ++below[j1];
    }
}

// D is 0-based here (D[i - 1] = D(i)).
//
// Row i's reach, sorted, comes as runs: the tail j..je of each block it
// reaches (see LdltSymbolic). The block is taken from its first column
// j0: the columns left of j lie outside row i's pattern, their w is 0, and
// they become holes as any w(j) of 0 does. The block's columns are
// eliminated one by one as the row step says, but their updates to the
// rows R below the block are held back until the multipliers of the whole
// block are known, then applied row by row of R, each w(r) getting the
// block's terms in increasing column as before; nothing else writes w(r)
// in between. A hole's +-0 term can leave a 0 of the other sign in w, also
// at a position outside the reach, which the end of the row does not
// clear; such a 0 is passed over like any other (sum_again).
template <class Rows, class Keep = KeepEveryPivot>
bool ldlt_numeric(Math::CSparse& L, double* D, unsigned int first, const LdltSymbolic& sym,
                  LdltWork& work, Rows rows, Keep keep = Keep()) {
    const unsigned int N = L.M();
    if (first > N) return true;
    work.size_for(N, sym.slots);
    work.clear_holes(N);
    double* const w = work.w.data();
    unsigned int* const mark = work.mark.data();
    unsigned int* const pattern = work.pattern.data();
    unsigned int* const Li = work.Li.data();
    double* const Lx = work.Lx.data();
    unsigned char* const hole = work.hole.data();
    unsigned int* const holed = work.holed.data();
    std::uint64_t* const below = work.below.data();
    const unsigned int* const parent = sym.parent.data();
    const unsigned int* const head = sym.head.data();
    const unsigned int* const last = sym.last.data();
    const std::uint64_t* const start = sym.start.data();
    for (unsigned int j = 0; j <= N; ++j) below[j] = 0;
    for (unsigned int k = 0; k <= N; ++k) mark[k] = 0;
    const bool patterns = !sym.rowptr.empty();

    for (unsigned int i = first; i <= N; ++i) {
        double b = D[i - 1];
        unsigned int len = 0;
        const unsigned int* row = pattern;
        if (patterns) {
            rows(i, [&](unsigned int c, double v) {
                if (c >= i) return;
                if (c == 0) contract_exit();
                w[c - 1] = v;
            });
            row = sym.rowpat.data() + sym.rowptr[i - 1];
            len = static_cast<unsigned int>(sym.rowptr[i] - sym.rowptr[i - 1]);
        } else {
            mark[i] = i;
            rows(i, [&](unsigned int c, double v) {
                if (c >= i) return;
                if (c == 0) contract_exit();
                w[c - 1] = v;
                for (unsigned int k = c; mark[k] != i; k = parent[k]) {
                    mark[k] = i;
                    pattern[len++] = k;
                }
            });
            std::sort(pattern, pattern + len);
        }
        for (unsigned int t = 0; t < len;) {
            // Row i reaches the block's columns j..je; those left of j lie
            // outside its pattern, and their w is 0: they are taken in
            // turn as the holes they are.
            const unsigned int j = row[t];
            const unsigned int j0 = head[j], j1 = last[j];
            if (j0 == j1) {
                // A block of one column: the row step as it reads, with no
                // block around it.
                ++t;
                const std::uint64_t first = start[j - 1], r = below[j];
                const double e = w[j - 1];
                const double dj = D[j - 1];
                if (e == 0.0 || dj == 0.0) {
                    Lx[first + r] = 0.0;
                    hole[first + r] = 1;
                    work.holes.push_back(first + r);
                    ++holed[j];
                } else {
                    const unsigned int* const rows_j = Li + first;
                    const double* const col = Lx + first;
                    if (holed[j] != 0) {
                        for (std::uint64_t p = 0; p < r; ++p)
                            if (hole[first + p] == 0) w[rows_j[p] - 1] -= e * col[p];
                    } else {
                        for (std::uint64_t p = 0; p < r; ++p) w[rows_j[p] - 1] -= e * col[p];
                    }
                    const double l = e / dj;
                    L.stash(i, j) = l;
                    Lx[first + r] = l;
                    b -= l * e;
                }
                Li[first + r] = i;
                ++below[j];
                continue;
            }
            const unsigned int je = std::min(j1, i - 1);
            t += je - j + 1;
            const bool any_hole = holed[j1] != 0;
            const std::uint64_t r = below[j1];  // row i's place in R when i > j1
            if (j1 - j0 < 8 && (i <= j1 || r < 16)) {
                // A small block with few rows above i: the row step column
                // by column, each column's rows c+1..je and then those of R.
                const unsigned int* const R = Li + start[j1 - 1];
                const std::uint64_t rows_below = i > j1 ? r : 0;
                for (unsigned int c = j0; c <= je; ++c) {
                    const std::uint64_t first = start[c - 1];
                    const std::uint64_t at = first + (i > j1 ? (j1 - c) + r : i - c - 1);
                    const double e = w[c - 1];
                    const double dc = D[c - 1];
                    if (e == 0.0 || dc == 0.0) {
                        Lx[at] = 0.0;
                        hole[at] = 1;
                        work.holes.push_back(at);
                        ++holed[j1];
                        continue;
                    }
                    const double* const col = Lx + first;
                    const unsigned int inside = je - c, skip = j1 - c;
                    for (unsigned int k = 0; k < inside; ++k)
                        if (!any_hole || hole[first + k] == 0) w[c + k] -= e * col[k];
                    for (std::uint64_t q = 0; q < rows_below; ++q)
                        if (!any_hole || hole[first + skip + q] == 0)
                            w[R[q] - 1] -= e * col[skip + q];
                    const double l = e / dc;
                    L.stash(i, c) = l;
                    Lx[at] = l;
                    b -= l * e;
                }
                if (i > j1) {
                    Li[start[j1 - 1] + r] = i;
                    ++below[j1];
                }
                continue;
            }
            block_row_step(L, D, sym, work, i, j0, j1, je, r, any_hole, b);
        }
        // A position left by a zero pivot is never read again; cleared with
        // the rest so that the next row starts from zeros.
        for (unsigned int t = 0; t < len; ++t) w[row[t] - 1] = 0.0;
        D[i - 1] = b;
        if (!keep(i, b)) return false;
    }
    return true;
}

// The quasi-definite systems have two diagonal blocks, nodes 1..lead and
// lead+1..N, with entries only between them. Any order factors such a
// matrix in exact arithmetic, but not every order is stable in floating
// point: the floored diagonals reach 1e-14 and 1e14 near the end of an
// interior-point run, and an order that mixes the blocks pivots on entries
// that are still small next to what the other block feeds into them (afiro
// then ends at the step cap instead of converging in 28 steps). So one
// block is eliminated whole first, as in K's own order; its nodes are not
// adjacent, so their order among themselves changes nothing, and what is
// left is the Schur complement of a definite block, definite again. Both
// choices of the first block are tried, the second block ordered by
// minimum degree of that complement's pattern, and the one with the
// fewest entries goes first, K's own order on a tie or when lead is 0 or N
// (a single block: K's own order is the only one there is).
//
// The complement is definite, but its rounding is not always kind: with
// the trailing block first, rows of A that depend on each other (an
// equality split into two rows, as every LP with equalities has) make the
// leading block's complement singular up to the floored diagonal, and its
// pivots cancel to 0 (lotfi, 8 steps in). Such a factor is known by its
// inertia (see factor_planned), and K's own order is kept in reserve for
// it. (Keeping the other block order in reserve before K's own saves a
// little time on a few problems but changes the step counts of four more
// netlib runs than it saves.)
template <class Neighbors>
FactorPlan plan_factor(unsigned int N, unsigned int lead, Neighbors neighbors,
                       bool keep_reaches = true) {
    FactorPlan plan;
    plan.N = N;
    FactorOrder natural;
    natural.symbolic = ldlt_symbolic(N, 1, neighbors);
    if (N < 3 || lead == 0 || lead >= N) {
        if (keep_reaches) ldlt_row_patterns(natural.symbolic, N, 1, neighbors);
        plan.orders.push_back(std::move(natural));
        return plan;
    }
    std::vector<std::vector<unsigned int>> adj(N);
    for (unsigned int o = 1; o <= N; ++o)
        neighbors(o, [&](unsigned int v, double) { adj[o - 1].push_back(v); });
    FactorOrder block_first[2];  // [0]: leading block first, [1]: trailing block first
    for (int b = 0; b < 2; ++b) {
        std::vector<unsigned char> stage(N);
        for (unsigned int o = 0; o < N; ++o) stage[o] = (o < lead) == (b == 0) ? 0 : 1;
        FactorOrder& order = block_first[b];
        order.perm = amd_order(adj, stage);
        order.inv.assign(std::size_t(N) + 1, 0);
        for (unsigned int k = 1; k <= N; ++k) order.inv[order.perm[k - 1]] = k;
        order.symbolic = ldlt_symbolic(N, 1, [&](unsigned int i, auto visit) {
            neighbors(order.perm[i - 1], [&](unsigned int v, double x) { visit(order.inv[v], x); });
        });
    }
    const std::uint64_t own = natural.symbolic.entries;
    const std::uint64_t leading = block_first[0].symbolic.entries;
    const std::uint64_t trailing = block_first[1].symbolic.entries;
    if (trailing < leading && trailing < own)
        plan.orders.push_back(std::move(block_first[1]));
    else if (leading < own)
        plan.orders.push_back(std::move(block_first[0]));
    plan.orders.push_back(std::move(natural));
    if (!keep_reaches) return plan;
    for (FactorOrder& order : plan.orders) {
        if (order.natural()) {
            ldlt_row_patterns(order.symbolic, N, 1, neighbors);
            continue;
        }
        ldlt_row_patterns(order.symbolic, N, 1, [&](unsigned int i, auto visit) {
            neighbors(order.perm[i - 1], [&](unsigned int v, double x) { visit(order.inv[v], x); });
        });
    }
    return plan;
}

// s <- (P K P^T)^{-1} s through the factor: s into P's order, Lsolve,
// Dsolve, TLsolve, back into K's order (scratch: N doubles).
void permuted_solve(const FactorOrder& order, Math::CSparse& L, Math::CVec& D, double* s,
                    double* scratch);

// Lsolve, Dsolve and TLsolve of s (0-based, N) with the factor's
// column-compressed copy in work (see LdltWork), a supernode at a time.
// Each element of s gets its updates in the same order with the same
// products as through the lists, holes skipped as the lists never held
// them: Lsolve by increasing column (a supernode's terms to a row below it
// gathered in a register, as in the factorization); TLsolve along each
// column from its last row, as the newest-first lists run, the rows below
// the supernode first (several columns' sums at once), then its own rows
// from the bottom. So the result is the same to the bit.
inline void compressed_solve(const LdltSymbolic& sym, LdltWork& work, const double* D,
                             unsigned int N, double* s) {
    const std::uint64_t* const start = sym.start.data();
    const unsigned int* const head = sym.head.data();
    const unsigned int* const last = sym.last.data();
    const unsigned int* const Li = work.Li.data();
    const double* const Lx = work.Lx.data();
    const unsigned char* const hole = work.hole.data();
    const unsigned int* const holed = work.holed.data();
    double* const ev = work.ev.data();
    std::uint64_t* const off = work.off.data();
    for (unsigned int j = 1; j <= N;) {
        const unsigned int j1 = last[j];
        const bool any_hole = holed[j1] != 0;
        if (j1 == j) {
            const double v = s[j - 1];
            const std::uint64_t first = start[j - 1], m = start[j] - first;
            if (v != 0.0) {
                const unsigned int* const rows = Li + first;
                const double* const col = Lx + first;
                if (any_hole) {
                    for (std::uint64_t p = 0; p < m; ++p)
                        if (hole[first + p] == 0) s[rows[p] - 1] -= col[p] * v;
                } else {
                    for (std::uint64_t p = 0; p < m; ++p) s[rows[p] - 1] -= col[p] * v;
                }
            }
            ++j;
            continue;
        }
        if (j1 - j < 8 && start[j1] - start[j1 - 1] < 16) {
            // A small block with few rows below: column by column.
            const unsigned int* const R = Li + start[j1 - 1];
            const std::uint64_t m = start[j1] - start[j1 - 1];
            for (unsigned int c = j; c <= j1; ++c) {
                const double v = s[c - 1];
                if (v == 0.0) continue;
                const std::uint64_t first = start[c - 1];
                const double* const col = Lx + first;
                const unsigned int inside = j1 - c;
                for (unsigned int k = 0; k < inside; ++k)
                    if (!any_hole || hole[first + k] == 0) s[c + k] -= col[k] * v;
                for (std::uint64_t q = 0; q < m; ++q)
                    if (!any_hole || hole[first + inside + q] == 0)
                        s[R[q] - 1] -= col[inside + q] * v;
            }
            j = j1 + 1;
            continue;
        }
        unsigned int na = 0;
        for (unsigned int b0 = j; b0 <= j1; b0 += 8) {
            const unsigned int nb = std::min(8u, j1 - b0 + 1);
            double* const x = s + (b0 - 1);
            if (na > 0) {
                double y[8] = {};
                for (unsigned int q = 0; q < nb; ++q) y[q] = x[q];
                block_upto8(y, nb, ev, off, na, Lx, hole, any_hole, true, b0);
                for (unsigned int q = 0; q < nb; ++q) x[q] = y[q];
            }
            for (unsigned int q = 0; q < nb; ++q) {
                const double v = x[q];
                if (v == 0.0) continue;
                const unsigned int c = b0 + q;
                const double* const col = Lx + start[c - 1];
                for (unsigned int q2 = q + 1; q2 < nb; ++q2)
                    if (!any_hole || hole[start[c - 1] + (q2 - q - 1)] == 0)
                        x[q2] -= col[q2 - q - 1] * v;
                ev[na] = v;
                off[na] = start[c - 1] - (std::uint64_t(c) + 1);
                ++na;
            }
        }
        const std::uint64_t below = start[j1 - 1];
        if (na > 0)
            supernode_update(s, Li + below, static_cast<std::size_t>(start[j1] - below), ev, off,
                             na, Lx, hole, any_hole, true, j1);
        j = j1 + 1;
    }
    for (unsigned int i = 0; i < N; ++i) s[i] = D[i] != 0.0 ? s[i] / D[i] : 0.0;
    for (unsigned int j1 = N; j1 >= 1;) {
        const unsigned int j = head[j1];
        const bool any_hole = holed[j1] != 0;
        const std::uint64_t below = start[j1 - 1];
        const std::size_t m = static_cast<std::size_t>(start[j1] - below);
        const unsigned int* const rows = Li + below;
        if (j == j1) {
            double x = s[j1 - 1];
            const double* const col = Lx + below;
            if (any_hole) {
                for (std::size_t t = m; t > 0; --t)
                    if (hole[below + t - 1] == 0) x -= col[t - 1] * s[rows[t - 1] - 1];
            } else {
                for (std::size_t t = m; t > 0; --t) x -= col[t - 1] * s[rows[t - 1] - 1];
            }
            s[j1 - 1] = x;
            j1 = j - 1;
            continue;
        }
        // The rows below: columns c..c+3 at once, each its own sum.
        // (A hole's term is the +-0 of supernode_update, and is dealt with
        // as there.)
        auto exact = [&](unsigned int col) {
            double x = s[col - 1];
            const std::uint64_t at = start[col - 1] + (j1 - col);
            for (std::size_t t = m; t > 0; --t)
                if (hole[at + t - 1] == 0) x -= Lx[at + t - 1] * s[rows[t - 1] - 1];
            return x;
        };
        unsigned int c = j;
        for (; c + 4 <= j1 + 1; c += 4) {
            double x[4];
            const double* col[4];
            for (int k = 0; k < 4; ++k) {
                x[k] = s[c + k - 1];
                col[k] = Lx + start[c + k - 1] + (j1 - c - k);
            }
            for (std::size_t t = m; t > 0; --t) {
                const double v = s[rows[t - 1] - 1];
                for (int k = 0; k < 4; ++k) x[k] -= col[k][t - 1] * v;
            }
            if (any_hole)
                for (int k = 0; k < 4; ++k)
                    if (!plain_value(x[k])) x[k] = exact(c + k);
            for (int k = 0; k < 4; ++k) ev[c + k - j] = x[k];
        }
        for (; c <= j1; ++c) {
            double x = s[c - 1];
            const double* const col = Lx + start[c - 1] + (j1 - c);
            for (std::size_t t = m; t > 0; --t) x -= col[t - 1] * s[rows[t - 1] - 1];
            if (any_hole && !plain_value(x)) x = exact(c);
            ev[c - j] = x;
        }
        // Then the supernode's own rows, bottom up.
        for (c = j1; c >= j; --c) {
            double x = ev[c - j];
            const std::uint64_t first = start[c - 1];
            for (unsigned int k = j1 - c; k > 0; --k)
                if (!any_hole || hole[first + k - 1] == 0) x -= Lx[first + k - 1] * s[c + k - 1];
            s[c - 1] = x;
        }
        j1 = j - 1;
    }
}

// s <- K^{-1} s with the factor of factor_planned. In K's own order: Lsolve,
// Dsolve, TLsolve, exactly as the L D L^T forms' callers solve. In another
// order the rounding of the factor is that order's, and near the end of an
// interior-point run (diagonals from 1e-14 to 1e14) it can cost the step
// digits K's own order kept (boeing2, 50 steps in: a residual 50 times
// K's own order's, the step 2e-2 away from it). Iterative refinement, with
// the residual r - K s formed from K itself (its diagonal as factored,
// saved in work.Kd, and neighbors), wins them back (Golub and Van Loan,
// 3.5.3): corrections while each at least halves the residual, at most
// kRefinementSteps.
constexpr int kRefinementSteps = 3;
template <class Neighbors>
void solve_planned(const FactorPlan& plan, Math::CSparse& L, Math::CVec& D, Math::CVec& s,
                   LdltWork& work, Neighbors neighbors) {
    const FactorOrder& order = plan.orders[work.used];
    const unsigned int N = plan.N;
    const bool copy = work.factor != nullptr && work.factor == L.elements && L.M() == N &&
                      s.N() == N && D.N() == N;
    if (order.natural()) {
        if (copy) {
            compressed_solve(order.symbolic, work, D.data, N, s.data);
            return;
        }
        s.Lsolve(L);
        s.Dsolve(D);
        s.TLsolve(L);
        return;
    }
    if (s.N() != N || work.Kd.size() != N) contract_exit();
    double* const rhs = work.rhs.data();
    double* const r = work.r.data();
    double* const scratch = work.Dp.data();
    for (unsigned int k = 0; k < N; ++k) rhs[k] = s[k];
    // s <- (P K P^T)^{-1} s, through the copy when it holds L.
    auto solve = [&](double* v) {
        if (!copy) {
            permuted_solve(order, L, D, v, scratch);
            return;
        }
        for (unsigned int k = 0; k < N; ++k) scratch[k] = v[order.perm[k] - 1];
        compressed_solve(order.symbolic, work, D.data, N, scratch);
        for (unsigned int k = 0; k < N; ++k) v[order.perm[k] - 1] = scratch[k];
    };
    solve(s.data);
    // r <- rhs - K s; returns ||r||^2.
    auto residual = [&]() {
        double norm = 0.0;
        for (unsigned int o = 1; o <= N; ++o) {
            double Ks = work.Kd[o - 1] * s[o - 1];
            neighbors(o, [&](unsigned int v, double x) { Ks += x * s[v - 1]; });
            r[o - 1] = rhs[o - 1] - Ks;
            norm += r[o - 1] * r[o - 1];
        }
        return norm;
    };
    double norm = residual();
    for (int step = 0; step < kRefinementSteps && norm > 0.0; ++step) {
        solve(r);
        for (unsigned int k = 0; k < N; ++k) s[k] += r[k];
        const double before = norm;
        norm = residual();
        // A correction that does not halve the residual squared is the last.
        if (!(norm < 0.25 * before)) break;
    }
}

// The pool of a factor with the given count, beside its N head records;
// the contract exit when the two do not fit one CSparse.
inline unsigned int factor_pool(std::uint64_t entries, unsigned int N) {
    if (entries + N > 0xFFFFFFFFull) contract_exit();
    return static_cast<unsigned int>(entries);
}

template <class Neighbors>
Math::CSparse factor_planned(Math::CVec& D, const FactorPlan& plan, LdltWork& work,
                             Neighbors neighbors) {
    const unsigned int N = plan.N;
    if (D.N() != N) contract_exit();
    std::uint64_t most = 0;
    for (const FactorOrder& order : plan.orders) most = std::max(most, order.symbolic.slots);
    work.size_for(N, most);
    work.factor = nullptr;
    work.Kd.assign(D.data, D.data + N);
    double* const Dp = work.Dp.data();
    // Every step tries the first order again: a step that lost K's inertia
    // says little about the next (an order kept out for the rest of the run
    // after its first loss changes the step counts of two more netlib runs
    // and saves a tenth of the time at most).
    for (std::size_t t = 0; t < plan.orders.size(); ++t) {
        const FactorOrder& order = plan.orders[t];
        work.used = static_cast<unsigned int>(t);
        Math::CSparse L(N, N, factor_pool(order.symbolic.entries, N));
        if (order.natural()) {
            for (unsigned int k = 0; k < N; ++k) D[k] = work.Kd[k];
            ldlt_numeric(L, D.data, 1, order.symbolic, work, neighbors);
            work.factor = L.elements;
            return L;
        }
        const unsigned int* const perm = order.perm.data();
        const unsigned int* const inv = order.inv.data();
        for (unsigned int k = 0; k < N; ++k) Dp[k] = work.Kd[perm[k] - 1];
        // A quasi-definite K keeps the sign of each diagonal entry in its
        // pivot, in any order; a pivot of the other sign, or 0, means the
        // order's rounding has broken down. The first such pivot ends the
        // attempt: what follows it is not used.
        const bool last = t + 1 == plan.orders.size();
        const bool inertia_kept = ldlt_numeric(
            L, Dp, 1, order.symbolic, work,
            [&](unsigned int i, auto visit) {
                neighbors(perm[i - 1], [&](unsigned int v, double x) { visit(inv[v], x); });
            },
            [&](unsigned int i, double p) {
                if (last) return true;
                const double d = work.Kd[perm[i - 1] - 1];
                return d > 0.0 ? p > 0.0 : (d < 0.0 && p < 0.0);
            });
        if (inertia_kept || last) {
            for (unsigned int k = 0; k < N; ++k) D[k] = Dp[k];
            work.factor = L.elements;
            return L;
        }
    }
    contract_exit();  // orders is never empty and ends with K's own order
}

// ---- K's rows, from A ------------------------------------------------------------------
//
// neighbors(o, visit) for the quasi-definite and symmetric systems, in
// their own node numbering: every off-diagonal entry of K's row o. A sparse
// A is read through both of its list families, a dense A by its nonzero
// elements. An index that lies outside A (a detached entry's label 0) takes
// the contract exit.

inline void require_index(unsigned int v, unsigned int limit) {
    if (v == 0 || v > limit) contract_exit();
}

// K = [[diag, A], [A^T, diag]], nodes 1..p for A's rows, p + c for column c.
inline auto qd_neighbors(Math::CSparse& A) {
    return [&A](unsigned int o, auto visit) {
        const unsigned int p = A.M();
        if (o <= p) {
            for (unsigned int s = A.rowhead[o - 1]->rownext; s != 0; s = A.elements[s].rownext) {
                require_index(A.elements[s].col, A.N());
                visit(p + A.elements[s].col, A.elements[s].val);
            }
        } else {
            for (unsigned int s = A.colhead[o - p - 1]->colnext; s != 0;
                 s = A.elements[s].colnext) {
                require_index(A.elements[s].row, p);
                visit(A.elements[s].row, A.elements[s].val);
            }
        }
    };
}
inline auto qd_neighbors(Math::CMatrix& A) {
    return [&A](unsigned int o, auto visit) {
        const unsigned int p = A.M(), q = A.N();
        if (o <= p) {
            for (unsigned int c = 1; c <= q; ++c)
                if (A(o, c) != 0.0) visit(p + c, A(o, c));
        } else {
            for (unsigned int r = 1; r <= p; ++r)
                if (A(r, o - p) != 0.0) visit(r, A(r, o - p));
        }
    };
}

// K = [[diag, A^T], [A, diag]], nodes 1..q for A's columns, q + r for row r.
inline auto qdt_neighbors(Math::CMatrix& A) {
    return [&A](unsigned int o, auto visit) {
        const unsigned int p = A.M(), q = A.N();
        if (o <= q) {
            for (unsigned int r = 1; r <= p; ++r)
                if (A(r, o) != 0.0) visit(q + r, A(r, o));
        } else {
            for (unsigned int c = 1; c <= q; ++c)
                if (A(o - q, c) != 0.0) visit(c, A(o - q, c));
        }
    };
}

// K symmetric with its lower triangle in S (LDLt's reading): the entries
// left of the diagonal in row o's list and those below it in column o's.
inline auto lower_neighbors(Math::CSparse& S) {
    return [&S](unsigned int o, auto visit) {
        for (unsigned int s = S.rowhead[o - 1]->rownext; s != 0; s = S.elements[s].rownext)
            if (S.elements[s].col < o) visit(S.elements[s].col, S.elements[s].val);
        for (unsigned int s = S.colhead[o - 1]->colnext; s != 0; s = S.elements[s].colnext)
            if (S.elements[s].row > o) visit(S.elements[s].row, S.elements[s].val);
    };
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_SPARSE_ORDERING_H
