// The sequential quadratic method with its two distance objectives, and the
// polygon vertex sweep: the iteration line as text, the objects' values,
// gradients and Hessians, the worked examples with their captured output,
// nearest points against projections found by enumerating the faces of
// random polygons and polytopes, vertices against the corners found by
// intersecting constraint pairs, degenerate regions, and the contract
// exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "frame/iteration_lines.h"
#include "support.h"
#include "tessel/optimize.h"

namespace {

using namespace Ostrin::Algorithm;
using Math::CMatrix;
using Math::CVec;
using Math::dist_func;
using Math::ray_func;
using tessel_test::captured_stdout;
using tessel_test::Owned;
using tessel_test::Prints;
using tessel_test::PrintsFile;
using tessel_test::Rows;
using tessel_test::Vec;

using Point = std::vector<double>;

std::string data_path(const std::string& name) {
    return std::string(TESSEL_TEST_DATA_DIR) + "/sqp/" + name;
}

Point row_values(const CMatrix& V, unsigned int i) { return Point(V[i].data, V[i].data + V.N()); }

double distance(const Point& a, const Point& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

testing::AssertionResult Near(const Point& got, const Point& want, double tol) {
    if (got.size() != want.size()) return testing::AssertionFailure() << "length " << got.size();
    if (!(distance(got, want) <= tol)) {
        auto failure = testing::AssertionFailure() << "got (";
        for (double v : got) failure << ' ' << v;
        failure << " ), want (";
        for (double v : want) failure << ' ' << v;
        return failure << " ), apart " << distance(got, want);
    }
    return testing::AssertionSuccess();
}

// Restores solver_verbose when a test that changed it ends.
struct Verbosity {
    int previous;
    explicit Verbosity(int v) : previous(Math::set_solver_verbose(v)) {}
    ~Verbosity() { Math::set_solver_verbose(previous); }
};

// ---- The iteration line ------------------------------------------------------

// The SQP values line against printf of the same values: widths, signs,
// three-digit exponents, infinities, NaN, a counter past its field.
TEST(SqpLinesTest, FormatsAsPrintfInTheCLocale) {
    struct Case {
        int k;
        double v, r, s, g;
    };
    const Case cases[] = {
        {0, 14.142135623730951, 17.0, 13.0, 10.0},
        {7, -1.4142136e-5, 1.1e-16, 0.0, 2.1e-7},
        {200, 1.79e+300, 3.3e-310, -0.0, 1e-100},
        {1234, HUGE_VAL, -HUGE_VAL, std::nan(""), 0.5},
    };
    for (const Case& c : cases) {
        char want[512];
        std::snprintf(want, sizeof want, "%3d %14.7e %8.1e %8.1e %8.1e", c.k, c.v, c.r, c.s, c.g);
        EXPECT_EQ(detail::format_sqp_values(c.k, c.v, c.r, c.s, c.g), want);
    }
}

// A host locale with a decimal comma does not reach the line.
TEST(SqpLinesTest, IgnoresTheHostLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    char host[16];
    std::snprintf(host, sizeof host, "%.1f", 0.5);
    const std::string line = detail::format_sqp_values(3, 1.5, 0.25, 1e-7, 0.125);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(line, "  3  1.5000000e+00  2.5e-01  1.0e-07  1.2e-01");
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_STREQ(host, "0,5") << "the host locale " << set << " did not take";
}

// ---- The objects -----------------------------------------------------------------

// (I - u u^T) / d for the unit vector u from c to q, d = |q - c|.
std::vector<Point> distance_hessian(const Point& q, const Point& c) {
    const std::size_t n = q.size();
    const double d = distance(q, c);
    std::vector<Point> H(n, Point(n));
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < n; ++l)
            H[k][l] = ((k == l ? 1.0 : 0.0) - (q[k] - c[k]) * (q[l] - c[l]) / (d * d)) / d;
    return H;
}

testing::AssertionResult HessianIs(const CMatrix& H, const std::vector<Point>& want) {
    for (unsigned int k = 0; k < H.M(); ++k)
        for (unsigned int l = 0; l < H.N(); ++l) {
            if (H[k][l] != H[l][k])
                return testing::AssertionFailure() << "not symmetric at " << k << ", " << l;
            if (!(std::fabs(H[k][l] - want[k][l]) <= 1e-14 * (1.0 + std::fabs(want[k][l]))))
                return testing::AssertionFailure()
                       << "H(" << k << ", " << l << ") = " << H[k][l] << ", want " << want[k][l];
        }
    return testing::AssertionSuccess();
}

// A default-made dist_func has its center at the origin and its distance
// and point set to 0; the three-argument one stores p.
TEST(DistFuncTest, ConstructorsSetEveryMember) {
    const dist_func d;
    EXPECT_EQ(d.distance, 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.center[i], 0.0);
        EXPECT_EQ(d.point[i], 0.0);
    }
    const dist_func p(1.5, -2.0, 3.0);
    EXPECT_EQ(p.center[0], 1.5);
    EXPECT_EQ(p.center[1], -2.0);
    EXPECT_EQ(p.center[2], 3.0);
    EXPECT_EQ(p.distance, 0.0);
    const ray_func r{};
    EXPECT_EQ(r.distance1, 0.0);
    EXPECT_EQ(r.distance2, 0.0);
    EXPECT_EQ(r.end2[2], 0.0);
    ray_func plain;  // its members start at 0 without braces too
    EXPECT_EQ(plain.point[1], 0.0);
}

// val, grad and hessian in two and three coordinates: the value is the
// distance, grad writes exactly its 2 or 3 entries with the unit vector,
// hessian all entries of its 2 x 2 or 3 x 3 target, symmetric.
TEST(DistFuncTest, ValueGradientAndHessianInTwoAndThreeCoordinates) {
    dist_func F(1.0, 2.0, 0.5);
    Vec x2({4.0, 6.0});
    EXPECT_DOUBLE_EQ(F.val(x2), 5.0);
    EXPECT_EQ(F.point[0], 4.0);
    EXPECT_EQ(F.point[1], 6.0);
    EXPECT_EQ(F.distance, 5.0);
    Vec g2({9.0, 9.0});
    EXPECT_EQ(&F.grad(g2), &g2);
    EXPECT_TRUE(Near(g2.values(), {0.6, 0.8}, 1e-15));
    Owned H2(2, 2);
    EXPECT_EQ(&F.hessian(H2), &H2);
    EXPECT_TRUE(HessianIs(H2, distance_hessian({4.0, 6.0}, {1.0, 2.0})));

    Vec x3({2.0, 4.0, 2.5});
    EXPECT_DOUBLE_EQ(F.val(x3), 3.0);
    Vec g3(Vec::Zeros{}, 3);
    F.grad(g3);
    EXPECT_TRUE(Near(g3.values(), {1.0 / 3, 2.0 / 3, 2.0 / 3}, 1e-15));
    Owned H3(3, 3);
    F.hessian(H3);
    EXPECT_TRUE(HessianIs(H3, distance_hessian({2.0, 4.0, 2.5}, {1.0, 2.0, 0.5})));
}

// operator= copies all seven members; origin moves the center only.
TEST(DistFuncTest, AssignmentAndOrigin) {
    dist_func F(1.0, 2.0, 3.0), G;
    Vec x({4.0, 6.0, 3.0});
    F.val(x);
    EXPECT_EQ(&(G = F), &G);
    EXPECT_EQ(G.distance, F.distance);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(G.center[i], F.center[i]);
        EXPECT_EQ(G.point[i], F.point[i]);
    }
    Vec v({-1.0, -2.0});
    G.origin(v);
    EXPECT_EQ(G.center[0], -1.0);
    EXPECT_EQ(G.center[1], -2.0);
    EXPECT_EQ(G.center[2], 3.0);
    EXPECT_EQ(G.point[0], 4.0);
}

// At the fixed point itself the gradient term is 0 and the Hessian term I,
// for dist_func and for either end of ray_func; everything stays finite.
TEST(DistFuncTest, FixedPointTermsAreZeroGradientAndIdentity) {
    dist_func F(1.0, 2.0);
    Vec p({1.0, 2.0});
    EXPECT_EQ(F.val(p), 0.0);
    Vec g({7.0, 7.0});
    F.grad(g);
    EXPECT_EQ(g.values(), (Point{0.0, 0.0}));
    Owned H(2, 2);
    F.hessian(H);
    EXPECT_EQ(row_values(H, 0), (Point{1.0, 0.0}));
    EXPECT_EQ(row_values(H, 1), (Point{0.0, 1.0}));

    ray_func R{};
    Vec e1({1.0, 2.0}), e2({4.0, 6.0});
    R.origin(e1, e2);
    EXPECT_DOUBLE_EQ(R.val(p), 5.0);
    R.grad(g);
    EXPECT_TRUE(Near(g.values(), {-0.6, -0.8}, 1e-15));
    R.hessian(H);
    std::vector<Point> want = distance_hessian({1.0, 2.0}, {4.0, 6.0});
    want[0][0] += 1.0;
    want[1][1] += 1.0;
    EXPECT_TRUE(HessianIs(H, want));
}

// ray_func sums the two distances, their unit vectors and their Hessians.
TEST(RayFuncTest, SumsTheTwoTerms) {
    ray_func R{};
    Vec first({0.0, 0.0, 1.0}), second({3.0, 0.0, 1.0});
    R.origin(first, second);
    EXPECT_EQ(R.end1[2], 1.0);
    EXPECT_EQ(R.end2[0], 3.0);
    Vec x({0.0, 4.0, 1.0});
    EXPECT_DOUBLE_EQ(R.val(x), 4.0 + 5.0);
    EXPECT_EQ(R.distance1, 4.0);
    EXPECT_DOUBLE_EQ(R.distance2, 5.0);
    Vec g(Vec::Zeros{}, 3);
    R.grad(g);
    EXPECT_TRUE(Near(g.values(), {0.0 - 0.6, 1.0 + 0.8, 0.0}, 1e-15));
    Owned H(3, 3);
    R.hessian(H);
    std::vector<Point> a = distance_hessian({0.0, 4.0, 1.0}, {0.0, 0.0, 1.0});
    const std::vector<Point> b = distance_hessian({0.0, 4.0, 1.0}, {3.0, 0.0, 1.0});
    for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) a[k][l] += b[k][l];
    EXPECT_TRUE(HessianIs(H, a));
    // Two coordinates of the same point: grad writes two entries.
    Vec x2({0.0, 4.0}), g2(Vec::Zeros{}, 2);
    R.val(x2);
    R.grad(g2);
    EXPECT_TRUE(Near(g2.values(), {-0.6, 1.8}, 1e-15));
}

// ---- SQP_alg: the worked examples ------------------------------------------------

struct Example {
    const char* name;
    Rows A;
    Point b;
    bool ray;
    Point p1, p2;
    const char* lines;
    int status;
    Point x;  // the expected solution; empty for runs that do not converge
};

const Example kExamples[] = {
    {"nearest point of x + y >= 2 to the origin",
     {{1, 1}},
     {2},
     false,
     {0, 0, 0},
     {},
     "dist_nearest_lines.txt",
     0,
     {1, 1}},
    {"path from (-1, 0) to (0, -1) through x, y >= 1",
     {{1, 0}, {0, 1}},
     {1, 1},
     true,
     {-1, 0, 0},
     {0, -1, 0},
     "ray_identity_lines.txt",
     0,
     {1, 1}},
    {"path from (0, 0) to (1, -1) through x + y >= 2",
     {{1, 1}},
     {2},
     true,
     {0, 0, 0},
     {1, -1, 0},
     "ray_half_plane_lines.txt",
     0,
     {1.5, 0.5}},
    {"nearest point of x + y >= 2 to (2, -1), in the frame around p",
     {{1, 1}},
     {2},
     false,
     {2, -1, 0},
     {},
     "dist_half_plane_lines.txt",
     0,
     {2.5, -0.5}},
    {"ray run that wanders off at the cap",
     {{1, 1}},
     {2},
     true,
     {2, -1, 0},
     {3, -1, 0},
     "ray_cap_lines.txt",
     Math::kSqpRayStepCap,
     {}},
};

// The printed lines of each example, character for character, its status,
// its solution and surplus, and the object holding the final point.
TEST(SqpAlgTest, WorkedExamplesPrintTheirLinesAndReturnTheirStatus) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.name);
        Owned A(e.A);
        Vec b(e.b), x(Vec::Zeros{}, A.N()), w(Vec::Zeros{}, A.M());
        dist_func D(e.p1[0], e.p1[1], e.p1[2]);
        ray_func R{};
        for (int i = 0; i < 3; ++i) {
            R.end1[i] = e.p1[i];
            R.end2[i] = e.ray ? e.p2[i] : 0.0;
        }
        int status = 12345;
        EXPECT_TRUE(PrintsFile(
            [&] { status = e.ray ? Math::SQP_alg(A, b, R, x, w) : Math::SQP_alg(A, b, D, x, w); },
            data_path(e.lines)));
        EXPECT_EQ(status, e.status);
        if (e.x.empty()) {
            // Off along the boundary line, with nothing but the status to say so.
            EXPECT_GT(std::fabs(x[0]), 1e5);
            continue;
        }
        EXPECT_TRUE(Near(x.values(), e.x, 1e-6));
        for (unsigned int i = 0; i < A.M(); ++i) {
            double ax = 0.0;
            for (unsigned int j = 0; j < A.N(); ++j) ax += A[i][j] * x[j];
            EXPECT_NEAR(w[i], ax - b[i], 1e-6);
            EXPECT_GT(w[i], 0.0);
        }
        const double* point = e.ray ? R.point : D.point;
        EXPECT_EQ(Point(point, point + A.N()), x.values());
    }
}

// The objective values of the converged examples approach sqrt 2 and
// 2 sqrt 5, and the quiet run prints nothing at all (no final line).
TEST(SqpAlgTest, QuietRunPrintsNothing) {
    Verbosity quiet(0);
    Owned A(Rows{{1, 0}, {0, 1}});
    Vec b({1, 1}), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, 2);
    ray_func R{};
    R.end1[0] = -1.0;
    R.end2[1] = -1.0;
    int status = -99;
    EXPECT_TRUE(Prints([&] { status = Math::SQP_alg(A, b, R, x, w); }, ""));
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(R.distance1 + R.distance2, 2.0 * std::sqrt(5.0), 1e-6);
    dist_func D;
    Owned A1(Rows{{1, 1}});
    Vec b1({2}), w1(Vec::Zeros{}, 1);
    EXPECT_TRUE(Prints([&] { status = Math::SQP_alg(A1, b1, D, x, w1); }, ""));
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(D.distance, std::sqrt(2.0), 1e-6);
}

// p inside the region and on its boundary is its own nearest point, found
// at once; outside, the projection. In three coordinates as well.
TEST(SqpAlgTest, PointInsideOnTheBoundaryAndOutside) {
    struct Case {
        const char* name;
        Rows A;
        Point b, p, nearest;
    };
    const Case cases[] = {
        {"inside a half-plane", {{1, 1}}, {-2}, {0, 0, 0}, {0, 0}},
        {"inside a triangle", {{1, 0}, {0, 1}, {-1, -1}}, {0, 0, -3}, {1, 1, 0}, {1, 1}},
        {"on the boundary", {{1, 1}}, {2}, {1, 1, 0}, {1, 1}},
        {"at a corner", {{1, 0}, {0, 1}, {-1, -1}}, {0, 0, -3}, {0, 0, 0}, {0, 0}},
        {"outside a triangle, nearest a corner",
         {{1, 0}, {0, 1}, {-1, -1}},
         {0, 0, -3},
         {-1, -2, 0},
         {0, 0}},
        {"outside a triangle, nearest an edge",
         {{1, 0}, {0, 1}, {-1, -1}},
         {0, 0, -3},
         {3, 3, 0},
         {1.5, 1.5}},
        {"inside a cube",
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
         {0, 0, 0, -1, -1, -1},
         {0.5, 0.25, 0.75},
         {0.5, 0.25, 0.75}},
        {"outside a cube",
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
         {0, 0, 0, -1, -1, -1},
         {2, 0.5, -3},
         {1, 0.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(c.A);
        Vec b(c.b), x(Vec::Zeros{}, A.N()), w(Vec::Zeros{}, A.M());
        dist_func F(c.p[0], c.p[1], c.p[2]);
        int status = -99;
        const std::string text = captured_stdout([&] { status = Math::SQP_alg(A, b, F, x, w); });
        EXPECT_EQ(status, 0);
        // Within the documented bound on x (the residuals' 1e-6 bound F).
        EXPECT_TRUE(Near(x.values(), c.nearest, 1e-5));
        if (distance(Point(c.p.begin(), c.p.begin() + A.N()), c.nearest) == 0.0) {
            // p itself: exactly, in one iteration line with objective 0.
            EXPECT_EQ(x.values(), c.nearest);
            EXPECT_EQ(text.substr(0, 18), "  0  0.0000000e+00");
            EXPECT_EQ(text.find('\n'), text.size() - 1);
        }
    }
}

// ---- SQP_alg against an independent projection ----------------------------------

// Small dense solve by Gaussian elimination with partial pivoting; false
// when the system is (nearly) singular.
bool solve_small(std::vector<Point> M, Point r, Point& out) {
    const std::size_t n = r.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::fabs(M[i][c]) > std::fabs(M[piv][c])) piv = i;
        if (std::fabs(M[piv][c]) < 1e-12) return false;
        std::swap(M[piv], M[c]);
        std::swap(r[piv], r[c]);
        for (std::size_t i = c + 1; i < n; ++i) {
            const double f = M[i][c] / M[c][c];
            for (std::size_t j = c; j < n; ++j) M[i][j] -= f * M[c][j];
            r[i] -= f * r[c];
        }
    }
    out.assign(n, 0.0);
    for (std::size_t i = n; i-- > 0;) {
        double s = r[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= M[i][j] * out[j];
        out[i] = s / M[i][i];
    }
    return true;
}

double dot(const Point& a, const Point& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// The Euclidean projection of p onto {x : A x >= b}: the nearest feasible
// one among p itself and its projections onto the affine hull of every set
// of one to n constraints taken as equalities (facets, edges, vertices).
// The projection lies in the relative interior of some face, where it is
// the projection onto that face's hull, so the nearest feasible candidate
// is the answer.
Point projection(const Rows& A, const Point& b, const Point& p) {
    const std::size_t m = A.size(), n = p.size();
    auto feasible = [&](const Point& q) {
        for (std::size_t i = 0; i < m; ++i)
            if (dot(A[i], q) < b[i] - 1e-9) return false;
        return true;
    };
    if (feasible(p)) return p;
    Point best;
    double best_d = HUGE_VAL;
    // Subsets as index lists of size 1..n.
    std::vector<std::size_t> idx;
    auto consider = [&](const std::vector<std::size_t>& s) {
        // q = p - B^T (B B^T)^-1 (B p - c) for the rows B of s.
        const std::size_t k = s.size();
        std::vector<Point> G(k, Point(k));
        Point r(k);
        for (std::size_t a = 0; a < k; ++a) {
            for (std::size_t c = 0; c < k; ++c) G[a][c] = dot(A[s[a]], A[s[c]]);
            r[a] = dot(A[s[a]], p) - b[s[a]];
        }
        Point lambda;
        if (!solve_small(G, r, lambda)) return;
        Point q = p;
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t j = 0; j < n; ++j) q[j] -= lambda[a] * A[s[a]][j];
        if (feasible(q) && distance(q, p) < best_d) {
            best_d = distance(q, p);
            best = q;
        }
    };
    for (std::size_t i = 0; i < m; ++i) {
        consider({i});
        for (std::size_t j = i + 1; j < m; ++j) {
            consider({i, j});
            if (n == 3)
                for (std::size_t l = j + 1; l < m; ++l) consider({i, j, l});
        }
    }
    return best;
}

// A random bounded convex region {A x >= b} around a center, with m unit
// inward normals spread over every direction and offsets from 0.5 to 1.5,
// and a point p at distance 2 to 5 from the center.
struct Region {
    Rows A;
    Point b, p;
};

Region random_region(std::mt19937& gen, unsigned int n, unsigned int m) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Region r;
    Point center(n);
    for (double& c : center) c = 4.0 * unit(gen) - 2.0;
    for (unsigned int i = 0; i < m; ++i) {
        Point a(n);
        if (n == 2) {
            // Sorted jittered angles: every open half-circle holds a normal
            // once m >= 3, so the region is bounded.
            const double t = 2.0 * M_PI * (i + 0.8 * unit(gen)) / m;
            a = {std::cos(t), std::sin(t)};
        } else if (i < 4) {
            // A tetrahedron's normals first: bounded from 4 constraints on.
            const double s = 1.0 / std::sqrt(3.0);
            const double tet[4][3] = {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
            a = {tet[i][0], tet[i][1], tet[i][2]};
        } else {
            for (double& v : a) v = normal(gen);
            const double len = std::sqrt(dot(a, a));
            for (double& v : a) v /= len;
        }
        r.A.push_back(a);
        r.b.push_back(dot(a, center) - (0.5 + unit(gen)));
    }
    Point dir(n);
    for (double& v : dir) v = normal(gen);
    const double len = std::sqrt(dot(dir, dir)), radius = 2.0 + 3.0 * unit(gen);
    r.p = center;
    for (unsigned int j = 0; j < n; ++j) r.p[j] += radius * dir[j] / len;
    return r;
}

// 50 random polygons and 50 random polytopes with 3 to 12 constraints (in
// three coordinates, 3 leave an unbounded corner, which has a nearest point
// all the same): the nearest point is feasible and as near p as the
// projection found by enumeration, within 1e-6, and lies by it.
TEST(SqpAlgTest, NearestPointIsTheProjectionOnRandomRegions) {
    Verbosity quiet(0);
    std::mt19937 gen(20261224);
    for (unsigned int n : {2u, 3u}) {
        for (int c = 0; c < 50; ++c) {
            const unsigned int m = 3 + gen() % 10;
            const Region r = random_region(gen, n, m);
            SCOPED_TRACE(testing::Message() << "n " << n << ", case " << c << ", m " << m);
            Owned A(r.A);
            Vec b(r.b), x(Vec::Zeros{}, n), w(Vec::Zeros{}, m);
            dist_func F(r.p[0], r.p[1], n == 3 ? r.p[2] : 0.0);
            EXPECT_EQ(Math::SQP_alg(A, b, F, x, w), 0);
            const Point q = projection(r.A, r.b, r.p), got = x.values();
            // The stopping rule bounds the objective's excess and the
            // constraints' violation by about 1e-6; the position itself is
            // only as close as the gap over the smallest active multiplier
            // allows, which near a corner can be 1e-4.
            EXPECT_NEAR(distance(got, r.p), distance(q, r.p), 1e-6);
            for (unsigned int i = 0; i < m; ++i) EXPECT_GE(dot(r.A[i], got), r.b[i] - 1e-6);
            EXPECT_TRUE(Near(got, q, 1e-3));
        }
    }
}

// Centres far from unit scale: the squared distance overflowed from 1e155
// on, and the run claimed success at (2.15, 2.15). The projection of
// (P, 0) onto x, y >= 1 is (P, 1).
TEST(SqpAlgTest, FarCentresGiveTheirProjection) {
    Verbosity quiet(0);
    for (double P : {1e155, 1e160, 1e200, 1e308, 1e-300}) {
        SCOPED_TRACE(P);
        Owned A(Rows{{1, 0}, {0, 1}});
        Vec b({1, 1}), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, 2);
        dist_func F(P, 0.0);
        EXPECT_EQ(Math::SQP_alg(A, b, F, x, w), 0);
        EXPECT_NEAR(x[0], std::fmax(P, 1.0), 1e-12 * std::fmax(P, 1.0) + 1e-4);
        EXPECT_NEAR(x[1], 1.0, 1e-4);
    }
    // From (-1e300, 0) the nearest point (1, 1) is p plus a step of 1e300:
    // found to the rounding of that sum, 1e-4 of the distance.
    Owned A(Rows{{1, 0}, {0, 1}});
    Vec b({1, 1}), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, 2);
    dist_func F(-1e300, 0.0);
    EXPECT_EQ(Math::SQP_alg(A, b, F, x, w), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-4 * 1e300);
    EXPECT_NEAR(x[1], 1.0, 1e-4 * 1e300);
}

// Regions where the answer has an active constraint with a vanishing
// multiplier (p on the line y = 1), a half-plane the iteration used to
// leave along its boundary (to (-1.8e15, -1.5e15), status -22), and tiny
// and huge regions around p: each gives its projection within 1e-4 of
// the region's scale.
TEST(SqpAlgTest, ProjectionsOfDegenerateAndHalfPlaneRegions) {
    Verbosity quiet(0);
    struct Case {
        const char* name;
        Rows A;
        Point b, p;
        double scale;
    };
    const Case cases[] = {
        {"p = (-1, 1) into x >= 1e-308, y >= 1", {{1, 0}, {0, 1}}, {1e-308, 1}, {-1, 1}, 1},
        {"p = (-1e-308, 1) into x >= 1e-308, y >= 1",
         {{1, 0}, {0, 1}},
         {1e-308, 1},
         {-1e-308, 1},
         1},
        {"half-plane 0.74198 x - 0.88890 y >= -0.82099",
         {{0.74198, -0.88890}},
         {-0.82099},
         {-3.2034, -0.3523},
         1},
        {"half-plane x + y >= 2 from (2, -1)", {{1, 1}}, {2}, {2, -1}, 1},
        {"a wedge of size 1e-9", {{1, 0}, {1, 1}}, {1e-9, 0}, {-3e-9, -1e-9}, 1e-9},
        {"a wedge of size 1e9", {{1, 0}, {1, 1}}, {1e9, 0}, {-3e9, -1e9}, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(c.A);
        Vec b(c.b), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, A.M());
        dist_func F(c.p[0], c.p[1]);
        EXPECT_EQ(Math::SQP_alg(A, b, F, x, w), 0);
        EXPECT_TRUE(Near(x.values(), projection(c.A, c.b, c.p), 1e-4 * c.scale));
    }
}

// Random half-planes and random nonempty regions of 2 to 6 constraints,
// bounded or not, around a random point: every run returns 0 at the
// projection (bench/robust_trials.cpp counts larger draws).
TEST(SqpAlgTest, RandomHalfPlanesAndOpenRegionsGiveTheirProjection) {
    Verbosity quiet(0);
    std::mt19937 gen(20270102);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int t = 0; t < 200; ++t) {
        const unsigned int m = t < 100 ? 1 : 2 + gen() % 5;
        SCOPED_TRACE(testing::Message() << "case " << t << ", m " << m);
        const Point q = {-4.0 + 8.0 * u(gen), -4.0 + 8.0 * u(gen)};
        Rows rows;
        Point b;
        for (unsigned int i = 0; i < m; ++i) {
            const double a = 2.0 * M_PI * u(gen), len = 0.2 + 2.0 * u(gen);
            rows.push_back({len * std::cos(a), len * std::sin(a)});
            b.push_back(dot(rows.back(), q) - 2.0 * u(gen));
        }
        const Point p = {-5.0 + 10.0 * u(gen), -5.0 + 10.0 * u(gen)};
        Owned A(rows);
        Vec vb(b), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, m);
        dist_func F(p[0], p[1]);
        EXPECT_EQ(Math::SQP_alg(A, vb, F, x, w), 0);
        EXPECT_TRUE(Near(x.values(), projection(rows, b, p), 1e-4));
    }
}

// Regions with no interior or no points return, with a status of the
// method: a single point as region, an empty region, an empty slab, a
// triangle. None ends the process.
TEST(SqpAlgTest, DegenerateRegionsReturnWithAStatus) {
    Verbosity quiet(0);
    struct Case {
        const char* name;
        Rows A;
        Point b;
        bool converges;
        Point nearest;
    };
    const Case cases[] = {
        {"a triangle", {{1, 0}, {0, 1}, {-1, -1}}, {0, 0, -1}, true, {0.5, 0.5}},
        {"a single point", {{1, 0}, {0, 1}, {-1, -1}}, {1, 1, -2}, true, {1, 1}},
        {"empty", {{1, 0}, {-1, 0}}, {1, 0}, false, {}},
        {"an empty slab", {{1, 1}, {-1, -1}}, {2, -1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(c.A);
        Vec b(c.b), x(Vec::Zeros{}, 2), w(Vec::Zeros{}, A.M());
        dist_func F(c.converges ? 3.0 : 2.0, c.converges ? 3.0 : -1.0);
        const int status = Math::SQP_alg(A, b, F, x, w);
        if (c.converges) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(Near(x.values(), c.nearest, 1e-5));
        } else {
            EXPECT_TRUE(status == Math::kSqpDistStepCap || (status < 0 && status >= -201))
                << status;
        }
    }
}

// ---- polygon_vertices ----------------------------------------------------------

struct Sweep {
    int count;
    std::string text;
};

Sweep sweep(CMatrix& A, CVec& b, CMatrix& V) {
    Sweep s{-999, ""};
    s.text = captured_stdout([&] { s.count = Math::polygon_vertices(A, b, V); });
    return s;
}

// The worked examples: the triangle with its first vertex stored again as
// the last, the pentagon of the 3 x 2 LP, and the same with V full after
// two rows. Every linear program prints its own run.
TEST(PolygonVerticesTest, WorkedExamples) {
    struct Case {
        const char* name;
        Rows A;
        Point b;
        unsigned int rows;
        std::vector<Point> V;
    };
    const Case cases[] = {
        {"triangle", {{1, 1}}, {1}, 6, {{1, 0}, {0, 0}, {0, 1}, {1, 0}}},
        {"pentagon",
         {{1, 0}, {0, 1}, {1, 1}},
         {2, 2, 3},
         8,
         {{2, 1}, {2, 0}, {0, 0}, {0, 2}, {1, 2}, {2, 1}}},
        {"pentagon into two rows", {{1, 0}, {0, 1}, {1, 1}}, {2, 2, 3}, 2, {{2, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned A(c.A), V(c.rows, 2u);
        Vec b(c.b);
        const Sweep s = sweep(A, b, V);
        ASSERT_EQ(s.count, static_cast<int>(c.V.size()));
        // The interior-point solutions meet the corners to about 1e-5.
        for (unsigned int i = 0; i < c.V.size(); ++i)
            EXPECT_TRUE(Near(row_values(V, i), c.V[i], 5e-5));
        // Rows past the count are untouched.
        for (unsigned int i = c.V.size(); i < c.rows; ++i)
            EXPECT_EQ(row_values(V, i), (Point{0, 0}));
        // Each program ends with its return line; the sweep stops with V full.
        std::size_t runs = 0;
        for (std::size_t at = s.text.find("Return status = 0\n"); at != std::string::npos;
             at = s.text.find("Return status = 0\n", at + 1))
            ++runs;
        if (c.V.size() < c.rows)
            EXPECT_EQ(runs, 20u);
        else
            EXPECT_LT(runs, 20u);
        EXPECT_EQ(s.text.find("Return status = -"), std::string::npos);
    }
}

// The corners of {A x <= b, x >= 0}: every feasible intersection of two of
// its lines (the axes included).
std::vector<Point> corners(const Rows& A, const Point& b) {
    Rows lines = A;
    Point rhs = b;
    lines.push_back({-1, 0});
    rhs.push_back(0);
    lines.push_back({0, -1});
    rhs.push_back(0);
    std::vector<Point> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            Point q;
            if (!solve_small({lines[i], lines[j]}, {rhs[i], rhs[j]}, q)) continue;
            bool ok = true;
            for (std::size_t k = 0; k < lines.size(); ++k)
                ok = ok && dot(lines[k], q) <= rhs[k] + 1e-9;
            bool seen = false;
            for (const Point& o : out) seen = seen || distance(o, q) < 1e-9;
            if (ok && !seen) out.push_back(q);
        }
    return out;
}

// 50 random polygons in the positive quadrant cut by 3 to 12 tangents of a
// circle: the rows are exactly the corners the 20 directions maximize, in
// sweep order with repeats of the previous row dropped (the first corner
// repeated last when the sweep comes round to it), each the corner found by
// intersecting constraint pairs to the linear program's accuracy; the
// corners go clockwise.
TEST(PolygonVerticesTest, RandomPolygonsGiveTheCornersTheSweepReaches) {
    std::mt19937 gen(1224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int c = 0; c < 50; ++c) {
        const unsigned int m = 3 + gen() % 10;
        SCOPED_TRACE(testing::Message() << "case " << c << ", m " << m);
        const double cx = 2.0 + 3.0 * unit(gen), cy = 2.0 + 3.0 * unit(gen);
        const double radius = 0.5 + unit(gen);
        Rows rows;
        Point b;
        for (unsigned int i = 0; i < m; ++i) {
            // Outward normals over the quarter turn facing away from the
            // origin and beyond, so that A x <= b with x >= 0 is bounded.
            const double t = -0.6 + 2.8 * (i + 0.8 * unit(gen)) / m;
            rows.push_back({std::cos(t), std::sin(t)});
            b.push_back(std::cos(t) * cx + std::sin(t) * cy + radius);
        }
        const std::vector<Point> truth = corners(rows, b);
        // What the sweep must store: the maximizing corner of each direction,
        // unless it is the row stored just before.
        std::vector<Point> want, direction;
        double a = 0.01;
        for (int j = 0; j < 20; ++j) {
            const Point d{std::cos(a), std::sin(a)};
            const Point* top = &truth[0];
            for (const Point& q : truth)
                if (dot(q, d) > dot(*top, d)) top = &q;
            if (want.empty() || distance(want.back(), *top) > 0.01) {
                want.push_back(*top);
                direction.push_back(d);
            }
            a -= 0.315;
        }
        Owned A(rows), V(21u, 2u);
        Vec bv(b);
        const Sweep s = sweep(A, bv, V);
        ASSERT_EQ(s.count, static_cast<int>(want.size()));
        for (unsigned int i = 0; i < want.size(); ++i) {
            // Each row is the maximizer of the direction that stored it: its
            // objective within 1e-6 of the corner's (the linear program's
            // gap), its position within what that gap allows.
            EXPECT_NEAR(dot(row_values(V, i), direction[i]), dot(want[i], direction[i]), 1e-6);
            EXPECT_TRUE(Near(row_values(V, i), want[i], 1e-3));
        }
        // Clockwise: around an interior point the angle of each next corner
        // is smaller (modulo a full turn), over less than one turn in all.
        Point mid{0, 0};
        for (const Point& q : truth)
            for (int k = 0; k < 2; ++k) mid[k] += q[k] / truth.size();
        double turned = 0.0;
        for (unsigned int i = 1; i < want.size(); ++i) {
            const double a0 = std::atan2(want[i - 1][1] - mid[1], want[i - 1][0] - mid[0]);
            const double a1 = std::atan2(want[i][1] - mid[1], want[i][0] - mid[0]);
            double step = a0 - a1;
            if (step < 0) step += 2.0 * M_PI;
            EXPECT_GT(step, 0.0);
            EXPECT_LT(step, M_PI);
            turned += step;
        }
        EXPECT_LE(turned, 2.0 * M_PI + 1e-9);
    }
}

// Degenerate regions return: a single point is one vertex, met by every
// direction and stored once; an empty region and an unbounded one make a
// linear program fail, which gives a negative value, never a count. A
// triangle of size 1e9, far from the solver's start of 10, is found as
// the unit one is.
TEST(PolygonVerticesTest, DegenerateRegionsReturn) {
    {
        SCOPED_TRACE("a single point");
        Owned A(Rows{{1, 1}}), V(4u, 2u);
        Vec b({0});
        EXPECT_EQ(sweep(A, b, V).count, 1);
        EXPECT_TRUE(Near(row_values(V, 0), {0, 0}, 1e-5));
    }
    {
        SCOPED_TRACE("triangle with b = 1e9");
        Owned A(Rows{{1, 1}}), V(8u, 2u);
        Vec b({1e9});
        EXPECT_EQ(sweep(A, b, V).count, 4);
        EXPECT_TRUE(Near(row_values(V, 0), {1e9, 0}, 1e-6 * 1e9));
        EXPECT_TRUE(Near(row_values(V, 1), {0, 0}, 1e-6 * 1e9));
        EXPECT_TRUE(Near(row_values(V, 2), {0, 1e9}, 1e-6 * 1e9));
        EXPECT_TRUE(Near(row_values(V, 3), {1e9, 0}, 1e-6 * 1e9));
    }
    struct Case {
        const char* name;
        Rows A;
        Point b;
    };
    const Case failing[] = {
        {"empty", {{-1, 0}}, {-1}},
        {"unbounded", {{1, -1}}, {1}},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        Owned A(c.A), V(8u, 2u);
        Vec b(c.b);
        const Sweep s = sweep(A, b, V);
        EXPECT_LT(s.count, 0);
        EXPECT_GE(s.count, -Math::kSolverStepCap);
        // The failing program's status, negated when it was positive.
        const std::size_t at = s.text.rfind("Return status = ");
        ASSERT_NE(at, std::string::npos);
        const int status = std::atoi(s.text.c_str() + at + 16);
        EXPECT_EQ(s.count, status < 0 ? status : -status);
    }
}

// ---- Contract exits ------------------------------------------------------------

// Runs body in a child whose standard output goes to its standard error;
// at the exit the child reports on standard error whether the watched
// values still hold their sentinel, so the death test sees both.
std::vector<double*> watched;
void report_untouched() {
    bool untouched = true;
    for (double* v : watched) untouched = untouched && *v == -7.0;
    std::fputs(untouched ? "untouched" : "written", stderr);
}
template <class Body>
void exits_untouched(std::vector<double*> values, Body body) {
    std::fflush(stdout);
    dup2(2, 1);
    watched = values;
    for (double* v : watched) *v = -7.0;
    std::atexit(report_untouched);
    body();
}

TEST(SqpDeathTest, ShapesOutsideTheContractExitBeforeAnythingIsWritten) {
    Owned A1(Rows{{1}}), A2(Rows{{1, 1}}), A4(Rows{{1, 1, 1, 1}}), V2(2u, 2u), V0(0u, 2u),
        V3(3u, 3u);
    Vec b1({2}), b2({2, 2}), x1({0}), x2({0, 0}), x4({0, 0, 0, 0}), w1({0}), w2({0, 0});
    dist_func F;
    ray_func R{};
    const auto code = testing::ExitedWithCode(1);
    const char* untouched = "^untouched$";
    EXPECT_EXIT(exits_untouched({x1.data, w1.data}, [&] { Math::SQP_alg(A1, b1, F, x1, w1); }),
                code, untouched);
    EXPECT_EXIT(exits_untouched({x4.data, w1.data}, [&] { Math::SQP_alg(A4, b1, F, x4, w1); }),
                code, untouched);
    EXPECT_EXIT(exits_untouched({x2.data, w1.data}, [&] { Math::SQP_alg(A2, b2, F, x2, w1); }),
                code, untouched);
    EXPECT_EXIT(exits_untouched({x1.data, w1.data}, [&] { Math::SQP_alg(A2, b1, F, x1, w1); }),
                code, untouched);
    EXPECT_EXIT(exits_untouched({x2.data, w2.data}, [&] { Math::SQP_alg(A2, b1, F, x2, w2); }),
                code, untouched);
    EXPECT_EXIT(exits_untouched({x2.data, w2.data}, [&] { Math::SQP_alg(A2, b1, R, x2, w2); }),
                code, untouched);
    // The objects take 2 or 3 coordinates, and square Hessians of that order.
    EXPECT_EXIT(exits_untouched({&F.point[0]}, [&] { F.val(x1); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&F.point[0]}, [&] { F.val(x4); }), code, untouched);
    EXPECT_EXIT(exits_untouched({x1.data}, [&] { F.grad(x1); }), code, untouched);
    EXPECT_EXIT(exits_untouched({x4.data}, [&] { F.grad(x4); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&F.center[0]}, [&] { F.origin(x4); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&R.point[0]}, [&] { R.val(x4); }), code, untouched);
    EXPECT_EXIT(exits_untouched({x1.data}, [&] { R.grad(x1); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&R.end1[0]}, [&] { R.origin(x2, x4); }), code, untouched);
    Owned H23(2u, 3u), H4(4u, 4u), H1(1u, 1u);
    EXPECT_EXIT(exits_untouched({&H23[0][0]}, [&] { F.hessian(H23); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&H4[0][0]}, [&] { F.hessian(H4); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&H1[0][0]}, [&] { R.hessian(H1); }), code, untouched);
}

TEST(PolygonVerticesDeathTest, ShapesOutsideTheContractExitBeforeAnythingIsWritten) {
    Owned A(Rows{{1, 1}}), A1(Rows{{1}}), V2(2u, 2u), V0(0u, 2u), V3(3u, 3u), V1(1u, 1u);
    Vec b1({1}), b2({1, 1});
    const auto code = testing::ExitedWithCode(1);
    const char* untouched = "^untouched$";
    EXPECT_EXIT(exits_untouched({&V2[0][0]}, [&] { Math::polygon_vertices(A, b2, V2); }), code,
                untouched);
    EXPECT_EXIT(exits_untouched({}, [&] { Math::polygon_vertices(A, b1, V0); }), code, untouched);
    EXPECT_EXIT(exits_untouched({&V3[0][0]}, [&] { Math::polygon_vertices(A, b1, V3); }), code,
                untouched);
    EXPECT_EXIT(exits_untouched({&V1[0][0]}, [&] { Math::polygon_vertices(A1, b1, V1); }), code,
                untouched);
}

}  // namespace
