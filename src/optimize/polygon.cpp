// The vertices of P = {x : A x <= b, x >= 0} in the plane, by a sweep of
// linear programs: the maximizer of c.x over P for a direction c is a
// vertex of P, and turning c clockwise walks the vertices clockwise. Twenty
// directions 0.315 rad apart from 0.01 rad cover 343 degrees; the small
// start angle keeps c off the axes, along which a whole edge of P (x >= 0)
// would maximize c.x and the interior-point solution would sit between two
// vertices.
#include <cmath>

#include "dense/owned.h"
#include "frame/contract.h"
#include "tessel/optimize.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

namespace {

constexpr int kDirections = 20;
constexpr double kStartAngle = 0.01;
constexpr double kAngleStep = -0.315;  // negative: clockwise
// Solutions closer than this to the vertex stored last are that vertex
// again; the solver meets a vertex to about 1e-5, far inside it.
constexpr double kDistinct = 0.01;

}  // namespace

int polygon_vertices(CMatrix& A, CVec& b, CMatrix& V) {
    const unsigned int m = A.M(), n = A.N();
    if (b.N() != m || n < 2 || V.M() < 1 || V.N() != n) detail::contract_exit();
    detail::OwnedVec c(n), x(n), y(m);
    if (!c.ok() || !x.ok() || !y.ok()) detail::contract_exit();

    unsigned int count = 0;
    double a = kStartAngle;
    for (int j = 0; j < kDirections; ++j) {
        c(1) = std::cos(a);
        c(2) = std::sin(a);
        const int s = INT_PT(A, b, c, x, y, 0.0);
        // A failed program's status is 201 at the cap, -(k + 1) for a failed
        // step: both become negative, so no failure reads as a count.
        if (s != kSolverConverged) return s < 0 ? s : -s;
        bool is_new = count == 0;
        if (!is_new) {
            detail::OwnedVec gap(x - V[count - 1]);
            is_new = euc(gap) > kDistinct;
        }
        if (is_new) {
            V[count] = x;
            ++count;
        }
        if (count >= V.M()) break;
        a += kAngleStep;
    }
    return static_cast<int>(count);
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
