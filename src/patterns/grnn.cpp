// GRNN prediction: for every test row, the Gaussian-kernel weighted mean of
// the training targets,
//
//     P_i = sum_j w_ij Y(j,0) / sum_j w_ij,   w_ij = exp(d_ij / (-2 sigma^2)),
//     d_ij = sum_k (T(i,k) - X(j,k))^2,
//
// over the training rows that are usable (no NaN in the row nor in its
// target) and, with sample selection, closer than the radius n * theta.
// Besides P it gives the closeness sum S_i = sum_j (1 - d_ij) and the
// support C_i, the number of training rows used.
//
// Cost: t x m x n distance terms, all in predict_block. The NaN tests on
// the training data are done once per call (one mark per training row, and
// the usable rows copied once for the kernel), and the outer loop alone
// deals with events, cancellation and the outputs. Test rows are computed
// in blocks by the kernel of patterns/kernel.h, one SIMD lane per row, each
// row's sums still in training-row order. With several threads the blocks
// are shared out among them (patterns/row_blocks.h), over the same one
// copy of the training rows.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dense/owned.h"
#include "dense/working_copy.h"
#include "frame/cancel.h"
#include "frame/contract.h"
#include "patterns/kernel.h"
#include "patterns/row_blocks.h"
#include "tessel/grnn.h"
#include "tessel/toolbox.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::isnan;

namespace {

// Progress goes to the host once per this many test rows.
constexpr unsigned int kProgressStep = 100;
// Test rows computed together: a few kernel passes, short enough that
// progress still reaches the host at its usual pace.
constexpr unsigned int kBlockRows = 64;

// What predict_block reads: the training data, the marks and the kernel.
struct Training {
    const CMatrix& X;
    const CMatrix& Y;
    const unsigned char* unusable;  // one mark per training row
    unsigned int m;
    unsigned int n;
    bool select;         // sample selection on
    double radius;       // n * theta
    double neg_two_var;  // -2 sigma^2; 0 selects the sigma -> 0 limit
};

// One row of the outputs.
struct RowResult {
    double p;
    double s;
    double c;
};

bool row_has_nan(const double* t, unsigned int n) {
    for (unsigned int k = 0; k < n; ++k)
        if (isnan(t[k])) return true;
    return false;
}

// Summed in column order, so results do not depend on how a caller
// vectorizes other rows.
double squared_distance(const double* t, const double* x, unsigned int n) {
    double d = 0.0;
    for (unsigned int k = 0; k < n; ++k) {
        const double e = t[k] - x[k];
        d += e * e;
    }
    return d;
}

bool is_used(const Training& tr, double d) {
    // Strict, so a row at exactly the radius is left out.
    return !tr.select || tr.radius > d;
}

// The kernel-weighted mean for one test row from its sums over the used
// training rows.
RowResult weighted_result(const kernel::GrnnSums& z) {
    // A NaN W is not 0: it shows, as a NaN prediction, that something in
    // the data or in sigma was not a number.
    if (z.W != 0.0) return {z.V / z.W, z.s, z.c};
    return {Math::NAN, 0.0, z.c};
}

// The limit of the weighted mean as sigma -> 0+: every weight vanishes against
// that of the nearest rows, so the prediction is their mean target.
RowResult nearest_row(const Training& tr, const double* t) {
    double dmin = std::numeric_limits<double>::infinity();
    double V = 0.0, ties = 0.0, s = 0.0, c = 0.0;
    bool nan_distance = false;
    for (unsigned int j = 0; j < tr.m; ++j) {
        if (tr.unusable[j]) continue;
        const double d = squared_distance(t, tr.X[j].data, tr.n);
        if (!is_used(tr, d)) continue;
        s += 1.0 - d;
        c += 1.0;
        if (isnan(d)) {
            nan_distance = true;
        } else if (d < dmin) {
            dmin = d;
            V = tr.Y[j].data[0];
            ties = 1.0;
        } else if (d == dmin && ties > 0.0) {
            V += tr.Y[j].data[0];
            ties += 1.0;
        }
    }
    // Mirrors weighted_result: a NaN distance makes the weight sum NaN, and no
    // row at a finite distance makes it 0.
    if (nan_distance) return {Math::NAN, s, c};
    if (ties > 0.0) return {V / ties, s, c};
    return {Math::NAN, 0.0, c};
}

void store(CMatrix& P, CMatrix& S, CMatrix& C, unsigned int i, const RowResult& r) {
    P[i][0] = r.p;
    S[i][0] = r.s;
    C[i][0] = r.c;
}

// Rows i0 .. i1 - 1 of the outputs (i1 - i0 <= kBlockRows). set holds the
// usable training rows whenever sigma != 0.
void predict_block(const Training& tr, kernel::TrainingSet& set, const CMatrix& T, unsigned int i0,
                   unsigned int i1, CMatrix& P, CMatrix& S, CMatrix& C) {
    const double* rows[kBlockRows];
    unsigned int at[kBlockRows];
    std::size_t q = 0;
    for (unsigned int i = i0; i < i1; ++i) {
        // A missing input leaves nothing to measure; the row is missing as
        // a whole, not weighted over its other inputs.
        if (row_has_nan(T[i].data, tr.n))
            store(P, S, C, i, {Math::NAN, 0.0, 0.0});
        else if (tr.neg_two_var == 0.0)
            store(P, S, C, i, nearest_row(tr, T[i].data));
        else {
            rows[q] = T[i].data;
            at[q++] = i;
        }
    }
    if (q == 0) return;
    kernel::GrnnSums sums[kBlockRows];
    kernel::grnn_sums(set, rows, q, tr.neg_two_var, tr.select, tr.radius, sums);
    for (std::size_t k = 0; k < q; ++k) store(P, S, C, at[k], weighted_result(sums[k]));
}

// Sends the progress of rows i0 .. i1 - 1 and polls for a cancellation
// before each, in row order. Returns the row at which the host cancels, or
// i1.
unsigned int announce(IAbsProgressEvents_AutoTime* cb, unsigned int i0, unsigned int i1,
                      unsigned int t) {
    if (cb == nullptr) return i1;
    for (unsigned int i = i0; i < i1; ++i) {
        if (i > 0 && i % kProgressStep == 0) cb->Progress(i, t);
        if (detail::cancel_requested(cb)) return i;
    }
    return i1;
}

bool outputs_overlap(const CMatrix& P, const CMatrix& S, const CMatrix& C, const CMatrix& X,
                     const CMatrix& Y, const CMatrix& T) {
    const CMatrix* outs[] = {&P, &S, &C};
    const CMatrix* all[] = {&P, &S, &C, &X, &Y, &T};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 6; ++b)
            if (a != b && detail::shares_storage(*outs[a], *all[b])) return true;
    return false;
}

void require_linked(const CFunctionApproximator& model) {
    if (model.X == nullptr || model.Y == nullptr || model.T == nullptr) detail::contract_exit();
}

// The single number of Y's column 0 when it holds one value only (NaN left
// out); NaN when it holds none or several.
double constant_target(const CMatrix& Y) {
    double v = Math::NAN;
    if (Y.N() == 0) return v;
    for (unsigned int j = 0; j < Y.M(); ++j) {
        const double y = Y[j][0];
        if (isnan(y)) continue;
        if (isnan(v))
            v = y;
        else if (y != v)
            return Math::NAN;
    }
    return v;
}

}  // namespace

// ---- CFunctionApproximator ---------------------------------------------

CFunctionApproximator::CFunctionApproximator()
    : X(nullptr), Y(nullptr), T(nullptr), callback(nullptr) {}

void CFunctionApproximator::LinkData(CMatrix& x, CMatrix& y, CMatrix& t) {
    X = &x;
    Y = &y;
    T = &t;
}

void CFunctionApproximator::SetCallBack(IAbsProgressEvents_AutoTime* cb) { callback = cb; }

// ---- CGRNN ---------------------------------------------------------------

CGRNN::CGRNN() : sigma(1.0), sample_selection(false), threshold(0.0), threads(1) {}

void CGRNN::set_std(double s) { sigma = s; }
double CGRNN::get_std() const { return sigma; }
void CGRNN::set_SampleSelection(bool on) { sample_selection = on; }
void CGRNN::set_SampleSelectionThreshold(double theta) {
    threshold = theta;
    sample_selection = true;
}
double CGRNN::get_SampleSelectionThreshold() const { return threshold; }
void CGRNN::set_threads(unsigned int count) { threads = count; }
unsigned int CGRNN::get_threads() const { return threads; }

int CGRNN::predict(CMatrix& P, CMatrix& S, CMatrix& C) {
    require_linked(*this);
    const CMatrix& x = *X;
    const CMatrix& y = *Y;
    const CMatrix& tm = *T;
    const unsigned int m = x.M(), n = x.N(), t = tm.M();

    if (tm.N() != n) return kGrnnDimension;
    if (y.M() != m) return kGrnnSampleCount;
    if (outputs_overlap(P, S, C, x, y, tm)) return kSameMatrix;

    if (callback != nullptr) {
        callback->Message("GRNN is running...");
        callback->Start();
    }

    P.Resize(t, 1);
    S.Resize(t, 1);
    C.Resize(t, 1);
    if (P.GetErrorCode() != 0 || S.GetErrorCode() != 0 || C.GetErrorCode() != 0)
        return kOutOfMemory;
    Math::zeros(P);
    Math::zeros(S);
    Math::zeros(C);

    const std::unique_ptr<unsigned char[]> unusable(detail::try_new_array<unsigned char>(m));
    if (!unusable) return kOutOfMemory;
    // Target first, then the inputs from column 0: the first NaN decides.
    const bool has_target = y.N() > 0;
    for (unsigned int j = 0; j < m; ++j)
        unusable[j] = !has_target || isnan(y[j][0]) || row_has_nan(x[j].data, n);

    const Training tr{
        x, y, unusable.get(), m, n, sample_selection, n * threshold, -2.0 * sigma * sigma};
    kernel::TrainingSet set;
    if (tr.neg_two_var != 0.0 && kernel::make_grnn_set(x, y, set) != kNormal) return kOutOfMemory;

    // Every row's progress and poll, in row order, before its block is
    // computed; a cancel at row i computes only the rows before it, so
    // events and outputs are those of a row-by-row run on every thread
    // count.
    const bool canceled = kernel::run_row_blocks(
        threads, t, kBlockRows, set,
        [&](unsigned int i0, unsigned int i1) { return announce(callback, i0, i1, t); },
        [&](kernel::TrainingSet& own, unsigned int i0, unsigned int i1) {
            predict_block(tr, own, tm, i0, i1, P, S, C);
        });
    if (canceled) {
        callback->Message("Cancel the GRNN.");
        return kCanceled;
    }

    if (callback != nullptr) callback->Finish();
    return kNormal;
}

int CGRNN::predict(CMatrix& P, CMatrix& S, CMatrix& C, double s) {
    sigma = s;
    return predict(P, S, C);
}

int CGRNN::normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C) {
    require_linked(*this);
    CMatrix* const x = X;
    CMatrix* const y = Y;
    CMatrix* const t = T;
    if (outputs_overlap(P, S, C, *x, *y, *t)) return kSameMatrix;

    if (callback != nullptr) callback->Message("GRNN: Normalizing data...");

    detail::OwnedMatrix Xn, Tn, Yn, Pn;
    const int sx = Math::minmax_normalization(*x, Xn);
    const int st = Math::minmax_normalization(*x, *t, Tn);
    const int sy = Math::minmax_normalization(*y, Yn);
    if (sx == kOutOfMemory || st == kOutOfMemory || sy == kOutOfMemory) return kOutOfMemory;

    // A normalization refuses only a reference without rows or a column
    // count that differs from X's. Either way no scaling matters: there is
    // no training row to scale against, or predict refuses the shapes.
    // Handing on the raw matrix lets predict give the outputs and status
    // the plain model would.
    LinkData(sx == 0 ? Xn : *x, sy == 0 ? Yn : *y, st == 0 ? Tn : *t);
    int status = predict(Pn, S, C);

    if (callback != nullptr) callback->Message("GRNN: Denormalizing data...");

    if (status == kNormal && y->M() == 0) {
        // No training rows: every prediction is NaN and there is no range
        // to map it back through.
        P.Resize(Pn.M(), 1);
        if (P.GetErrorCode() != 0) status = kOutOfMemory;
    } else {
        const int sd = Math::denormalization(*y, Pn, P);
        // A prediction that cannot be mapped back was not delivered, so the
        // run must not report success.
        if (status == kNormal && sd != 0) status = sd;
        // A constant target has no range: it normalizes to 0 and the
        // denormalization gives 0 back, while every weighted mean of that
        // target is the constant itself.
        const double v = sd == 0 ? constant_target(*y) : Math::NAN;
        if (!isnan(v))
            for (unsigned int i = 0; i < P.M(); ++i)
                if (!isnan(P[i][0])) P[i][0] = v;
    }

    LinkData(*x, *y, *t);
    return status;
}

int CGRNN::normalized_predict(CMatrix& P, CMatrix& S, CMatrix& C, double s) {
    sigma = s;
    return normalized_predict(P, S, C);
}

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
