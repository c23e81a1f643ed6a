// Krylov and gradient solvers on a square CSparse, and the Lanczos
// reduction. Each is the textbook recurrence (Golub & Van Loan, ch. 10 and
// 9; Saad, "Iterative Methods for Sparse Linear Systems", for conjugate
// residuals) written with the vector operators, so every element sees the
// same operations in the same order as the formulas in solvers.h.
//
// steepest_descent and CG_Version_One keep separate working vectors;
// Pos_Def_Con_Grad, Sym_Indef_Bicon_Grad and LanczosTridiag carve theirs
// out of one zero-filled block per call. The only temporaries are the
// products with A and the scaled vectors.
#include "tessel/solvers.h"

#include <cmath>
#include <cstddef>
#include <memory>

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
    // Vector j of the block: a view, never zapped.
    CVec view(std::size_t j) { return CVec(data_.get() + j * n_, n_); }

private:
    unsigned int n_;
    std::unique_ptr<double[]> data_;
};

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
    CVec r = block.view(0), p = block.view(1), w = block.view(2);
    CVec& x = b;

    r = b;
    for (unsigned int i = 0; i < n; ++i) x[i] = 0.0;
    double rho0 = r * r;
    // b = 0: x = 0 is the solution; the first step would divide 0 by 0.
    if (rho0 == 0.0) return;
    const double eps = kRelativeResidual2 * rho0;

    p = r;
    {
        CTempVec Ap = A * p;
        w = Ap;
    }
    double alpha = rho0 / (p * w);
    x += p * alpha;
    r -= w * alpha;
    double rho1 = r * r;

    char text[detail::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3 && rho1 >= eps; ++k) {
        const double beta = rho1 / rho0;
        p *= beta;
        p += r;
        {
            CTempVec Ap = A * p;
            w = Ap;
        }
        alpha = rho1 / (p * w);
        x += p * alpha;
        r -= w * alpha;
        rho0 = rho1;
        rho1 = r * r;
        detail::print_iteration_text(text, detail::format_bet_alf_fragment(text, beta, alpha));
    }
}

void Sym_Indef_Bicon_Grad(CSparse& A, CVec& b) {
    require_system(A, b);
    const unsigned int n = b.N();
    const double bb = b * b;
    WorkBlock block(5, n);
    CVec r = block.view(0), s = block.view(1), p = block.view(2), u = block.view(3),
         w = block.view(4);
    CVec& x = b;

    r = b;
    for (unsigned int i = 0; i < n; ++i) x[i] = 0.0;
    // b = 0: x = 0 is the solution; the first step would divide 0 by 0.
    if (bb == 0.0) return;
    const double eps = kRelativeResidual2 * bb;

    {
        CTempVec rA = r * A;
        s = rA;
    }
    double rho0 = s * r;
    p = r;
    {
        CTempVec Ap = A * p;
        u = Ap;
    }
    double alpha = rho0 / (u * u);
    x += p * alpha;
    r -= u * alpha;
    {
        CTempVec uA = u * A;
        s -= uA * alpha;
    }
    double rho1 = s * r;

    char text[detail::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3; ++k) {
        if (r * r < eps) break;
        const double beta = rho1 / rho0;
        p *= beta;
        p += r;
        u *= beta;
        u += s;
        {
            CTempVec Ap = A * p;
            w = Ap;
        }
        alpha = rho1 / (u * w);
        x += p * alpha;
        r -= w * alpha;
        {
            CTempVec uA = u * A;
            s -= uA * alpha;
        }
        rho0 = rho1;
        rho1 = s * r;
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
    CVec r = block.view(0), q = block.view(1), w = block.view(2);
    // e_2 as the start vector; a matrix of order 1 has only e_1.
    q(n >= 2 ? 2 : 1) = 1.0;

    {
        CTempVec Aq = A * q;
        r += Aq;
    }
    double a = q * r;
    alpha(1) = a;
    unsigned int i = 2;
    for (; i <= n; ++i) {
        r -= q * a;
        const double bi = euc(r);
        beta(i) = bi;
        if (bi < kLanczosBreakdown) break;
        w = r;
        r = q * (-bi);
        q = w * (1.0 / bi);
        {
            CTempVec Aq = A * q;
            r += Aq;
        }
        a = q * r;
        alpha(i) = a;
    }
    return i - 1;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
