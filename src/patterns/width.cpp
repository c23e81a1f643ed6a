// Kernel width (and trend) by K-fold cross-validation of the GRNN.
//
// The usable rows are dealt once to K folds (see
// patterns/cross_validation.h); each fold keeps its held-out rows (T), its
// trend's value at each of them and, per trend kind, one compacted copy of
// its training rows with their residual targets, scaled by the ranges of
// the whole X. A width then costs the kernel sums of every held-out row
// over its fold's training rows and nothing else: about u^2 (K - 1) / K
// kernel terms per kind.
//
// Widths are searched in log sigma: the score of a kernel smoother changes
// with the ratio of widths, not their difference.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "dense/owned.h"
#include "frame/cancel.h"
#include "frame/contract.h"
#include "patterns/borrowed_set.h"
#include "patterns/cross_validation.h"
#include "patterns/kernel.h"
#include "patterns/trend.h"
#include "patterns/workers.h"
#include "tessel/toolbox.h"
#include "tessel/width.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::isnan;

namespace cv {
namespace {

// 2 - phi: the golden-section step as a share of the larger segment of the
// bracket (Kiefer's search, as Numerical Recipes' `golden` takes it).
constexpr double kGoldenStep = 0.38196601125010515;
// Kernel terms a task aims at: tens of milliseconds on one core, so a
// cancellation waits for no more than that on the caller's thread.
constexpr std::uint64_t kTaskTerms = std::uint64_t{1} << 24;
// Targets whose largest magnitude lies beyond 2^+-kScaleBeyond are scaled:
// below it no sum of squared errors over 2^32 rows can overflow, nor a
// squared error of a part in 2^52 of the targets underflow.
constexpr int kScaleBeyond = 400;
// Held-out rows passed to the kernel at once.
constexpr unsigned int kBlock = 64;
// Pieces of work per thread and width at least (where the rows allow): a
// thread that draws a last, long piece then holds up the others for a
// fraction of the width's time only.
constexpr std::uint64_t kPiecesPerThread = 4;
// Two scores closer than this share of the largest |target| differ by the
// rounding of the kernel's sums (a few ulps of the targets, summed over the
// rows), not by how well the widths predict.
constexpr double kRmsTie = 0x1p-40;

// One fold under one trend kind.
struct FoldKind {
    std::vector<double> beta;    // the fold's trend
    kernel::TrainingSet set;     // training rows with residual targets
    kernel::TrainingSet second;  // the same rows with squared residuals (calibration)
    std::vector<double> base;    // trend at each held-out row
    std::vector<double> g;       // GRNN mean of the residuals (NaN: no support)
    std::vector<double> g2;      // GRNN mean of the squared residuals
    std::vector<double> kept;    // g at the best width so far
    // What the GRNN's targets lack of the residuals: the constant trend's
    // GRNN runs on y itself (so g - offset is the residual's mean), the
    // linear one's on the residuals (offset 0).
    double offset = 0.0;
};

// The prediction of held-out row r, and whether the GRNN supports it.
inline double predicted(const FoldKind& fk, std::size_t r, bool& has) {
    has = !isnan(fk.g[r]);
    return has ? fk.base[r] + (fk.g[r] - fk.offset) : fk.base[r];
}

struct Fold {
    detail::OwnedMatrix T;         // held-out inputs, scaled
    std::vector<double> expected;  // held-out targets
    std::vector<unsigned int> train;
    FoldKind kind[2];
};

struct Task {
    unsigned int fold, kind, r0, r1;
    bool second;  // the squared residuals rather than the residuals
};

bool row_usable(const CMatrix& X, const CMatrix& Y, unsigned int i) {
    if (isnan(Y[i][0])) return false;
    for (unsigned int k = 0; k < X.N(); ++k)
        if (isnan(X[i][k])) return false;
    return true;
}

// Copies rows `which` of A (n columns) into M; false when out of memory.
bool copy_rows(const CMatrix& A, const std::vector<unsigned int>& which, unsigned int n,
               CMatrix& M) {
    M.Resize(static_cast<unsigned int>(which.size()), n);
    if (M.GetErrorCode() != 0) return false;
    for (std::size_t r = 0; r < which.size(); ++r)
        for (unsigned int k = 0; k < n; ++k) M[static_cast<unsigned int>(r)][k] = A[which[r]][k];
    return true;
}

class Folds {
public:
    // Y holds the targets times 2^-exponent; the scores are scaled back.
    Folds(const CMatrix& Xs, const CMatrix& Y, int exponent, unsigned int threads,
          IAbsProgressEvents_AutoTime* cb)
        : Xs_(Xs), Y_(Y), exponent_(exponent), threads_(threads), cb_(cb) {}

    // The folds' rows, trends and training sets for the kinds asked.
    int build(const std::vector<unsigned int>& usable, unsigned int K, unsigned int block,
              unsigned int gap, const bool kinds[2]);
    // g (or g2 with `second`) of every held-out row for the kinds asked.
    int predict(double sigma, const bool kinds[2], bool second);
    // The squared-residual sets of one kind, for predict with `second`.
    int build_second(unsigned int kind);
    width_score score(double sigma, unsigned int kind) const;
    // Keeps g of one kind (the best width so far), or brings it back.
    void keep(unsigned int kind);
    void restore(unsigned int kind);
    void calibration(unsigned int kind, double& scale, double& within1, double& within2) const;
    unsigned int rows() const { return rows_; }

private:
    int run_tasks(const std::vector<Task>& tasks, double denom);
    const CMatrix& Xs_;
    const CMatrix& Y_;
    int exponent_;
    unsigned int threads_;
    IAbsProgressEvents_AutoTime* cb_;
    std::vector<std::unique_ptr<Fold>> folds_;
    unsigned int rows_ = 0;
};

int Folds::build(const std::vector<unsigned int>& usable, unsigned int K, unsigned int block,
                 unsigned int gap, const bool kinds[2]) {
    const std::uint64_t u = usable.size();
    rows_ = static_cast<unsigned int>(u);
    const unsigned int n = Xs_.N();
    // Blocks of L usable rows dealt to the folds in turn; L shrinks so that
    // every fold gets a block. block 0: K contiguous folds, no gap.
    const std::uint64_t L = block == 0 ? 0 : std::min<std::uint64_t>(block, u / K);
    auto fold_of = [&](std::uint64_t p) {
        return L == 0 ? static_cast<unsigned int>(std::min<std::uint64_t>(K - 1, p * K / u))
                      : static_cast<unsigned int>((p / L) % K);
    };
    std::vector<unsigned int> at(u);
    for (std::uint64_t p = 0; p < u; ++p) at[p] = fold_of(p);
    // Between two blocks of a fold lie (K - 1) L rows of the others: a gap
    // of at most a quarter of them on each side leaves half for training.
    gap = static_cast<unsigned int>(std::min<std::uint64_t>(gap, (K - 1) * L / 4));
    if (L == 0) {
        // floor(u f / K) .. floor(u (f + 1) / K) - 1 exactly.
        for (unsigned int f = 0; f < K; ++f)
            for (std::uint64_t p = u * f / K; p < u * (f + 1) / K; ++p) at[p] = f;
        gap = 0;
    }
    for (unsigned int f = 0; f < K; ++f) {
        folds_.push_back(std::make_unique<Fold>());
        Fold& fold = *folds_.back();
        std::vector<unsigned int> held;
        // Rows within `gap` places of a held-out row are left out of the
        // training rows: on a densely sampled log they are near copies of
        // it and would reward a width far too small.
        std::vector<unsigned char> near(u, 0);
        for (std::uint64_t p = 0; p < u; ++p) {
            if (at[p] != f) continue;
            held.push_back(usable[p]);
            const std::uint64_t q1 = std::min<std::uint64_t>(u - 1, p + gap);
            for (std::uint64_t q = p >= gap ? p - gap : 0; q <= q1; ++q) near[q] = 1;
        }
        for (std::uint64_t p = 0; p < u; ++p)
            if (at[p] != f && !near[p]) fold.train.push_back(usable[p]);
        if (!copy_rows(Xs_, held, n, fold.T)) return kOutOfMemory;
        fold.expected.resize(held.size());
        for (std::size_t r = 0; r < held.size(); ++r) fold.expected[r] = Y_[held[r]][0];
        detail::OwnedMatrix Xt, R;
        if (!copy_rows(Xs_, fold.train, n, Xt)) return kOutOfMemory;
        R.Resize(Xt.M(), 1);
        if (!R.ok()) return kOutOfMemory;
        for (unsigned int k = 0; k < 2; ++k) {
            if (!kinds[k]) continue;
            FoldKind& fk = fold.kind[k];
            if (trend::fit(Xs_, Y_, fold.train, k == kLinear, fk.beta) != kNormal)
                return kOutOfMemory;
            // The constant trend's GRNN runs on the targets themselves, as
            // the plain GRNN does: subtracting the mean would change the
            // rounding of weights far in the subnormal range, where a
            // width's score is decided by a handful of rows.
            for (std::size_t j = 0; j < fold.train.size(); ++j)
                R[static_cast<unsigned int>(j)][0] = k == kConstant
                                                         ? Y_[fold.train[j]][0]
                                                         : Y_[fold.train[j]][0] -
                                                               trend::at(fk.beta,
                                                                         Xs_[fold.train[j]].data);
            if (kernel::make_grnn_set(Xt, R, fk.set) != kNormal) return kOutOfMemory;
            fk.base.resize(held.size());
            for (std::size_t r = 0; r < held.size(); ++r)
                fk.base[r] = trend::at(fk.beta, fold.T[static_cast<unsigned int>(r)].data);
            fk.offset = k == kConstant ? fk.beta[0] : 0.0;
            fk.g.assign(held.size(), Math::NAN);
        }
    }
    return kNormal;
}

int Folds::build_second(unsigned int kind) {
    const unsigned int n = Xs_.N();
    for (auto& fp : folds_) {
        Fold& fold = *fp;
        FoldKind& fk = fold.kind[kind];
        detail::OwnedMatrix Xt, R;
        if (!copy_rows(Xs_, fold.train, n, Xt)) return kOutOfMemory;
        R.Resize(Xt.M(), 1);
        if (!R.ok()) return kOutOfMemory;
        for (std::size_t j = 0; j < fold.train.size(); ++j) {
            // Around the trend, so the second moment keeps its digits.
            const double r = Y_[fold.train[j]][0] - trend::at(fk.beta, Xs_[fold.train[j]].data);
            R[static_cast<unsigned int>(j)][0] = r * r;
        }
        if (kernel::make_grnn_set(Xt, R, fk.second) != kNormal) return kOutOfMemory;
        fk.g2.assign(fold.expected.size(), Math::NAN);
    }
    return kNormal;
}

int Folds::predict(double sigma, const bool kinds[2], bool second) {
    std::vector<Task> tasks;
    // Pieces per fold and kind enough for kPiecesPerThread on every thread,
    // so a small well, a piece of kTaskTerms per fold, keeps more threads
    // busy than it has folds. Pieces are whole blocks of kBlock rows: the
    // kernel sees the same blocks, and gives the same bits, for any count.
    const std::uint64_t lists = folds_.size() * ((kinds[0] ? 1u : 0u) + (kinds[1] ? 1u : 0u));
    const std::uint64_t pieces = lists == 0
                                     ? 1
                                     : (std::uint64_t{threads_} * kPiecesPerThread + lists - 1) /
                                           lists;
    for (unsigned int f = 0; f < folds_.size(); ++f) {
        const Fold& fold = *folds_[f];
        const unsigned int t = fold.T.M();
        const std::uint64_t m = fold.train.size() > 0 ? fold.train.size() : 1;
        std::uint64_t per = std::min<std::uint64_t>(kTaskTerms / m, (t + pieces - 1) / pieces);
        per = per < kBlock ? kBlock : (per + kBlock - 1) / kBlock * kBlock;
        for (unsigned int k = 0; k < 2; ++k) {
            if (!kinds[k]) continue;
            for (std::uint64_t r0 = 0; r0 < t; r0 += per)
                tasks.push_back({f, k, static_cast<unsigned int>(r0),
                                 static_cast<unsigned int>(r0 + per < t ? r0 + per : t), second});
        }
    }
    return run_tasks(tasks, -2.0 * sigma * sigma);
}

int Folds::run_tasks(const std::vector<Task>& tasks, double denom) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> no_memory{false};
    bool canceled = false;
    auto compute = [&](kernel::BorrowedSet& own, const Task& task) {
        Fold& fold = *folds_[task.fold];
        FoldKind& fk = fold.kind[task.kind];
        if (!own.borrow(task.second ? fk.second : fk.set)) return false;
        std::vector<double>& out = task.second ? fk.g2 : fk.g;
        const double* rows[kBlock];
        kernel::GrnnSums sums[kBlock];
        for (unsigned int i0 = task.r0; i0 < task.r1; i0 += kBlock) {
            const unsigned int i1 = task.r1 - i0 < kBlock ? task.r1 : i0 + kBlock;
            for (unsigned int i = i0; i < i1; ++i) rows[i - i0] = fold.T[i].data;
            if (denom == 0.0) {
                // A width whose square underflows weighs nothing: no support.
                for (unsigned int i = i0; i < i1; ++i) out[i] = Math::NAN;
                continue;
            }
            kernel::grnn_sums(own.set(), rows, i1 - i0, denom, false, 0.0, sums);
            for (unsigned int i = i0; i < i1; ++i) {
                const kernel::GrnnSums& z = sums[i - i0];
                out[i] = z.W != 0.0 ? z.V / z.W : Math::NAN;
            }
        }
        return true;
    };
    // host: the caller's thread, the only one to read the host's flags.
    auto loop = [&](bool host) {
        kernel::BorrowedSet own;
        for (;;) {
            if (host && detail::cancel_requested(cb_)) {
                canceled = true;
                stop.store(true);
            }
            if (stop.load()) return;
            const std::size_t k = next.fetch_add(1);
            if (k >= tasks.size()) return;
            if (!compute(own, tasks[k])) {
                no_memory.store(true);
                stop.store(true);
            }
        }
    };
    const std::size_t want = threads_ < tasks.size() ? threads_ : tasks.size();
    detail::launch_workers(
        want > 1 ? static_cast<unsigned int>(want - 1) : 0u, [&] { loop(false); },
        [&](unsigned int) { loop(true); });
    if (no_memory.load()) return kOutOfMemory;
    return canceled ? kCanceled : kNormal;
}

void Folds::keep(unsigned int kind) {
    for (auto& fp : folds_) fp->kind[kind].kept = fp->kind[kind].g;
}

void Folds::restore(unsigned int kind) {
    for (auto& fp : folds_) fp->kind[kind].g.swap(fp->kind[kind].kept);
}

width_score Folds::score(double sigma, unsigned int kind) const {
    double sq = 0.0;
    unsigned int covered = 0;
    for (const auto& fp : folds_) {
        const Fold& fold = *fp;
        const FoldKind& fk = fold.kind[kind];
        for (std::size_t r = 0; r < fold.expected.size(); ++r) {
            bool has = false;
            const double p = predicted(fk, r, has);
            covered += has ? 1 : 0;
            const double e = fold.expected[r] - p;
            sq += e * e;
        }
    }
    width_score w;
    w.sigma = sigma;
    w.rms = std::ldexp(std::sqrt(sq / rows_), exponent_);
    w.coverage = static_cast<double>(covered) / rows_;
    return w;
}

void Folds::calibration(unsigned int kind, double& scale, double& within1, double& within2) const {
    // q = |e| / s for every held-out row with support.
    std::vector<double> q;
    for (const auto& fp : folds_) {
        const Fold& fold = *fp;
        const FoldKind& fk = fold.kind[kind];
        for (std::size_t r = 0; r < fold.expected.size(); ++r) {
            bool has = false;
            const double p = predicted(fk, r, has);
            if (!has || isnan(fk.g2[r])) continue;
            const double mean = fk.g[r] - fk.offset;  // the residuals' weighted mean
            const double var = fk.g2[r] - mean * mean;
            const double s = var > 0.0 ? std::sqrt(var) : 0.0;
            const double e = std::fabs(fold.expected[r] - p);
            q.push_back(e == 0.0 ? 0.0 : e / s);
        }
    }
    scale = within1 = within2 = Math::NAN;
    if (q.empty()) return;
    // The median |e| of a Gaussian error is 0.6745 of its standard
    // deviation: the scale that makes the median row's error that share of
    // its spread. The kernel-weighted spread also holds the target's own
    // change across the kernel, and misses the error of the mean itself; one
    // factor for the whole model is what the folds can tell apart.
    std::vector<double> sorted(q);
    const std::size_t h = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + h, sorted.end());
    scale = sorted[h] / 0.6744897501960817;
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    std::size_t in1 = 0, in2 = 0;
    for (double x : q) {
        in1 += x <= scale ? 1 : 0;
        in2 += x <= 2.0 * scale ? 1 : 0;
    }
    within1 = static_cast<double>(in1) / q.size();
    within2 = static_cast<double>(in2) / q.size();
}

// a is better than b: a width that predicts some row beats one that
// predicts none (whose score is only the training mean's, and which no
// prediction could use); then the lower rms, where rms within `tie` of each
// other are equal; on equal rms the higher coverage, then the larger width,
// the smoother model. A NaN rms is never better.
bool better(const width_score& a, const width_score& b, double tie) {
    if (isnan(a.rms)) return false;
    if (isnan(b.rms)) return true;
    if ((a.coverage > 0.0) != (b.coverage > 0.0)) return a.coverage > 0.0;
    if (!(std::fabs(a.rms - b.rms) <= tie)) return a.rms < b.rms;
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

std::size_t best_of(const std::vector<width_score>& tried, double tie) {
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < tried.size(); ++i)
        if (better(tried[i], tried[chosen], tie)) chosen = i;
    return chosen;
}

}  // namespace

int run(const CMatrix& X, const CMatrix& Y, const width_options& o, const Plan& plan, Outcome& out,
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
    CMatrix& Xr = const_cast<CMatrix&>(X);
    const int sx = Math::minmax_normalization(Xr, Xn);
    if (sx == kOutOfMemory) return kOutOfMemory;
    const CMatrix& scaled = sx == kNormal ? static_cast<const CMatrix&>(Xn) : X;

    // Y is used as it is: normalized_predict maps Y affinely and back, and
    // a weighted mean commutes with that map, so the scores come out in Y's
    // units directly. Only targets so large (or small) that their squares
    // would overflow (or underflow) are scaled, by a power of two, which is
    // exact: the fold sums and scores are then those of the ordinary
    // targets, and the rms is scaled back.
    double top = 0.0;
    for (unsigned int i : usable) top = std::max(top, std::fabs(Y[i][0]));
    const int exponent = top > 0.0 && std::isfinite(top) && std::abs(std::ilogb(top)) > kScaleBeyond
                             ? std::ilogb(top)
                             : 0;
    const double tie = kRmsTie * top;
    detail::OwnedMatrix Ys;
    if (exponent != 0) {
        Ys.Resize(m, 1);
        if (!Ys.ok()) return kOutOfMemory;
        for (unsigned int i = 0; i < m; ++i) Ys[i][0] = std::ldexp(Y[i][0], -exponent);
    }
    const CMatrix& Yt = exponent != 0 ? static_cast<const CMatrix&>(Ys) : Y;
    // What the folds will hold at once: per fold and trend kind a compacted
    // copy of its training rows (at most u of them, n + 1 numbers each),
    // its held-out rows, and about a dozen numbers per usable row in the
    // fold's lists. Asked for first, without touching it, so that a search
    // too large for the memory left ends with 1023 before any of the
    // lists, which are standard containers, is grown.
    {
        const unsigned int kinds = (plan.kinds[0] ? 1u : 0u) + (plan.kinds[1] ? 1u : 0u);
        const std::uint64_t u = usable.size(), n = X.N();
        const std::uint64_t need = std::uint64_t{o.folds} * u * (n + 1) * sizeof(double) * kinds +
                                   u * n * sizeof(double) + std::uint64_t{o.folds} * u * 12;
        const std::unique_ptr<char[]> probe(
            need < std::numeric_limits<std::size_t>::max()
                ? detail::try_new_array<char>(static_cast<std::size_t>(need))
                : nullptr);
        if (!probe) return kOutOfMemory;
    }
    Folds folds(scaled, Yt, exponent, o.threads, callback);
    const int sb = folds.build(usable, o.folds, o.block, o.gap, plan.kinds);
    if (sb != kNormal) return sb;
    const unsigned int u = folds.rows();

    const unsigned int kinds = (plan.kinds[0] ? 1u : 0u) + (plan.kinds[1] ? 1u : 0u);
    const unsigned int W = (kinds == 2 ? o.grid + (o.grid + 1) / 2 + (o.grid % 2 == 0 ? 1 : 0)
                                       : o.grid) +
                           o.refine;
    const std::uint64_t total = std::uint64_t{u} * W;
    std::uint64_t scored = 0;
    for (unsigned int k = 0; k < 2; ++k) {
        out.search[k].rows = u;
        if (plan.kinds[k]) out.search[k].tried.reserve(k == 0 ? W : W);
    }
    // Scores sigma for the kinds asked, one Progress per kind scored; the
    // predictions of each kind's best width so far are kept for the
    // calibration, so that it needs no second pass at that width.
    std::size_t best_at[2] = {0, 0};
    auto tryout = [&](double sigma, const bool which[2]) {
        const int st = folds.predict(sigma, which, false);
        if (st != kNormal) return st;
        for (unsigned int k = 0; k < 2; ++k) {
            if (!which[k]) continue;
            std::vector<width_score>& tried = out.search[k].tried;
            tried.push_back(folds.score(sigma, k));
            if (tried.size() == 1 || better(tried.back(), tried[best_at[k]], tie)) {
                best_at[k] = tried.size() - 1;
                if (plan.calibrate) folds.keep(k);
            }
            send_progress(callback, u * ++scored, total);
        }
        return kNormal;
    };

    // The grid, its ends exact.
    const double a0 = std::log(o.low), a1 = std::log(o.high);
    std::vector<double> grid(o.grid);
    for (unsigned int i = 0; i < o.grid; ++i)
        grid[i] = i == 0            ? o.low
                  : i + 1 == o.grid ? o.high
                                    : std::exp(a0 + (a1 - a0) * i / (o.grid - 1));
    // With both kinds the constant one is scored at every other grid width
    // (and the last): its curve is as smooth as the linear one's, and the
    // golden steps refine whichever wins, so the coarser grid costs little
    // accuracy for a quarter of the search's time.
    std::vector<unsigned int> points[2];
    for (unsigned int i = 0; i < o.grid; ++i) {
        bool which[2] = {plan.kinds[kConstant], plan.kinds[kLinear]};
        if (kinds == 2 && i % 2 == 1 && i + 1 != o.grid) which[kConstant] = false;
        for (unsigned int k = 0; k < 2; ++k)
            if (which[k]) points[k].push_back(i);
        const int st = tryout(grid[i], which);
        if (st != kNormal) return st;
    }

    // The kind: the linear trend unless the constant one is plainly better.
    Kind kind = plan.kinds[kLinear] ? kLinear : kConstant;
    if (kinds == 2) {
        const double c = out.search[kConstant].tried[best_of(out.search[kConstant].tried, tie)].rms;
        const double l = out.search[kLinear].tried[best_of(out.search[kLinear].tried, tie)].rms;
        if (!(c >= (1.0 - plan.tolerance) * l) && !isnan(c)) kind = kConstant;
        if (isnan(l) && !isnan(c)) kind = kConstant;
    }
    out.chosen = kind;
    width_search& s = out.search[kind];
    const std::vector<unsigned int>& at = points[kind];
    const std::size_t best = best_of(s.tried, tie);
    s.at_edge = best == 0 || best + 1 == at.size();

    // Golden section on the bracket (a, c, z) in log sigma, c the best so
    // far, between the grid widths scored around it. At an end of the grid
    // a = c or c = z: the steps then search the one segment there is.
    const bool only[2] = {kind == kConstant, kind == kLinear};
    double a = std::log(grid[at[best > 0 ? best - 1 : 0]]);
    double z = std::log(grid[at[best + 1 < at.size() ? best + 1 : best]]);
    double c = std::log(grid[at[best]]);
    width_score fc = s.tried[best];
    for (unsigned int k = 0; k < o.refine; ++k) {
        const double x = z - c >= c - a ? c + kGoldenStep * (z - c) : c - kGoldenStep * (c - a);
        const int st = tryout(std::exp(x), only);
        if (st != kNormal) return st;
        const width_score fx = s.tried.back();
        if (better(fx, fc, tie)) {
            (x > c ? a : z) = c;
            c = x;
            fc = fx;
        } else {
            (x > c ? z : a) = x;
        }
    }

    const std::size_t chosen = best_of(s.tried, tie);
    // Every width tried left every row without a prediction: there is no
    // width to give (its scores are kept).
    if (!(s.tried[chosen].coverage > 0.0)) return kDensityIncomplete;
    for (unsigned int k = 0; k < 2; ++k) {
        if (!plan.kinds[k]) continue;
        width_search& sk = out.search[k];
        const std::size_t ck = k == kind ? chosen : best_of(sk.tried, tie);
        sk.sigma = sk.tried[ck].sigma;
        sk.rms = sk.tried[ck].rms;
        sk.coverage = sk.tried[ck].coverage;
        if (k != kind) {
            const std::size_t bk = best_of(sk.tried, tie);
            sk.at_edge = bk == 0 || bk + 1 == points[k].size();
        }
    }

    if (plan.calibrate) {
        folds.restore(kind);
        int st = folds.build_second(kind);
        if (st == kNormal) st = folds.predict(s.sigma, only, true);
        if (st != kNormal) return st;
        folds.calibration(kind, out.scale, out.within1, out.within2);
    }
    if (callback != nullptr) callback->Finish();
    return kNormal;
}

}  // namespace cv

namespace {

bool options_valid(const width_options& o) {
    return o.folds >= 2 && o.grid >= 2 && o.threads >= 1 && std::isfinite(o.low) &&
           std::isfinite(o.high) && o.low > 0.0 && o.high > o.low && cv::usable_width(o.low);
}

}  // namespace

int choose_width(CMatrix& X, CMatrix& Y, const width_options& options, width_search& search,
                 IAbsProgressEvents_AutoTime* callback) {
    if (!options_valid(options)) detail::contract_exit();
    search = width_search();
    try {
        cv::Outcome out;
        const int status = cv::run(X, Y, options, cv::Plan(), out, callback);
        search = std::move(out.search[cv::kConstant]);
        if (status != kNormal) search.sigma = search.rms = search.coverage = Math::NAN;
        if (search.tried.empty()) search.rows = 0;
        return status;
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
