// Random trials of the interior-point LP and of the sequential quadratic
// nearest point, counted: how many solve, how many claim success away from
// the answer, how many end with a nonzero status.
//
//   LP: 351 random problems maximize c.x, A x <= b, x >= 0 (1 to 6 rows and
//   columns, A >= 0 with a positive entry in every column, so bounded, and
//   b > 0, so x = 0 is feasible), each solved once as drawn and once with
//   its rows (and b) multiplied by 10^u, u uniform in [-6, 6]. The answer is the unscaled run's
//   optimum, checked in its own right (status 0, feasible to 1e-9 relative); a scaled run is on the
//   optimum when its objective is within 1e-6 relative of it and it violates no row by more than
//   1e-6 of the row's scale.
//
//   SQP: 561 random half-planes and 737 random nonempty regions of 2 to 6
//   constraints (normals in every direction, feasible around a random point,
//   bounded or not), with a random point p to project. The answer is the
//   projection found by enumerating the faces (the nearest feasible of p and
//   its projections onto the hulls of every one or two constraints); a run
//   finds it when it returns 0 within 1e-4 of it.
//
// Solver output goes to /dev/null; the counts are printed at the end. Run:
//   build/release/bench/tessel_robust_trials
// The exit status is 0 when no status-0 run is off its answer and every
// projection is found.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <tessel/tessel.h>

namespace {

using namespace Ostrin::Algorithm::Math;
using Point = std::vector<double>;
using Rows = std::vector<Point>;

// A matrix and vectors that release their storage.
struct Mat : CMatrix {
    explicit Mat(const Rows& r)
        : CMatrix(static_cast<unsigned int>(r.size()), static_cast<unsigned int>(r[0].size())) {
        for (unsigned int i = 0; i < m; ++i)
            for (unsigned int j = 0; j < n; ++j) rows[i][j] = r[i][j];
    }
    ~Mat() { zap(); }
};
struct Vec : CVec {
    explicit Vec(const Point& v) : CVec(static_cast<unsigned int>(v.size())) {
        for (unsigned int i = 0; i < length; ++i) data[i] = v[i];
    }
    explicit Vec(unsigned int k) : CVec(k) {}
    ~Vec() { zap(); }
    Point values() const { return Point(data, data + length); }
};

double dot(const Point& a, const Point& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

double dist(const Point& a, const Point& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// ---- LP ---------------------------------------------------------------------------

struct LpRun {
    int status;
    Point x;
};

LpRun solve_lp(const Rows& A, const Point& b, const Point& c) {
    Mat M(A);
    Vec vb(b), vc(c), x(static_cast<unsigned int>(c.size())),
        y(static_cast<unsigned int>(b.size()));
    const int status = INT_PT(M, vb, vc, x, y, 0.0);
    return {status, x.values()};
}

// The largest violation of A x <= b, each row over its own scale.
double relative_violation(const Rows& A, const Point& b, const Point& x) {
    double worst = 0.0;
    for (std::size_t i = 0; i < A.size(); ++i) {
        double scale = std::fabs(b[i]);
        for (std::size_t j = 0; j < x.size(); ++j) scale += std::fabs(A[i][j] * x[j]);
        worst = std::fmax(worst, (dot(A[i], x) - b[i]) / scale);
    }
    for (double v : x) worst = std::fmax(worst, -v);
    return worst;
}

struct Counts {
    int solved = 0, wrong = 0, failed = 0, skipped = 0;
};

Counts lp_trials(int trials, Counts& unscaled) {
    std::mt19937 gen(20270102);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Counts counts;
    for (int t = 0; t < trials; ++t) {
        const unsigned int m = 1 + gen() % 6, n = 1 + gen() % 6;
        Rows A(m, Point(n));
        Point b(m), c(n);
        for (unsigned int i = 0; i < m; ++i) {
            for (unsigned int j = 0; j < n; ++j) A[i][j] = u(gen) < 0.3 ? 0.0 : 0.1 + u(gen);
            b[i] = 1.0 + 9.0 * u(gen);
        }
        for (unsigned int j = 0; j < n; ++j) {
            A[gen() % m][j] = 0.1 + u(gen);
            c[j] = 0.1 + u(gen);
        }
        const LpRun ref = solve_lp(A, b, c);
        if (ref.status != 0 || relative_violation(A, b, ref.x) > 1e-9) {
            ++unscaled.failed;
            ++counts.skipped;
            continue;
        }
        ++unscaled.solved;
        const double best = dot(c, ref.x);
        Rows As = A;
        Point bs = b;
        for (unsigned int i = 0; i < m; ++i) {
            const double s = std::pow(10.0, -6.0 + 12.0 * u(gen));
            for (double& v : As[i]) v *= s;
            bs[i] *= s;
        }
        const LpRun run = solve_lp(As, bs, c);
        if (run.status != 0) {
            ++counts.failed;
            continue;
        }
        const bool on = std::fabs(dot(c, run.x) - best) <= 1e-6 * std::fabs(best) &&
                        relative_violation(As, bs, run.x) <= 1e-6;
        ++(on ? counts.solved : counts.wrong);
    }
    return counts;
}

// ---- SQP nearest point ------------------------------------------------------------

bool feasible(const Rows& A, const Point& b, const Point& q) {
    for (std::size_t i = 0; i < A.size(); ++i)
        if (dot(A[i], q) < b[i] - 1e-9 * (1.0 + std::fabs(b[i]))) return false;
    return true;
}

// The projection of p onto {A x >= b} in the plane by enumeration.
Point projection(const Rows& A, const Point& b, const Point& p) {
    if (feasible(A, b, p)) return p;
    Point best;
    double best_d = HUGE_VAL;
    auto consider = [&](const Point& q) {
        if (feasible(A, b, q) && dist(q, p) < best_d) {
            best_d = dist(q, p);
            best = q;
        }
    };
    for (std::size_t i = 0; i < A.size(); ++i) {
        const double t = (b[i] - dot(A[i], p)) / dot(A[i], A[i]);
        consider({p[0] + t * A[i][0], p[1] + t * A[i][1]});
        for (std::size_t j = i + 1; j < A.size(); ++j) {
            const double det = A[i][0] * A[j][1] - A[i][1] * A[j][0];
            if (std::fabs(det) < 1e-12) continue;
            consider(
                {(b[i] * A[j][1] - b[j] * A[i][1]) / det, (A[i][0] * b[j] - A[j][0] * b[i]) / det});
        }
    }
    return best;
}

Counts sqp_trials(int trials, unsigned int min_m, unsigned int max_m, unsigned int seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Counts counts;
    for (int t = 0; t < trials; ++t) {
        const unsigned int m = min_m + gen() % (max_m - min_m + 1);
        Point q = {-4.0 + 8.0 * u(gen), -4.0 + 8.0 * u(gen)};
        Rows A;
        Point b;
        for (unsigned int i = 0; i < m; ++i) {
            const double a = 2.0 * M_PI * u(gen), len = 0.2 + 2.0 * u(gen);
            Point row = {len * std::cos(a), len * std::sin(a)};
            b.push_back(dot(row, q) - 2.0 * u(gen));
            A.push_back(row);
        }
        const Point p = {-5.0 + 10.0 * u(gen), -5.0 + 10.0 * u(gen)};
        const Point want = projection(A, b, p);
        Mat M(A);
        Vec vb(b), x(2u), w(m);
        dist_func F(p[0], p[1]);
        const int status = SQP_alg(M, vb, F, x, w);
        if (status != 0)
            ++counts.failed;
        else
            ++(dist(x.values(), want) <= 1e-4 ? counts.solved : counts.wrong);
    }
    return counts;
}

}  // namespace

int main() {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    Counts unscaled;
    const Counts lp = lp_trials(351, unscaled);
    const Counts half = sqp_trials(561, 1, 1, 561);
    const Counts regions = sqp_trials(737, 2, 6, 737);
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);

    std::printf("LP, 351 problems: unscaled %d solved, %d not (skipped)\n", unscaled.solved,
                unscaled.failed);
    std::printf("LP, rows scaled by 10^-6..10^6: %d on the optimum, %d status 0 off it, %d "
                "nonzero status\n",
                lp.solved, lp.wrong, lp.failed);
    std::printf("SQP, 561 half-planes: %d projections found, %d status 0 off it, %d nonzero "
                "status\n",
                half.solved, half.wrong, half.failed);
    std::printf("SQP, 737 regions of 2-6 constraints: %d projections found, %d status 0 off it, "
                "%d nonzero status\n",
                regions.solved, regions.wrong, regions.failed);
    const bool good = lp.wrong == 0 && half.wrong == 0 && regions.wrong == 0 && half.failed == 0 &&
                      regions.failed == 0;
    return good ? 0 : 1;
}
