// Kernel width by K-fold cross-validation of the GRNN.
//
// The usable rows are cut once into K contiguous folds; each fold keeps its
// own copies of its held-out rows (T) and of the other folds' rows (X, Y),
// scaled by the ranges of the whole X, so a width costs K calls of
// CGRNN::predict and nothing else: about u^2 (K - 1) / K kernel terms. The
// folds of one width are independent and may run on several threads; every
// held-out row's prediction depends only on its fold's data, and the
// squared errors are summed afterwards in fold and row order, so neither
// the thread count nor the finishing order can change a bit of the score.
//
// Widths are searched in log sigma: the score of a kernel smoother changes
// with the ratio of widths, not their difference.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "dense/owned.h"
#include "frame/cancel.h"
#include "frame/contract.h"
#include "tessel/grnn.h"
#include "tessel/toolbox.h"
#include "tessel/width.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::isnan;

namespace {

// 2 - phi: the golden-section step as a share of the larger segment of the
// bracket (Kiefer's search, as Numerical Recipes' `golden` takes it).
constexpr double kGoldenStep = 0.38196601125010515;

// One fold: its held-out rows and the training rows of the other folds.
struct Fold {
    detail::OwnedMatrix X, Y, T;   // training inputs, training targets, held-out inputs
    detail::OwnedMatrix P, S, C;   // prediction of the held-out rows
    std::vector<double> expected;  // held-out targets
    double mean = 0.0;             // mean training target: the stand-in prediction
    int status = kNormal;
};

bool options_valid(const width_options& o) {
    return o.folds >= 2 && o.grid >= 2 && o.threads >= 1 && std::isfinite(o.low) &&
           std::isfinite(o.high) && o.low > 0.0 && o.high > o.low;
}

bool row_usable(const CMatrix& X, const CMatrix& Y, unsigned int i) {
    if (isnan(Y[i][0])) return false;
    for (unsigned int k = 0; k < X.N(); ++k)
        if (isnan(X[i][k])) return false;
    return true;
}

// Copies rows `which` of A (column count n) into M; false when out of memory.
bool copy_rows(const CMatrix& A, const std::vector<unsigned int>& which, unsigned int n,
               CMatrix& M) {
    M.Resize(static_cast<unsigned int>(which.size()), n);
    if (M.GetErrorCode() != 0) return false;
    for (std::size_t r = 0; r < which.size(); ++r)
        for (unsigned int k = 0; k < n; ++k) M[static_cast<unsigned int>(r)][k] = A[which[r]][k];
    return true;
}

// Fold f of K over the usable rows: held-out rows floor(u f / K) ..
// floor(u (f + 1) / K) - 1, the rest for training.
bool build_fold(const CMatrix& Xn, const CMatrix& Y, const std::vector<unsigned int>& usable,
                unsigned int f, unsigned int K, Fold& fold) {
    const std::uint64_t u = usable.size();
    const std::size_t b0 = static_cast<std::size_t>(u * f / K);
    const std::size_t b1 = static_cast<std::size_t>(u * (f + 1) / K);
    std::vector<unsigned int> held(usable.begin() + b0, usable.begin() + b1);
    std::vector<unsigned int> train(usable.begin(), usable.begin() + b0);
    train.insert(train.end(), usable.begin() + b1, usable.end());
    const unsigned int n = Xn.N();
    if (!copy_rows(Xn, train, n, fold.X) || !copy_rows(Xn, held, n, fold.T) ||
        !copy_rows(Y, train, 1, fold.Y))
        return false;
    fold.expected.resize(held.size());
    for (std::size_t r = 0; r < held.size(); ++r) fold.expected[r] = Y[held[r]][0];
    double sum = 0.0;
    for (unsigned int j : train) sum += Y[j][0];
    fold.mean = train.empty() ? 0.0 : sum / static_cast<double>(train.size());
    return true;
}

// The search's state shared by the widths.
struct Search {
    std::vector<std::unique_ptr<Fold>> folds;
    unsigned int threads;
    unsigned int rows;  // u
    IAbsProgressEvents_AutoTime* callback;
};

void predict_fold(Fold& fold, double sigma) {
    CGRNN model;  // no callback: the search sends its own events
    model.LinkData(fold.X, fold.Y, fold.T);
    fold.status = model.predict(fold.P, fold.S, fold.C, sigma);
}

// Predicts every fold at sigma. The caller's thread takes folds too and is
// the only one to read the host's flags, before each fold it takes; the
// others learn of a cancellation through `stop`. Returns 0, -1 or the first
// failing fold's status.
int predict_folds(Search& s, double sigma) {
    const unsigned int K = static_cast<unsigned int>(s.folds.size());
    std::atomic<unsigned int> next{0};
    std::atomic<bool> stop{false};
    bool canceled = false;
    auto work = [&](bool host) {
        for (;;) {
            if (host && detail::cancel_requested(s.callback)) {
                canceled = true;
                stop.store(true);
            }
            if (stop.load()) return;
            const unsigned int f = next.fetch_add(1);
            if (f >= K) return;
            predict_fold(*s.folds[f], sigma);
            if (s.folds[f]->status != kNormal) stop.store(true);
        }
    };
    std::vector<std::thread> workers;
    const unsigned int extra = (s.threads < K ? s.threads : K) - 1;
    try {
        for (unsigned int w = 0; w < extra; ++w) workers.emplace_back(work, false);
    } catch (const std::system_error&) {
        // Fewer threads change nothing but the time taken.
    } catch (const std::bad_alloc&) {
    }
    work(true);
    for (std::thread& w : workers) w.join();
    for (const auto& fold : s.folds)
        if (fold->status != kNormal && fold->status != kCanceled) return fold->status;
    return canceled ? kCanceled : kNormal;
}

// Scores one width; status as predict_folds.
int score(Search& s, double sigma, width_score& out) {
    for (auto& fold : s.folds) fold->status = kNormal;
    const int status = predict_folds(s, sigma);
    if (status != kNormal) return status;
    double sq = 0.0;
    unsigned int covered = 0;
    for (const auto& fold : s.folds)
        for (std::size_t r = 0; r < fold->expected.size(); ++r) {
            const double p = fold->P[static_cast<unsigned int>(r)][0];
            const bool has = !isnan(p);
            covered += has ? 1 : 0;
            const double e = fold->expected[r] - (has ? p : fold->mean);
            sq += e * e;
        }
    out.sigma = sigma;
    out.rms = std::sqrt(sq / s.rows);
    out.coverage = static_cast<double>(covered) / s.rows;
    return kNormal;
}

// a is better than b: lower rms; on a tie the higher coverage, then the
// larger width, the smoother model. A NaN rms is never better.
bool better(const width_score& a, const width_score& b) {
    if (isnan(a.rms)) return false;
    if (isnan(b.rms) || a.rms < b.rms) return true;
    if (a.rms > b.rms) return false;
    if (a.coverage != b.coverage) return a.coverage > b.coverage;
    return a.sigma > b.sigma;
}

// Progress in predicted rows, scaled down when the whole search has more
// rows than the interface can count.
void send_progress(IAbsProgressEvents_AutoTime* cb, std::uint64_t done, std::uint64_t total) {
    if (cb == nullptr) return;
    const std::uint64_t limit = std::numeric_limits<unsigned int>::max();
    const std::uint64_t scale = total > limit ? total / limit + 1 : 1;
    cb->Progress(static_cast<unsigned int>(done / scale), static_cast<unsigned int>(total / scale));
}

int run_search(CMatrix& X, CMatrix& Y, const width_options& o, width_search& result,
               IAbsProgressEvents_AutoTime* callback) {
    const unsigned int m = X.M();
    if (Y.M() != m || Y.N() == 0) return kGrnnSampleCount;
    std::vector<unsigned int> usable;
    for (unsigned int i = 0; i < m; ++i)
        if (row_usable(X, Y, i)) usable.push_back(i);
    if (usable.size() < o.folds) return kDensityIncomplete;

    if (callback != nullptr) {
        callback->Message("GRNN: Choosing the kernel width...");
        callback->Start();
    }

    // Scaled as normalized_predict scales X, over all of X's rows, so the
    // width means the same to a later prediction from this X.
    detail::OwnedMatrix Xn;
    const int sx = Math::minmax_normalization(X, Xn);
    if (sx == kOutOfMemory) return kOutOfMemory;
    const CMatrix& scaled = sx == kNormal ? static_cast<const CMatrix&>(Xn) : X;

    // Y is used as it is: normalized_predict maps Y affinely and back, and
    // a weighted mean commutes with that map, so the scores come out in Y's
    // units directly.
    Search s;
    s.threads = o.threads;
    s.rows = static_cast<unsigned int>(usable.size());
    s.callback = callback;
    for (unsigned int f = 0; f < o.folds; ++f) {
        s.folds.push_back(std::make_unique<Fold>());
        if (!build_fold(scaled, Y, usable, f, o.folds, *s.folds.back())) return kOutOfMemory;
    }

    const unsigned int W = o.grid + o.refine;
    const std::uint64_t total = std::uint64_t{s.rows} * W;
    result.rows = s.rows;
    result.tried.reserve(W);
    auto tryout = [&](double sigma, width_score& out) {
        const int st = score(s, sigma, out);
        if (st != kNormal) return st;
        result.tried.push_back(out);
        send_progress(callback, std::uint64_t{s.rows} * result.tried.size(), total);
        return kNormal;
    };

    // The grid, its ends exact.
    const double a0 = std::log(o.low), a1 = std::log(o.high);
    std::vector<double> grid(o.grid);
    for (unsigned int i = 0; i < o.grid; ++i)
        grid[i] = i == 0            ? o.low
                  : i + 1 == o.grid ? o.high
                                    : std::exp(a0 + (a1 - a0) * i / (o.grid - 1));
    unsigned int best = 0;
    for (unsigned int i = 0; i < o.grid; ++i) {
        width_score w;
        const int st = tryout(grid[i], w);
        if (st != kNormal) return st;
        if (i > 0 && better(w, result.tried[best])) best = i;
    }
    result.at_edge = best == 0 || best + 1 == o.grid;

    // Golden section on the bracket (a, c, z) in log sigma, c the best so
    // far. At an end of the grid a = c or c = z: the steps then search the
    // one segment there is.
    double a = std::log(grid[best > 0 ? best - 1 : 0]);
    double z = std::log(grid[best + 1 < o.grid ? best + 1 : best]);
    double c = std::log(grid[best]);
    width_score fc = result.tried[best];
    for (unsigned int k = 0; k < o.refine; ++k) {
        const double x = z - c >= c - a ? c + kGoldenStep * (z - c) : c - kGoldenStep * (c - a);
        width_score fx;
        const int st = tryout(std::exp(x), fx);
        if (st != kNormal) return st;
        if (better(fx, fc)) {
            (x > c ? a : z) = c;
            c = x;
            fc = fx;
        } else {
            (x > c ? z : a) = x;
        }
    }

    std::size_t chosen = 0;
    for (std::size_t i = 1; i < result.tried.size(); ++i)
        if (better(result.tried[i], result.tried[chosen])) chosen = i;
    result.sigma = result.tried[chosen].sigma;
    result.rms = result.tried[chosen].rms;
    result.coverage = result.tried[chosen].coverage;
    if (callback != nullptr) callback->Finish();
    return kNormal;
}

}  // namespace

int choose_width(CMatrix& X, CMatrix& Y, const width_options& options, width_search& search,
                 IAbsProgressEvents_AutoTime* callback) {
    if (!options_valid(options)) detail::contract_exit();
    search = width_search();
    try {
        return run_search(X, Y, options, search, callback);
    } catch (const std::bad_alloc&) {
        // The row lists and the score curve are standard containers; no
        // exception may leave the library.
        search.sigma = search.rms = search.coverage = Math::NAN;
        return kOutOfMemory;
    }
}

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
