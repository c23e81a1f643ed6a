// Krylov and gradient solvers on a square CSparse, and the Lanczos
// reduction. Each is the textbook recurrence (Golub & Van Loan, ch. 10 and
// 9; Saad, "Iterative Methods for Sparse Linear Systems", for conjugate
// residuals), every element seeing the same operations in the same order
// as the formulas in solvers.h.
//
// steepest_descent and CG_Version_One keep separate working vectors and
// use the vector operators and the list-walking products.
// Pos_Def_Con_Grad, Sym_Indef_Bicon_Grad and LanczosTridiag carve theirs
// out of one zero-filled block per call and copy A's row lists (and, for
// the transposed product, its column lists unless they repeat the rows)
// into contiguous arrays once per call. An iteration then walks those
// arrays, fuses each dot product into the pass that produces its operand,
// and allocates nothing. Every sum keeps its order, so the solutions and
// the printed numbers are the bits the list walks and vector operators
// give.
#include "tessel/solvers.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "dense/owned.h"
#include "frame/contract.h"
#include "frame/iteration_lines.h"
#include "sparse/products.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

using detail::OwnedVec;

// (1e-10)^2: the solvers stop once ||r|| < 1e-10 ||b||, compared squared.
constexpr double kRelativeResidual2 = 1e-10 * 1e-10;

// Below this the Lanczos vector r has collapsed: the Krylov space is
// invariant and T is complete at the order reached.
constexpr double kLanczosBreakdown = 1e-12;

// A square A of the order of b, checked before anything is touched.
void require_system(const CSparse& A, const CVec& b) {
    if (A.M() != A.N() || b.N() != A.N()) detail::contract_exit();
}

// n zeros; storage that cannot be had is a contract exit.
void require_storage(const CVec& v) {
    if (v.GetErrorCode() != 0) detail::contract_exit();
}

// One zero-filled block of k vectors of length n, released on every return.
class WorkBlock {
public:
    WorkBlock(std::size_t k, unsigned int n)
        : n_(n), data_(detail::must_new_array<double>(k * n + 1)) {
        for (std::size_t i = 0; i < k * n + 1; ++i) data_[i] = 0.0;
    }
    // Vector j of the block.
    double* data(std::size_t j) { return data_.get() + j * n_; }

private:
    unsigned int n_;
    std::unique_ptr<double[]> data_;
};

// The kernels below are the vector operators' loops fused: each element
// gets the same operations in the same order as through the operators
// (a product is rounded before it is added; a dot product is summed from
// index 0 up), so the results have the operators' bits, in fewer passes
// and with no temporaries. The updates round each scaled element in a
// statement of its own, as the operators' temporaries do, so no compiler
// can contract it with the sum that follows; the dot products are written
// as the vector dot product is.

// The update passes stay functions of their own: inlined into a loop that
// prints, their running sum shares a stack slot with a value kept across
// the print call, and every element then waits on a store and a reload.
#if defined(__GNUC__)
#define TESSEL_SOLVER_KERNEL __attribute__((noinline))
#elif defined(_MSC_VER)
#define TESSEL_SOLVER_KERNEL __declspec(noinline)
#else
#define TESSEL_SOLVER_KERNEL
#endif

// a.b, summed as the vector dot product sums it.
double dot(const double* a, const double* b, unsigned int n) {
    double s = 0.0;
    for (unsigned int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// w = A p; returns p.w.
double product_dot(const detail::LineCopy& rows, const double* p, double* w) {
    double pw = 0.0;
    detail::for_each_line(rows, p, [&](unsigned int k, double Ap) {
        w[k] = Ap;
        pw += p[k] * Ap;
    });
    return pw;
}

// w = A p and t = u^T A (through cols, which may be rows itself); returns
// u.w.
double product_pair_dot(const detail::LineCopy& rows, const double* p, double* w,
                        const detail::LineCopy& cols, const double* u, double* t) {
    double uw = 0.0;
    detail::for_each_line_pair(rows, p, cols, u, [&](unsigned int k, double Ap, double uA) {
        w[k] = Ap;
        t[k] = uA;
        uw += u[k] * Ap;
    });
    return uw;
}

// x += alpha p, r -= alpha w; returns r.r.
TESSEL_SOLVER_KERNEL double step(double* x, const double* p, double* r, const double* w,
                                 double alpha, unsigned int n) {
    double rr = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
        const double ap = p[i] * alpha;
        x[i] = x[i] + ap;
        const double aw = w[i] * alpha;
        r[i] = r[i] - aw;
        rr += r[i] * r[i];
    }
    return rr;
}

// As step, and s -= alpha t; sr = s.r and rr = r.r.
TESSEL_SOLVER_KERNEL void update(double* x, const double* p, double* r, const double* w, double* s,
                                 const double* t, double alpha, unsigned int n, double& sr,
                                 double& rr) {
    // Locals, not sr and rr: those could alias the vectors, and each store
    // through them would wait on the last.
    double srs = 0.0, rrs = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
        const double ap = p[i] * alpha;
        x[i] = x[i] + ap;
        const double aw = w[i] * alpha;
        r[i] = r[i] - aw;
        const double at = t[i] * alpha;
        s[i] = s[i] - at;
        srs += s[i] * r[i];
        rrs += r[i] * r[i];
    }
    sr = srs;
    rr = rrs;
}

// dst = src element by element (the holders hide CVec's assignment).
void copy(CVec& dst, const CVec& src) { dst = src; }

void set_nan(CVec& v) {
    for (unsigned int i = 0; i < v.N(); ++i) v[i] = NAN;
}

// steepest_descent's cap: see solvers.h for why it is this generous.
unsigned int steepest_descent_cap(unsigned int n) {
    const unsigned long long cap = 100ull * n + 100ull;
    return cap > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(cap);
}

}  // namespace

unsigned int steepest_descent(CSparse& A, CVec& b, double tol) {
    require_system(A, b);
    const unsigned int n = b.N();
    OwnedVec x(n), r(n);
    require_storage(x);
    require_storage(r);
    copy(r, b);
    const unsigned int cap = steepest_descent_cap(n);
    unsigned int count = 0;
    double rr = r * r;
    while (rr > tol) {
        if (count == cap) break;
        ++count;
        CTempVec q = A * r;
        const double alpha = rr / (r * q);
        x += r * alpha;
        CTempVec Ax = A * x;
        r.dif(b, Ax);
        rr = r * r;
    }
    // A NaN residual or an unfinished descent has no solution to offer.
    if (std::isnan(rr) || rr > tol) {
        set_nan(b);
    } else {
        copy(b, x);
    }
    return count;
}

double CG_Version_One(CSparse& A, CVec& b) {
    require_system(A, b);
    const unsigned int n = b.N();
    OwnedVec x(n), r(n), p(n);
    require_storage(x);
    require_storage(r);
    require_storage(p);
    copy(r, b);
    copy(p, b);
    for (unsigned int pass = 0; pass < n; ++pass) {
        // An exactly zero residual means x is exact; the next pass would
        // form 0 / 0.
        if (r * r == 0.0) break;
        CTempVec w = A * p;
        const double pi = p * w;
        const double alpha = (r * p) / pi;
        x += p * alpha;
        r -= w * alpha;
        const double beta = -(r * w) / pi;
        p *= beta;
        p += r;
    }
    copy(b, x);
    return r * r;
}

void Pos_Def_Con_Grad(CSparse& A, CVec& b) {
    require_system(A, b);
    const unsigned int n = b.N();
    WorkBlock block(3, n);
    double* r = block.data(0);
    double* p = block.data(1);
    double* w = block.data(2);
    double* x = b.data;

    for (unsigned int i = 0; i < n; ++i) {
        r[i] = x[i];
        x[i] = 0.0;
    }
    double rho0 = dot(r, r, n);
    // b = 0: x = 0 is the solution; the first step would divide 0 by 0.
    if (rho0 == 0.0) return;
    const double eps = kRelativeResidual2 * rho0;
    const detail::LineCopy rows = detail::copy_rows(A);

    for (unsigned int i = 0; i < n; ++i) p[i] = r[i];
    double alpha = rho0 / product_dot(rows, p, w);
    double rho1 = step(x, p, r, w, alpha, n);

    char text[detail::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3 && rho1 >= eps; ++k) {
        const double beta = rho1 / rho0;
        for (unsigned int i = 0; i < n; ++i) {
            const double t = p[i] * beta;
            p[i] = t + r[i];
        }
        alpha = rho1 / product_dot(rows, p, w);
        rho0 = rho1;
        rho1 = step(x, p, r, w, alpha, n);
        detail::print_iteration_text(text, detail::format_bet_alf_fragment(text, beta, alpha));
    }
}

void Sym_Indef_Bicon_Grad(CSparse& A, CVec& b) {
    require_system(A, b);
    const unsigned int n = b.N();
    const double bb = b * b;
    WorkBlock block(6, n);
    double* r = block.data(0);
    double* s = block.data(1);
    double* p = block.data(2);
    double* u = block.data(3);
    double* w = block.data(4);
    double* t = block.data(5);  // u^T A
    double* x = b.data;

    for (unsigned int i = 0; i < n; ++i) {
        r[i] = x[i];
        x[i] = 0.0;
    }
    // b = 0: x = 0 is the solution; the first step would divide 0 by 0.
    if (bb == 0.0) return;
    const double eps = kRelativeResidual2 * bb;
    // s and the u^T A updates read the column lists. When they repeat the
    // row lists (a symmetric A entered once per position), one copy serves
    // both products and each line is read once for the two.
    const detail::LineCopy rows = detail::copy_rows(A);
    const bool one_copy = detail::cols_repeat_rows(A, rows);
    const detail::LineCopy cols_own = one_copy ? detail::LineCopy() : detail::copy_cols(A);
    const detail::LineCopy& cols = one_copy ? rows : cols_own;

    // s = r^T A and u = A p with p = r, in one pass; then rho_0 = s.r.
    for (unsigned int i = 0; i < n; ++i) p[i] = r[i];
    detail::for_each_line_pair(rows, p, cols, r, [&](unsigned int k, double Ap, double rA) {
        u[k] = Ap;
        s[k] = rA;
    });
    double rho0 = dot(s, r, n);
    double alpha = rho0 / dot(u, u, n);
    detail::for_each_line(cols, u, [&](unsigned int k, double uA) { t[k] = uA; });
    double rr = 0.0, rho1 = 0.0;
    update(x, p, r, u, s, t, alpha, n, rho1, rr);

    char text[detail::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3; ++k) {
        if (rr < eps) break;
        const double beta = rho1 / rho0;
        for (unsigned int i = 0; i < n; ++i) {
            const double bp = p[i] * beta;
            p[i] = bp + r[i];
            const double bu = u[i] * beta;
            u[i] = bu + s[i];
        }
        alpha = rho1 / product_pair_dot(rows, p, w, cols, u, t);
        rho0 = rho1;
        update(x, p, r, w, s, t, alpha, n, rho1, rr);
        detail::print_iteration_text(text, detail::format_bet_alf_line(text, beta, alpha));
    }
}

unsigned int LanczosTridiag(CSparse& A, CVec& alpha, CVec& beta) {
    if (A.M() != A.N()) detail::contract_exit();
    const unsigned int n = A.N();
    if (alpha.N() < n || beta.N() < n) detail::contract_exit();
    for (unsigned int i = 0; i < alpha.N(); ++i) alpha[i] = 0.0;
    for (unsigned int i = 0; i < beta.N(); ++i) beta[i] = 0.0;
    if (n == 0) return 0;

    WorkBlock block(3, n);
    double* r = block.data(0);
    double* q = block.data(1);
    // The next q is made here, then the two change places.
    double* w = block.data(2);
    // e_2 as the start vector; a matrix of order 1 has only e_1.
    q[n >= 2 ? 1 : 0] = 1.0;
    const detail::LineCopy rows = detail::copy_rows(A);

    // r = r + A q, then a = q.r, in one pass (r starts at zero).
    auto add_product = [&](const double* v) {
        double a = 0.0;
        detail::for_each_line(rows, v, [&](unsigned int k, double Av) {
            r[k] = r[k] + Av;
            a += v[k] * r[k];
        });
        return a;
    };
    double a = add_product(q);
    alpha(1) = a;
    unsigned int i = 2;
    for (; i <= n; ++i) {
        double rr = 0.0;
        for (unsigned int k = 0; k < n; ++k) {
            const double aq = q[k] * a;
            r[k] = r[k] - aq;
            rr += r[k] * r[k];
        }
        const double bi = std::sqrt(rr);
        beta(i) = bi;
        if (bi < kLanczosBreakdown) break;
        const double inv = 1.0 / bi, minus = -bi;
        for (unsigned int k = 0; k < n; ++k) {
            w[k] = r[k] * inv;
            r[k] = q[k] * minus;
        }
        std::swap(q, w);
        a = add_product(q);
        alpha(i) = a;
    }
    return i - 1;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
