// tessel._core.predict: the library's GRNN prediction of the test rows T
// from the training rows X and targets Y, normalized or raw, with sample
// selection, scored against expected targets E.
//
// A scored normalized run is the library's own complete run (GRNN), so its
// figures are exactly the library's; the other runs use the model and
// score the raw prediction as the complete run does.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kNormal;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

struct Prediction {
    py::array_t<double> P, S, C;
    py::object accuracy = py::none();
    py::object spread = py::none();
    py::object correlation = py::none();
    // The trend model's: None for the plain GRNN.
    py::object STD = py::none();
    py::object COVERAGE = py::none();
    py::object EXTRAPOLATED = py::none();
    py::object trend = py::none();
    py::object sigma = py::none();
};

// The trend model's run: choose_model first when sigma is "auto" (trend
// auto, linear or none), then model_predict. Called without the GIL.
int trend_run(Math::CMatrix& X, Math::CMatrix& Y, Math::CMatrix& T, double sigma, bool automatic,
              int trend, bool select, double theta, Math::CMatrix& P, Math::CMatrix& STD,
              Math::CMatrix& COV, Math::CMatrix& F, int& chosen, double& width,
              Ostrin::IAbsProgressEvents_AutoTime* host) {
    Tessel::model_settings s;
    s.trend = trend == Tessel::kTrendAuto ? Tessel::kTrendNone : trend;
    s.sigma = sigma;
    if (automatic) {
        Tessel::model_options o;
        o.trend = trend;
        Tessel::model_search search;
        const int st = Tessel::choose_model(X, Y, o, search, host);
        if (st != kNormal) return st;
        s.trend = search.trend;
        s.sigma = search.sigma;
        s.spread_scale = search.spread_scale;
    }
    s.selection = select;
    s.threshold = theta;
    chosen = s.trend;
    width = s.sigma;
    return Tessel::model_predict(X, Y, T, s, P, STD, COV, F, host);
}

Prediction predict(const py::object& Xo, const py::object& Yo, const py::object& To,
                   const py::object& sigma_o, bool normalized, const py::object& threshold,
                   const py::object& Eo, const py::object& progress, const std::string& trend_name,
                   bool coverage) {
    int trend = Tessel::kTrendNone;
    if (trend_name == "linear")
        trend = Tessel::kTrendLinear;
    else if (trend_name == "auto")
        trend = Tessel::kTrendAuto;
    else if (trend_name != "none")
        raise_value("trend must be 'none', 'linear' or 'auto', got '" + trend_name + "'");
    const bool automatic = py::isinstance<py::str>(sigma_o) &&
                           sigma_o.cast<std::string>() == "auto";
    if (!automatic && !PyNumber_Check(sigma_o.ptr()))
        raise_type("sigma must be a number or 'auto'");
    const double sigma = automatic ? 0.1 : static_cast<double>(py::float_(sigma_o));
    // The trend model predicts with a trend, with coverage asked for, or
    // with the width chosen here; the plain GRNN otherwise.
    const bool model = trend != Tessel::kTrendNone || coverage || automatic;
    if (model && !normalized)
        raise_value("the trend model (trend, coverage or sigma='auto') works on the normalized "
                    "data: normalized must be True");
    if (model && !automatic && !(std::isfinite(sigma) && sigma > 0))
        raise_value("sigma must be a finite number above 0 or 'auto'");
    const Input x = matrix_input(Xo, "X");
    require_rows_and_columns(x);
    const Input y = column_input(Yo, "Y", x.rows, "X");
    const Input t = matrix_input(To, "T");
    require_rows_and_columns(t);
    if (t.cols != x.cols)
        raise_value("T has " + std::to_string(t.cols) + " columns, X has " +
                    std::to_string(x.cols));
    const bool scored = !Eo.is_none();
    Input e;
    if (scored) e = column_input(Eo, "E", t.rows, "T");
    const bool select = !threshold.is_none();
    if (select && !PyNumber_Check(threshold.ptr()))
        raise_type("threshold must be None or a number");
    const double theta = select ? static_cast<double>(py::float_(threshold)) : 0.0;
    require_numbers_in_every_column(x);
    require_numbers_in_every_column(y);
    require_numbers_in_every_column(t);
    if (scored) require_numbers_in_every_column(e);
    require_a_complete_row(x, &y, "training (X and Y)");

    OwnedMatrix X, Y, T, E, P, S, C;
    fill(X.M, x);
    fill(Y.M, y);
    fill(T.M, t);
    if (scored) fill(E.M, e);
    Host host(progress, "tessel.predict", static_cast<unsigned int>(t.rows));

    int status;
    double accuracy = Math::NAN, spread = Math::NAN, correlation = Math::NAN;
    OwnedMatrix STD, COV, F;
    int chosen = Tessel::kTrendNone;
    double width = sigma;
    {
        py::gil_scoped_release nogil;
        if (model) {
            status = trend_run(X.M, Y.M, T.M, sigma, automatic, trend, select, theta, P.M, STD.M,
                               COV.M, F.M, chosen, width, &host);
            if (scored && status == kNormal) {
                Math::abs_corrcoef(P.M, E.M, correlation);
                Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
            }
        } else if (scored && normalized) {
            status = select ? Tessel::GRNN(X.M, Y.M, T.M, E.M, P.M, S.M, C.M, sigma, theta,
                                           accuracy, spread, correlation, &host)
                            : Tessel::GRNN(X.M, Y.M, T.M, E.M, P.M, S.M, C.M, sigma, accuracy,
                                           spread, correlation, &host);
        } else {
            Tessel::CGRNN model;
            model.LinkData(X.M, Y.M, T.M);
            model.SetCallBack(&host);
            if (select) model.set_SampleSelectionThreshold(theta);
            status = normalized ? model.normalized_predict(P.M, S.M, C.M, sigma)
                                : model.predict(P.M, S.M, C.M, sigma);
            if (scored && status == kNormal) {
                Math::abs_corrcoef(P.M, E.M, correlation);
                Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
            }
        }
    }
    check_status(status, &host);

    Prediction r;
    r.P = to_vector(P.M, false);
    if (model) {
        // The trend model has no closeness sum nor support count.
        S.M.Resize(P.M.M(), 1);
        C.M.Resize(P.M.M(), 1);
        r.STD = to_vector(STD.M, false);
        r.COVERAGE = to_vector(COV.M, false);
        for (unsigned int i = 0; i < F.M.M(); ++i)
            if (!Math::isnan(F.M[i][0]))
                F.M[i][0] = (static_cast<int>(F.M[i][0]) & Tessel::kFlagExtrapolated) != 0;
        r.EXTRAPOLATED = to_vector(F.M, false);
        r.trend = py::str(chosen == Tessel::kTrendLinear ? "linear" : "none");
        r.sigma = py::float_(width);
    }
    r.S = to_vector(S.M, false);
    r.C = to_vector(C.M, false);
    if (scored) {
        r.accuracy = py::float_(accuracy);
        r.spread = py::float_(spread);
        r.correlation = py::float_(correlation);
    }
    return r;
}

std::string repr_prediction(const Prediction& r) {
    std::string s = "Prediction(rows=" + std::to_string(r.P.size());
    if (!r.accuracy.is_none()) {
        s += ", accuracy=" + std::string(py::repr(r.accuracy)) +
             ", spread=" + std::string(py::repr(r.spread)) +
             ", correlation=" + std::string(py::repr(r.correlation));
    }
    return s + ")";
}

}  // namespace

void bind_grnn(py::module_& m) {
    py::class_<Prediction>(m, "Prediction",
                           "Result of tessel.predict: 1-D arrays P (prediction, NaN where a test "
                           "row has a missing value or no training row weighs in), S (closeness "
                           "sum) and C (support: training rows used); accuracy, spread and "
                           "correlation against E, or None when E was not given.")
        .def_readonly("P", &Prediction::P)
        .def_readonly("S", &Prediction::S)
        .def_readonly("C", &Prediction::C)
        .def_readonly("accuracy", &Prediction::accuracy)
        .def_readonly("spread", &Prediction::spread)
        .def_readonly("correlation", &Prediction::correlation)
        .def_readonly("STD", &Prediction::STD)
        .def_readonly("COVERAGE", &Prediction::COVERAGE)
        .def_readonly("EXTRAPOLATED", &Prediction::EXTRAPOLATED)
        .def_readonly("trend", &Prediction::trend)
        .def_readonly("sigma", &Prediction::sigma)
        .def("__repr__", &repr_prediction);

    m.def("predict", &predict, py::arg("X"), py::arg("Y"), py::arg("T"), py::arg("sigma"),
          py::kw_only(), py::arg("normalized") = true, py::arg("threshold") = py::none(),
          py::arg("E") = py::none(), py::arg("progress") = py::none(), py::arg("trend") = "none",
          py::arg("coverage") = false,
          R"(GRNN prediction of the test rows T from the training rows X and targets Y.

X (m x n), T (t x n), Y and E (m and t values, 1-D or one column); m, t, n
at least 1. For each test row the prediction is the Gaussian-kernel
weighted mean of the training targets, weights exp(-d / (2 sigma^2)), d
the squared distance; training rows with a missing value are left out.

normalized: map every column onto [-1, 1] first (X and T by X's ranges, Y
by its own) and map the prediction back, so sigma is a fraction of the
ranges; False predicts on the values as they are.
threshold: None, or theta to use only training rows with d < n * theta.
E: expected test targets (NaN where unknown); the result then carries
accuracy (1 minus the mean error relative to E's range), spread (the
standard deviation of those errors) and correlation (|r| of P and E).
trend: 'none' (the plain GRNN), 'linear' (a least-squares trend of Y on the
normalized inputs with a GRNN on its residuals; the trend alone where the
GRNN has no support) or 'auto' (chosen with the width by cross-validation
when sigma is 'auto'; the plain GRNN's trend otherwise).
sigma: a number, or 'auto' to choose it (and the trend) by the 5-fold
cross-validation of choose_sigma.
coverage: True to run the trend model even with trend 'none'. The trend
model (any trend but 'none', coverage=True, or sigma='auto') fills STD
(the kernel-weighted spread of the training targets around P, calibrated by
the cross-validation with sigma='auto'), COVERAGE (the training density at
each test row over its median at the training rows), EXTRAPOLATED (1.0
where an input lies outside the training range), trend and sigma (those
used); S and C are then NaN. Needs normalized=True.
Returns a Prediction.)");
}

}  // namespace tessel_python
