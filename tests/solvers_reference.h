// The Krylov solvers as first written: every product a walk of the linked
// lists into a fresh vector, every update a vector operator with its
// temporaries. The library's solvers read A through contiguous copies and
// fuse the loops; the tests hold them to these, bit for bit, in the
// solutions, the tridiagonal matrices and the printed lines.
#ifndef TESSEL_TESTS_SOLVERS_REFERENCE_H
#define TESSEL_TESTS_SOLVERS_REFERENCE_H

#include <cmath>
#include <vector>

#include <tessel/tessel.h>

#include "frame/iteration_lines.h"

namespace tessel_reference {

using Ostrin::Algorithm::Math::CSparse;
using Ostrin::Algorithm::Math::CTempVec;
using Ostrin::Algorithm::Math::CVec;
using Ostrin::Algorithm::Math::element;

// A vector that owns its storage; the CVec operators work on it.
struct Vec {
    std::vector<double> v;
    explicit Vec(unsigned int n) : v(n, 0.0) {}
    CVec view() { return CVec(v.data(), static_cast<unsigned int>(v.size())); }
};

// A x by the row lists, y(i) summed in list order.
inline void times(const CSparse& A, const CVec& x, CVec& y) {
    for (unsigned int i = 1; i <= A.M(); ++i) {
        double s = 0.0;
        for (unsigned int k = A.rowhead[i - 1]->rownext; k != 0; k = A.elements[k].rownext) {
            const element& e = A.elements[k];
            s += x.data[e.col - 1] * e.val;
        }
        y.data[i - 1] = s;
    }
}

// y^T A by the column lists, z(j) summed in list order.
inline void transposed_times(const CSparse& A, const CVec& y, CVec& z) {
    for (unsigned int j = 1; j <= A.N(); ++j) {
        double s = 0.0;
        for (unsigned int k = A.colhead[j - 1]->colnext; k != 0; k = A.elements[k].colnext) {
            const element& e = A.elements[k];
            s += y.data[e.row - 1] * e.val;
        }
        z.data[j - 1] = s;
    }
}

inline void print(const char* text, std::size_t n) {
    Ostrin::Algorithm::detail::print_iteration_text(text, n);
}

inline void Pos_Def_Con_Grad(CSparse& A, CVec& b) {
    namespace d = Ostrin::Algorithm::detail;
    const unsigned int n = b.N();
    Vec rs(n), ps(n), ws(n), Aps(n);
    CVec r = rs.view(), p = ps.view(), w = ws.view(), Ap = Aps.view();
    CVec& x = b;
    r = b;
    for (unsigned int i = 0; i < n; ++i) x[i] = 0.0;
    double rho0 = r * r;
    if (rho0 == 0.0) return;
    const double eps = 1e-10 * 1e-10 * rho0;
    p = r;
    times(A, p, Ap);
    w = Ap;
    double alpha = rho0 / (p * w);
    x += p * alpha;
    r -= w * alpha;
    double rho1 = r * r;
    char text[d::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3 && rho1 >= eps; ++k) {
        const double beta = rho1 / rho0;
        p *= beta;
        p += r;
        times(A, p, Ap);
        w = Ap;
        alpha = rho1 / (p * w);
        x += p * alpha;
        r -= w * alpha;
        rho0 = rho1;
        rho1 = r * r;
        print(text, d::format_bet_alf_fragment(text, beta, alpha));
    }
}

inline void Sym_Indef_Bicon_Grad(CSparse& A, CVec& b) {
    namespace d = Ostrin::Algorithm::detail;
    const unsigned int n = b.N();
    const double bb = b * b;
    Vec rs(n), ss(n), ps(n), us(n), ws(n), prods(n);
    CVec r = rs.view(), s = ss.view(), p = ps.view(), u = us.view(), w = ws.view(),
         prod = prods.view();
    CVec& x = b;
    r = b;
    for (unsigned int i = 0; i < n; ++i) x[i] = 0.0;
    if (bb == 0.0) return;
    const double eps = 1e-10 * 1e-10 * bb;
    transposed_times(A, r, prod);
    s = prod;
    double rho0 = s * r;
    p = r;
    times(A, p, prod);
    u = prod;
    double alpha = rho0 / (u * u);
    x += p * alpha;
    r -= u * alpha;
    transposed_times(A, u, prod);
    s -= prod * alpha;
    double rho1 = s * r;
    char text[d::kIterationLineChars];
    for (unsigned int k = 2; k <= n + 3; ++k) {
        if (r * r < eps) break;
        const double beta = rho1 / rho0;
        p *= beta;
        p += r;
        u *= beta;
        u += s;
        times(A, p, prod);
        w = prod;
        alpha = rho1 / (u * w);
        x += p * alpha;
        r -= w * alpha;
        transposed_times(A, u, prod);
        s -= prod * alpha;
        rho0 = rho1;
        rho1 = s * r;
        print(text, d::format_bet_alf_line(text, beta, alpha));
    }
}

inline unsigned int LanczosTridiag(CSparse& A, CVec& alpha, CVec& beta) {
    const unsigned int n = A.N();
    for (unsigned int i = 0; i < alpha.N(); ++i) alpha[i] = 0.0;
    for (unsigned int i = 0; i < beta.N(); ++i) beta[i] = 0.0;
    if (n == 0) return 0;
    Vec rs(n), qs(n), ws(n), Aqs(n);
    CVec r = rs.view(), q = qs.view(), w = ws.view(), Aq = Aqs.view();
    q(n >= 2 ? 2 : 1) = 1.0;
    times(A, q, Aq);
    r += Aq;
    double a = q * r;
    alpha(1) = a;
    unsigned int i = 2;
    for (; i <= n; ++i) {
        r -= q * a;
        const double bi = euc(r);
        beta(i) = bi;
        if (bi < 1e-12) break;
        w = r;
        r = q * (-bi);
        q = w * (1.0 / bi);
        times(A, q, Aq);
        r += Aq;
        a = q * r;
        alpha(i) = a;
    }
    return i - 1;
}

}  // namespace tessel_reference

#endif  // TESSEL_TESTS_SOLVERS_REFERENCE_H
