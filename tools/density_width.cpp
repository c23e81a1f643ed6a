// tessel density --sigma auto: the leave-one-out likelihood search (see
// density_width.h for the formula and the search).
#include "density_width.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <thread>

#include <tessel/well/owned_matrix.h>

#include "progress.h"

namespace tessel_cli {

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::isnan;
using tessel::well::OwnedMatrix;

namespace {

// The grid and the refinement of tessel sigma's search, so that the two
// widths a user compares were found alike.
constexpr double kLow = 0.005;
constexpr double kHigh = 1.0;
constexpr int kGrid = 16;
constexpr int kRefine = 8;

// The base rows without NaN in density's space, row-major, and the
// positions of the evaluation rows among them.
struct Space {
    std::vector<double> rows;
    std::size_t d = 0;
    std::size_t count = 0;
    std::vector<std::size_t> eval;
    std::vector<double> nearest;  // min over j != i of |x_i - x_j|^2, per eval row
};

double distance2(const Space& s, std::size_t a, std::size_t b) {
    double t = 0;
    for (std::size_t k = 0; k < s.d; ++k) {
        const double v = s.rows[a * s.d + k] - s.rows[b * s.d + k];
        t += v * v;
    }
    return t;
}

// Runs f(e) for every evaluation row on `threads` threads; false once the
// run is interrupted.
template <class F>
bool for_each_eval(const Space& s, unsigned threads, F f) {
    const std::size_t m = s.eval.size();
    const unsigned t = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(m)));
    std::vector<std::thread> pool;
    auto work = [&](unsigned id) {
        for (std::size_t e = id; e < m; e += t) {
            if (interrupted()) return;
            f(e);
        }
    };
    try {
        for (unsigned id = 1; id < t; ++id) pool.emplace_back(work, id);
    } catch (const std::system_error&) {
        // Fewer threads: the rows left to the missing ones are done below.
    }
    const unsigned started = static_cast<unsigned>(pool.size()) + 1;
    for (std::size_t e = 0; e < m; ++e) {
        if (interrupted()) break;
        if (e % t == 0 || e % t >= started) f(e);
    }
    for (std::thread& th : pool) th.join();
    return !interrupted();
}

// l(sigma), NaN when interrupted. Each row's term is kept apart and the
// terms summed in row order, so the thread count cannot change the bits.
double log_likelihood(const Space& s, double sigma, unsigned threads) {
    std::vector<double> term(s.eval.size());
    const double inv = 1 / (2 * sigma * sigma);
    const bool done = for_each_eval(s, threads, [&](std::size_t e) {
        const std::size_t i = s.eval[e];
        const double m = s.nearest[e];
        double sum = 0;
        for (std::size_t j = 0; j < s.count; ++j)
            if (j != i) sum += std::exp(-(distance2(s, i, j) - m) * inv);
        term[e] = -m * inv + std::log(sum);
    });
    if (!done) return std::numeric_limits<double>::quiet_NaN();
    double total = 0;
    for (double x : term) total += x;
    const double pi = 3.14159265358979323846;
    return total / static_cast<double>(term.size()) - std::log(static_cast<double>(s.count - 1)) -
           0.5 * static_cast<double>(s.d) * std::log(2 * pi * sigma * sigma);
}

// density's space (see the header), or kOutOfMemory.
int build_space(CMatrix& B, CMatrix& P, const std::vector<unsigned>& eval, Space& s) {
    OwnedMatrix base, probe;
    if (Ostrin::Algorithm::Tessel::density_space(B, P, base.M, probe.M, nullptr) != 0)
        return Ostrin::Algorithm::kOutOfMemory;
    const unsigned d = base.M.N();
    s.d = d;
    std::vector<std::size_t> compact(B.M(), 0);
    try {
        for (unsigned i = 0; i < base.M.M(); ++i) {
            bool ok = true;
            for (unsigned k = 0; k < d && ok; ++k) ok = !isnan(base.M.element(i, k));
            if (!ok) continue;
            compact[i] = s.count++;
            for (unsigned k = 0; k < d; ++k) s.rows.push_back(base.M.element(i, k));
        }
        for (unsigned i : eval) s.eval.push_back(compact[i]);
        s.nearest.assign(s.eval.size(), 0);
    } catch (const std::bad_alloc&) {
        return Ostrin::Algorithm::kOutOfMemory;
    }
    return 0;
}

}  // namespace

int choose_density_width(CMatrix& B, CMatrix& P, const std::vector<unsigned>& eval,
                         unsigned threads, DensityWidth& w) {
    Space s;
    if (const int rc = build_space(B, P, eval, s); rc != 0) return rc;
    if (s.count < 2 || s.eval.empty()) return Ostrin::Algorithm::kDensityIncomplete;
    const bool done = for_each_eval(s, threads, [&](std::size_t e) {
        double m = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < s.count; ++j)
            if (j != s.eval[e]) m = std::min(m, distance2(s, s.eval[e], j));
        s.nearest[e] = m;
    });
    if (!done) return Ostrin::Algorithm::kCanceled;

    // Searched in log sigma: the likelihood changes over decades of width.
    const double a = std::log(kLow);
    const double b = std::log(kHigh);
    std::vector<double> grid(kGrid);
    std::vector<double> score(kGrid);
    for (int g = 0; g < kGrid; ++g) {
        grid[g] = a + (b - a) * g / (kGrid - 1);
        score[g] = log_likelihood(s, std::exp(grid[g]), threads);
        if (isnan(score[g])) return Ostrin::Algorithm::kCanceled;
    }
    int best = 0;
    for (int g = 1; g < kGrid; ++g)
        if (score[g] >= score[best]) best = g;  // a tie goes to the larger width
    double best_x = grid[best];
    double best_l = score[best];
    w.at_range_end = best == 0 || best == kGrid - 1;
    // Golden-section steps between the best grid width's neighbours.
    double lo = grid[std::max(0, best - 1)];
    double hi = grid[std::min(kGrid - 1, best + 1)];
    const double r = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - r * (hi - lo);
    double x2 = lo + r * (hi - lo);
    double f1 = log_likelihood(s, std::exp(x1), threads);
    double f2 = log_likelihood(s, std::exp(x2), threads);
    auto keep_best = [&]() {
        for (const auto& [x, f] : {std::pair<double, double>{x1, f1}, {x2, f2}})
            if (f > best_l || (f == best_l && x > best_x)) {
                best_l = f;
                best_x = x;
            }
    };
    for (int k = 0; k < kRefine; ++k) {
        if (isnan(f1) || isnan(f2)) return Ostrin::Algorithm::kCanceled;
        keep_best();
        if (f1 > f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - r * (hi - lo);
            f1 = log_likelihood(s, std::exp(x1), threads);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + r * (hi - lo);
            f2 = log_likelihood(s, std::exp(x2), threads);
        }
    }
    if (isnan(f1) || isnan(f2)) return Ostrin::Algorithm::kCanceled;
    keep_best();
    w.sigma = std::exp(best_x);
    w.log_likelihood = best_l;
    w.eval_rows = s.eval.size();
    return 0;
}

}  // namespace tessel_cli
