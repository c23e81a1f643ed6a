// The trend model: prediction = least-squares trend + GRNN of the trend's
// residuals, with the density of the training rows at every test row
// (relative to their own median density), the kernel-weighted spread of
// the residuals, and a flag where the test row lies outside the training
// box or the GRNN has no support.
//
// The trend is fitted once on the usable training rows (patterns/trend.h).
// Two compacted copies of the training rows are made for the kernel, one
// with the residuals r_j and one with r_j^2 as targets; one kernel pass
// over each gives W, sum w r and sum w r^2 for a test row, so
//     g = sum w r / W,   STD^2 = sum w r^2 / W - g^2   (clamped at 0).
// The residuals are centred by the trend, so the difference loses little.
// The median density is a third, smaller pass over (a sample of) the
// training rows themselves; the constant of the Parzen density cancels in
// the ratio.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "dense/owned.h"
#include "dense/working_copy.h"
#include "frame/cancel.h"
#include "frame/contract.h"
#include "patterns/borrowed_set.h"
#include "patterns/cross_validation.h"
#include "patterns/kernel.h"
#include "patterns/trend.h"
#include "patterns/workers.h"
#include "tessel/model.h"
#include "tessel/toolbox.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::isnan;

// ---- The trend ------------------------------------------------------------

namespace trend {

int fit(const CMatrix& X, const CMatrix& Y, const std::vector<unsigned int>& rows, bool linear,
        std::vector<double>& beta) {
    const unsigned int n = X.N();
    beta.assign(n + 1, 0.0);
    const std::size_t u = rows.size();
    if (u == 0) return kNormal;
    double sum = 0.0;
    for (unsigned int j : rows) sum += Y[j][0];
    beta[0] = sum / static_cast<double>(u);
    // Fewer rows than unknowns leave the least-squares trend undetermined:
    // the mean is all the rows say.
    if (!linear || u < n + 1u) return kNormal;

    // A = [1, x_j], b = y: HouseholderQR leaves R and the reflectors, Qsolve
    // turns b into Q^T b, Usolve back-substitutes with R. The target is
    // centred first, so that the intercept's reflector does not have to
    // carry a mean much larger than the residuals.
    const unsigned int m = static_cast<unsigned int>(u);
    detail::OwnedMatrix A(m, n + 1);
    detail::OwnedVec b(m);
    if (!A.ok() || !b.ok()) return kOutOfMemory;
    for (unsigned int r = 0; r < m; ++r) {
        A[r][0] = 1.0;
        for (unsigned int k = 0; k < n; ++k) A[r][k + 1] = X[rows[r]][k];
        b[r] = Y[rows[r]][0] - beta[0];
    }
    A.HouseholderQR();
    double rmax = 0.0;
    for (unsigned int k = 1; k <= n + 1; ++k) rmax = std::max(rmax, std::fabs(A(k, k)));
    // The usual numerical-rank cut: below it a diagonal of R is rounding
    // left of a column the others already span.
    const double tol = std::numeric_limits<double>::epsilon() * std::max(m, n + 1) * rmax;
    A.col_rank(tol);
    b.Qsolve(A);
    b.Usolve(A);
    const double mean = beta[0];
    for (unsigned int k = 0; k <= n; ++k) beta[k] = b[k];
    beta[0] += mean;
    for (double c : beta)
        if (!std::isfinite(c)) {
            // Inputs so large that the fit overflowed: keep the mean.
            beta.assign(n + 1, 0.0);
            beta[0] = mean;
            break;
        }
    return kNormal;
}

}  // namespace trend

namespace {

// Training rows used as probes of the median density: enough for a median
// within a few per cent (the density's own spread across a well is orders
// of magnitude), few enough that their pass costs at most 1024 m kernel
// terms, a fraction of the prediction's.
constexpr unsigned int kMedianProbes = 1024;
// Residuals whose largest magnitude lies beyond 2^+-kScaleBeyond are scaled
// for the kernel sums (as in the width search).
constexpr int kScaleBeyond = 400;
constexpr std::uint64_t kTaskTerms = std::uint64_t{1} << 24;
constexpr unsigned int kBlock = 64;

bool row_has_nan(const double* x, unsigned int n) {
    for (unsigned int k = 0; k < n; ++k)
        if (isnan(x[k])) return true;
    return false;
}

// Kernel sums of the query rows `rows` (pointers to n numbers each) over
// `set` (and the same over `second`, when given): W, V and V2 per row.
struct Sweep {
    std::vector<const double*> rows;
    std::vector<double> W, V, V2;
};

// Status 0, -1 (the caller's thread saw the host's flags before a piece
// of work) or kOutOfMemory. With `report`, Progress(i, total) for the
// first row i of every piece the caller's thread takes (i > 0).
int sweep(Sweep& q, kernel::TrainingSet& set, kernel::TrainingSet* second, double denom,
          bool select, double radius, unsigned int threads, IAbsProgressEvents_AutoTime* cb,
          bool report) {
    const std::size_t t = q.rows.size();
    q.W.assign(t, Math::NAN);
    q.V.assign(t, Math::NAN);
    q.V2.assign(t, Math::NAN);
    const std::uint64_t m = set.m > 0 ? set.m : 1;
    std::uint64_t per = kTaskTerms / m;
    per = per < kBlock ? kBlock : per - per % kBlock;
    const std::size_t tasks = static_cast<std::size_t>((t + per - 1) / per);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false}, no_memory{false};
    bool canceled = false;
    auto compute = [&](kernel::BorrowedSet& a, kernel::BorrowedSet& b, std::size_t r0,
                       std::size_t r1) {
        kernel::GrnnSums sums[kBlock];
        for (std::size_t i0 = r0; i0 < r1; i0 += kBlock) {
            const std::size_t c = r1 - i0 < kBlock ? r1 - i0 : kBlock;
            if (denom == 0.0) {
                // A width whose square underflows weighs nothing.
                for (std::size_t i = i0; i < i0 + c; ++i) q.W[i] = 0.0;
                continue;
            }
            kernel::grnn_sums(a.set(), &q.rows[i0], c, denom, select, radius, sums);
            for (std::size_t i = 0; i < c; ++i) {
                q.W[i0 + i] = sums[i].W;
                q.V[i0 + i] = sums[i].V;
            }
            if (second == nullptr) continue;
            kernel::grnn_sums(b.set(), &q.rows[i0], c, denom, select, radius, sums);
            for (std::size_t i = 0; i < c; ++i) q.V2[i0 + i] = sums[i].V;
        }
    };
    auto loop = [&](bool host) {
        kernel::BorrowedSet a, b;
        if (!a.borrow(set) || (second != nullptr && !b.borrow(*second))) {
            // A worker without scratch leaves its share to the others; the
            // caller's thread cannot.
            if (host) {
                no_memory.store(true);
                stop.store(true);
            }
            return;
        }
        for (;;) {
            if (host && detail::cancel_requested(cb)) {
                canceled = true;
                stop.store(true);
            }
            if (stop.load()) return;
            const std::size_t k = next.fetch_add(1);
            if (k >= tasks) return;
            const std::size_t r0 = k * per, r1 = std::min<std::size_t>(t, r0 + per);
            if (host && report && cb != nullptr && r0 > 0)
                cb->Progress(static_cast<unsigned int>(r0), static_cast<unsigned int>(t));
            compute(a, b, r0, r1);
        }
    };
    const std::size_t want = threads < tasks ? threads : tasks;
    detail::launch_workers(
        want > 1 ? static_cast<unsigned int>(want - 1) : 0u, [&] { loop(false); },
        [&](unsigned int) { loop(true); });
    if (no_memory.load()) return kOutOfMemory;
    return canceled ? kCanceled : kNormal;
}

double median(std::vector<double> v) {
    if (v.empty()) return Math::NAN;
    const std::size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + h, v.end());
    const double hi = v[h];
    if (v.size() % 2 == 1) return hi;
    const double lo = *std::max_element(v.begin(), v.begin() + h);
    return lo + (hi - lo) / 2.0;
}

bool settings_valid(const model_settings& s) {
    return (s.trend == kTrendNone || s.trend == kTrendLinear) && std::isfinite(s.sigma) &&
           s.sigma > 0.0 && s.threads >= 1 && std::isfinite(s.spread_scale) && s.spread_scale > 0.0;
}

bool options_valid(const model_options& o) {
    const width_options& w = o.width;
    return (o.trend == kTrendNone || o.trend == kTrendLinear || o.trend == kTrendAuto) &&
           o.tolerance >= 0.0 && o.tolerance < 1.0 && w.folds >= 2 && w.grid >= 2 &&
           w.threads >= 1 && std::isfinite(w.low) && std::isfinite(w.high) && w.low > 0.0 &&
           w.high > w.low && cv::usable_width(w.low);
}

// An output is one of the other six matrices, or shares its rows.
bool outputs_overlap(const CMatrix* const* all) {
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 7; ++b)
            if (a != b && detail::shares_storage(*all[a], *all[b])) return true;
    return false;
}

int run_predict(CMatrix& X, CMatrix& Y, CMatrix& T, const model_settings& o, CMatrix& P,
                CMatrix& STD, CMatrix& COV, CMatrix& F, IAbsProgressEvents_AutoTime* cb) {
    const unsigned int m = X.M(), n = X.N(), t = T.M();
    if (T.N() != n) return kGrnnDimension;
    if (Y.M() != m || Y.N() == 0) return kGrnnSampleCount;
    const CMatrix* all[] = {&P, &STD, &COV, &F, &X, &Y, &T};
    if (outputs_overlap(all)) return kSameMatrix;

    if (cb != nullptr) {
        cb->Message("GRNN: Predicting with the trend model...");
        cb->Start();
    }
    for (CMatrix* out : {&P, &STD, &COV, &F}) {
        out->Resize(t, 1);
        if (out->GetErrorCode() != 0) return kOutOfMemory;
    }

    std::vector<unsigned int> usable;
    for (unsigned int j = 0; j < m; ++j)
        if (!isnan(Y[j][0]) && !row_has_nan(X[j].data, n)) usable.push_back(j);
    if (usable.empty()) {
        // Nothing to learn from: every output stays NaN.
        if (cb != nullptr) cb->Finish();
        return kNormal;
    }

    detail::OwnedMatrix Xn, Tn, R, R2;
    if (Math::minmax_normalization(X, Xn) != kNormal ||
        Math::minmax_normalization(X, T, Tn) != kNormal)
        return kOutOfMemory;
    std::vector<double> beta;
    if (trend::fit(Xn, Y, usable, o.trend == kTrendLinear, beta) != kNormal) return kOutOfMemory;
    R.Resize(m, 1);
    R2.Resize(m, 1);
    if (!R.ok() || !R2.ok()) return kOutOfMemory;
    std::vector<double> lo(n, Math::NAN), hi(n, Math::NAN);
    // Residuals beyond 2^+-400 enter the sums times 2^-e (exact), so that
    // their squares neither overflow nor underflow; e = 0 otherwise.
    double top = 0.0;
    for (unsigned int j : usable)
        top = std::max(top, std::fabs(Y[j][0] - trend::at(beta, Xn[j].data)));
    const int e = top > 0.0 && std::isfinite(top) && std::abs(std::ilogb(top)) > kScaleBeyond
                      ? std::ilogb(top)
                      : 0;
    for (unsigned int j : usable) {
        const double r = std::ldexp(Y[j][0] - trend::at(beta, Xn[j].data), -e);
        R[j][0] = r;
        R2[j][0] = r * r;
        for (unsigned int k = 0; k < n; ++k) {
            const double x = X[j][k];
            if (isnan(lo[k]) || x < lo[k]) lo[k] = x;
            if (isnan(hi[k]) || x > hi[k]) hi[k] = x;
        }
    }
    // Resize left every other row NaN: the unusable rows stay out of both
    // sets.
    kernel::TrainingSet set, set2;
    if (kernel::make_grnn_set(Xn, R, set) != kNormal ||
        kernel::make_grnn_set(Xn, R2, set2) != kNormal)
        return kOutOfMemory;
    const double denom = -2.0 * o.sigma * o.sigma;
    const double radius = n * o.threshold;

    // The training set's own median density.
    Sweep probes;
    const std::size_t u = usable.size();
    const std::size_t np = u < kMedianProbes ? u : kMedianProbes;
    probes.rows.resize(np);
    for (std::size_t i = 0; i < np; ++i) probes.rows[i] = Xn[usable[i * u / np]].data;
    int st = sweep(probes, set, nullptr, denom, o.selection, radius, o.threads, cb, false);
    if (st != kNormal) return st;
    const double mid = median(probes.W);

    Sweep q;
    std::vector<unsigned int> at;
    for (unsigned int i = 0; i < t; ++i)
        if (!row_has_nan(Tn[i].data, n)) {
            q.rows.push_back(Tn[i].data);
            at.push_back(i);
        }
    st = sweep(q, set, &set2, denom, o.selection, radius, o.threads, cb, true);
    if (st != kNormal) return st;
    for (std::size_t r = 0; r < at.size(); ++r) {
        const unsigned int i = at[r];
        const double W = q.W[r];
        const double base = trend::at(beta, Tn[i].data);
        bool outside = false;
        for (unsigned int k = 0; k < n; ++k)
            outside = outside || T[i][k] < lo[k] || T[i][k] > hi[k];
        const bool support = W > 0.0 && std::isfinite(W);
        if (support) {
            const double g = q.V[r] / W;
            const double var = q.V2[r] / W - g * g;
            P[i][0] = base + std::ldexp(g, e);
            STD[i][0] = var > 0.0 ? o.spread_scale * std::ldexp(std::sqrt(var), e) : 0.0;
        } else {
            P[i][0] = base;
        }
        COV[i][0] = support ? W / mid : 0.0;
        F[i][0] = (outside ? kFlagExtrapolated : 0) + (support ? 0 : kFlagTrendOnly);
    }
    if (cb != nullptr) cb->Finish();
    return kNormal;
}

}  // namespace

// ---- Entries ----------------------------------------------------------------

int choose_model(CMatrix& X, CMatrix& Y, const model_options& options, model_search& search,
                 IAbsProgressEvents_AutoTime* callback) {
    if (!options_valid(options)) detail::contract_exit();
    search = model_search();
    try {
        cv::Plan plan;
        plan.kinds[cv::kConstant] = options.trend != kTrendLinear;
        plan.kinds[cv::kLinear] = options.trend != kTrendNone;
        plan.tolerance = options.tolerance;
        plan.calibrate = true;
        cv::Outcome out;
        const int status = cv::run(X, Y, options.width, plan, out, callback);
        search.none = std::move(out.search[cv::kConstant].tried);
        search.linear = std::move(out.search[cv::kLinear].tried);
        if (status != kNormal) return status;
        const width_search& s = out.search[out.chosen];
        search.trend = out.chosen == cv::kLinear ? kTrendLinear : kTrendNone;
        search.sigma = s.sigma;
        search.rms = s.rms;
        search.coverage = s.coverage;
        search.at_edge = s.at_edge;
        search.rows = s.rows;
        search.spread_scale = out.scale;
        search.within1 = out.within1;
        search.within2 = out.within2;
        return kNormal;
    } catch (const std::bad_alloc&) {
        search.sigma = search.rms = search.coverage = Math::NAN;
        return kOutOfMemory;
    }
}

int model_predict(CMatrix& X, CMatrix& Y, CMatrix& T, const model_settings& settings, CMatrix& P,
                  CMatrix& spread, CMatrix& coverage, CMatrix& flags,
                  IAbsProgressEvents_AutoTime* callback) {
    if (!settings_valid(settings)) detail::contract_exit();
    try {
        return run_predict(X, Y, T, settings, P, spread, coverage, flags, callback);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
