// Complete GRNN runs (normalize, predict, denormalize, score) and the
// accuracy figures.
//
// The accuracy of a prediction p against expected values e is one minus the
// mean relative error r_i = |p_i - e_i| / (hi - lo), the error measured in
// units of the expected range, so that it compares across curves of
// different units. The spread is the sample standard deviation of the r_i.
// A difference beyond the largest double is taken of the halves, which
// gives the same r_i without the overflow.
#include <cmath>

#include "dense/owned.h"
#include "dense/working_copy.h"
#include "tessel/grnn.h"
#include "tessel/toolbox.h"

namespace Ostrin {
namespace Algorithm {
namespace Tessel {

using Math::isnan;

namespace {

// The fixed error of a row whose prediction is missing while its expected
// value is known: a tenth of the expected range.
constexpr double kMissingPredictionError = 0.1;

constexpr double kDefaultTolerance = 0.001;

// Predicts on a fresh model; selection only when select is set.
int scored_run(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S, CMatrix& C,
               double sigma, bool select, double theta, double& accuracy, double& spread,
               double& correlation, IAbsProgressEvents_AutoTime* callback) {
    // The prediction would overwrite the values it is to be scored against.
    if (detail::shares_storage(E, P) || detail::shares_storage(E, S) ||
        detail::shares_storage(E, C))
        return kSameMatrix;

    CGRNN model;
    model.LinkData(X, Y, T);
    model.SetCallBack(callback);
    if (select) model.set_SampleSelectionThreshold(theta);
    const int status = model.normalized_predict(P, S, C, sigma);

    accuracy = 0.0;
    correlation = 0.0;
    if (E.isempty()) return status;
    if (E.M() != P.M()) return kInvalidExpected;

    if (callback != nullptr) callback->Message("GRNN: Calculating the accuracy...");
    Math::abs_corrcoef(P, E, correlation);
    normalized_accuracy(P, E, accuracy, spread);
    return status;
}

}  // namespace

int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S, CMatrix& C,
         double sigma, double& accuracy, double& spread, double& correlation,
         IAbsProgressEvents_AutoTime* callback) {
    return scored_run(X, Y, T, E, P, S, C, sigma, false, 0.0, accuracy, spread, correlation,
                      callback);
}

int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& E, CMatrix& P, CMatrix& S, CMatrix& C,
         double sigma, double theta, double& accuracy, double& spread, double& correlation,
         IAbsProgressEvents_AutoTime* callback) {
    return scored_run(X, Y, T, E, P, S, C, sigma, true, theta, accuracy, spread, correlation,
                      callback);
}

int GRNN(CMatrix& X, CMatrix& Y, CMatrix& T, CMatrix& P, CMatrix& S, CMatrix& C, double sigma,
         IAbsProgressEvents_AutoTime* callback) {
    CGRNN model;
    model.LinkData(X, Y, T);
    model.SetCallBack(callback);
    return model.normalized_predict(P, S, C, sigma);
}

int normalized_accuracy(CMatrix& P, CMatrix& E, double& accuracy, double& spread) {
    const unsigned int k = P.M();
    accuracy = 0.0;
    spread = 0.0;
    if (E.M() != k || k == 0 || P.N() == 0 || E.N() == 0) return kAccuracySize;

    double hi = Math::NAN, lo = Math::NAN;
    for (unsigned int i = 0; i < k; ++i) {
        const double e = E[i][0];
        if (isnan(e)) continue;
        if (isnan(hi) || e > hi) hi = e;
        if (isnan(lo) || e < lo) lo = e;
    }

    detail::OwnedMatrix r(k, 1);
    if (!r.ok()) return kOutOfMemory;
    for (unsigned int i = 0; i < k; ++i) {
        const double p = P[i][0], e = E[i][0];
        double ri;
        if (isnan(e))
            ri = 0.0;  // nothing to compare against: the row counts as right
        else if (isnan(p))
            ri = kMissingPredictionError;
        else if (p == e)
            ri = 0.0;  // exact, even when the expected range is empty
        else if (std::isinf(hi - lo) || std::isinf(p - e))
            // Past the largest double in halves: the same quotient.
            ri = std::fabs(p / 2.0 - e / 2.0) / (hi / 2.0 - lo / 2.0);
        else
            ri = std::fabs(p - e) / (hi - lo);
        r[i][0] = ri;
    }

    detail::OwnedMatrix mu;
    Math::nan_mean(r, mu);
    if (!mu.ok()) return kOutOfMemory;
    const double a = 1.0 - mu[0][0];
    accuracy = a > 1.0 ? 1.0 : a < 0.0 ? 0.0 : a;  // NaN stays NaN
    spread = Math::stddev(r);
    return kNormal;
}

bool isabsequal(CMatrix& A, CMatrix& B, double tolerance) {
    if (&A == &B) return true;
    if (A.M() != B.M() || A.N() != B.N()) return false;
    for (unsigned int i = 0; i < A.M(); ++i)
        for (unsigned int j = 0; j < A.N(); ++j)
            if (std::fabs(std::fabs(A[i][j]) - std::fabs(B[i][j])) > tolerance) return false;
    return true;
}

bool isequal(double a, double b, double tolerance) { return tolerance > std::fabs(a - b); }

bool isequal(double a, double b) { return isequal(a, b, kDefaultTolerance); }

}  // namespace Tessel
}  // namespace Algorithm
}  // namespace Ostrin
