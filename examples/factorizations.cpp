// Factorizations and linear programs: a square system through the dense
// and the sparse pivoting LU, a least-squares problem through Householder
// QR, and a small linear program through the interior-point method, whose
// iteration lines are the run's standard output.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Factorizations and linear programs" (the
// blocks joined by an empty line; tests/docs_test.cpp keeps the two
// equal). The checks between the blocks hold the text's comments to what
// the library does.
#include <cmath>

#include <tessel/tessel.h>

#include "example_support.h"

namespace {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::CVec;

// max_i |(A x)_i - b_i| over the first A.N() entries of x.
double residual(const CMatrix& A, const CVec& x, const double* b) {
    double worst = 0;
    for (unsigned int i = 0; i < A.M(); ++i) {
        double s = -b[i];
        for (unsigned int j = 0; j < A.N(); ++j) s += A[i][j] * x[j];
        worst = std::fmax(worst, std::fabs(s));
    }
    return worst;
}

}  // namespace

int main() {
    using example::expect;
    const double b[] = {1, 2, 3};
    // clang-format off
    using namespace Ostrin::Algorithm::Math;
    // A x = b through dense LU with row pivoting: P records the row order.
    double a[] = {2, 1, 1,  4, 3, 3,  8, 7, 9};
    CMatrix A(a, 3, 3), Q;
    Q.CopyFrom(A);
    pivot P(3, 3);
    unsigned int done = Crout_LU(Q, P);   // 3 when A is non-singular
    CVec x(3);
    x(1) = 1; x(2) = 2; x(3) = 3;
    x.Map(P.rowperm, nullptr).Lsolve(Q).Usolve(Q);   // x now solves A x = b
    // clang-format on
    expect(done == 3, "Crout_LU factors all 3 columns");
    expect(residual(A, x, b) < 1e-13, "x solves A x = b");
    // clang-format off
    // Least squares through Householder QR: Q^T b, then back substitution.
    CMatrix T(a, 3, 2);   // any m x n with m >= n
    T.HouseholderQR();    // R above the diagonal, reflectors below
    CVec r(3);
    r(1) = 1; r(2) = 0; r(3) = 2;
    r.Qsolve(T).Usolve(T);   // r(1..2) is the solution, r(3) is set to 0
    // clang-format on
    {
        // The normal equations T0^T (T0 r - rhs) = 0 hold at the solution.
        CMatrix T0(a, 3, 2);
        const double rhs[] = {1, 0, 2};
        double g0 = 0, g1 = 0;
        for (unsigned int i = 0; i < 3; ++i) {
            const double e = T0[i][0] * r[0] + T0[i][1] * r[1] - rhs[i];
            g0 += T0[i][0] * e;
            g1 += T0[i][1] * e;
        }
        expect(std::fabs(g0) < 1e-13 && std::fabs(g1) < 1e-13 && r(3) == 0,
               "r(1..2) is the least-squares solution, r(3) is 0");
        T0.zap();
    }
    // clang-format off
    // The same system through the sparse pivoting LU.
    CSparse S(3, 3, 20);     // 3 x 3 with room for 20 entries, fill included
    for (unsigned int i = 1; i <= 3; ++i)
        for (unsigned int j = 1; j <= 3; ++j) S(i, j) = A(i, j);
    pivot PS(3, 3);
    S.Gauss_LU(PS);          // (L U)(i, j) = A(rowperm(i), colperm(j))
    CVec z(3);
    z(1) = 1; z(2) = 2; z(3) = 3;
    z.Map(PS.rowperm, nullptr).Lsolve(S).Usolve(S).Pam(PS.colperm, nullptr);
    // clang-format on
    expect(residual(A, z, b) < 1e-13, "z solves A z = b");
    // clang-format off
    // maximize c^T x subject to G x <= h, x >= 0, by the interior-point method;
    // it prints one line per iteration and "Return status = 0" on standard output.
    double g[] = {1, 0,  0, 1,  1, 1};
    CMatrix G(g, 3, 2);
    CVec h(3), c(2), xs(2), ys(3);
    h(1) = 2; h(2) = 2; h(3) = 3; c(1) = 2; c(2) = 1;
    int status = INT_PT(G, h, c, xs, ys, 0.0);   // 0, or the solver's own nonzero status
    // clang-format on
    expect(status == kSolverConverged, "INT_PT returns 0");
    expect(std::fabs(xs(1) - 2) < 1e-5 && std::fabs(xs(2) - 1) < 1e-5, "the optimum (2, 1)");
    // clang-format off
    A.zap(); Q.zap(); T.zap(); G.zap();
    for (CVec* v : {&x, &r, &z, &h, &c, &xs, &ys}) v->zap();
    // clang-format on
    return example::status();
}
