// tessel._core.predict: the library's GRNN prediction of the test rows T
// from the training rows X and targets Y, normalized or raw, with sample
// selection, scored against expected targets E.
//
// Every run is the library's model on `threads` threads, scored as the
// library's complete run (GRNN) scores: the figures are exactly the
// library's, and the same for every thread count. Before anything is
// copied, the run's memory is estimated and checked against the room this
// process has, so a run too large raises MemoryError instead of ending the
// interpreter.
#include <cmath>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"
#include "resources.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kNormal;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// The training rows X and targets Y, the test rows T and the expected
// targets E (None: not scored) of a prediction.
struct Inputs {
    Input x, y, t, e;
    bool scored = false;
};

// The four arguments with their shapes checked: X and T with rows and
// columns, alike in columns; Y one per row of X, E one per row of T.
Inputs inputs(const py::object& Xo, const py::object& Yo, const py::object& To,
              const py::object& Eo) {
    Inputs in;
    in.x = matrix_input(Xo, "X", true);
    require_rows_and_columns(in.x);
    in.y = column_input(Yo, "Y", in.x.rows, "X");
    in.t = matrix_input(To, "T", true);
    require_rows_and_columns(in.t);
    if (in.t.cols != in.x.cols)
        raise_value("T has " + std::to_string(in.t.cols) + " columns, X has " +
                    std::to_string(in.x.cols));
    in.scored = !Eo.is_none();
    if (in.scored) in.e = column_input(Eo, "E", in.t.rows, "T");
    return in;
}

// Their values: numbers in every column, no infinity, and one complete
// training row at least.
void require_values(const Inputs& in) {
    for (const Input* a : {&in.x, &in.y, &in.t}) require_numbers_in_every_column(*a);
    if (in.scored) require_numbers_in_every_column(in.e);
    for (const Input* a : {&in.x, &in.y, &in.t}) require_finite(*a);
    if (in.scored) require_finite(in.e);
    require_a_complete_row(in.x, &in.y, "training (X and Y)");
}

// (P, S, C, accuracy, spread, correlation); the figures are None without E.
py::tuple predict(const py::object& Xo, const py::object& Yo, const py::object& To, double sigma,
                  bool normalized, const py::object& threshold, const py::object& Eo,
                  long long threads_arg, const py::object& progress) {
    const Inputs in = inputs(Xo, Yo, To, Eo);
    const Input &x = in.x, &y = in.y, &t = in.t, &e = in.e;
    const bool scored = in.scored;
    const bool select = !threshold.is_none();
    if (select && !PyNumber_Check(threshold.ptr()))
        raise_type("threshold must be None or a number");
    const double theta = select ? static_cast<double>(py::float_(threshold)) : 0.0;
    const unsigned int wanted = count_option(threads_arg, 1, "threads");
    require_values(in);

    // The prediction's own peak, T being one call's test inputs, and the
    // copy of E.
    const auto m = static_cast<std::uint64_t>(x.rows), n = static_cast<std::uint64_t>(x.cols);
    const auto tr = static_cast<std::uint64_t>(t.rows);
    Footprint need = tessel::well::prediction_footprint(m, m, n, tr, tr, normalized);
    if (scored) need.shared = tessel::well::add_bytes(need.shared, matrix_bytes(tr, 1));
    const unsigned int threads = threads_that_fit(need, wanted, "predict");

    OwnedMatrix X, Y, T, E, P, S, C;
    fill(X.M, x);
    fill(Y.M, y);
    fill(T.M, t);
    if (scored) fill(E.M, e);
    Host host(progress, "tessel.predict", static_cast<unsigned int>(t.rows));

    int status;
    double accuracy = Math::NAN, spread = Math::NAN, correlation = Math::NAN;
    {
        py::gil_scoped_release nogil;
        // The library's complete scored run, GRNN, is this model, its
        // prediction and then its two scores: written out here only to
        // give the model its threads.
        Tessel::CGRNN model;
        model.LinkData(X.M, Y.M, T.M);
        model.SetCallBack(&host);
        model.set_threads(threads);
        if (select) model.set_SampleSelectionThreshold(theta);
        status = normalized ? model.normalized_predict(P.M, S.M, C.M, sigma)
                            : model.predict(P.M, S.M, C.M, sigma);
        if (scored && status == kNormal) {
            Math::abs_corrcoef(P.M, E.M, correlation);
            Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
        }
    }
    check_status(status, &host);

    py::object none = py::none();
    return py::make_tuple(to_vector(P.M, false), to_vector(S.M, false), to_vector(C.M, false),
                          scored ? py::object(py::float_(accuracy)) : none,
                          scored ? py::object(py::float_(spread)) : none,
                          scored ? py::object(py::float_(correlation)) : none);
}

// The trend model: choose_model first when sigma is None (trend auto,
// linear or none chosen with the width), then model_predict.
// (P, STD, COVERAGE, EXTRAPOLATED, trend, sigma, accuracy, spread,
// correlation); the figures are None without E.
py::tuple model_predict(const py::object& Xo, const py::object& Yo, const py::object& To,
                        const py::object& sigma_o, const std::string& trend_name,
                        const py::object& threshold, const py::object& Eo, long long threads_arg,
                        long long folds, const py::object& progress) {
    int trend = Tessel::kTrendNone;
    if (trend_name == "linear")
        trend = Tessel::kTrendLinear;
    else if (trend_name == "auto")
        trend = Tessel::kTrendAuto;
    else if (trend_name != "none")
        raise_value("trend must be 'none', 'linear' or 'auto', got '" + trend_name + "'");
    const bool automatic = sigma_o.is_none();
    const double sigma = automatic ? 0.1 : static_cast<double>(py::float_(sigma_o));
    if (!automatic && !(std::isfinite(sigma) && sigma > 0))
        raise_value("sigma must be a finite number above 0 or 'auto'");
    if (trend == Tessel::kTrendAuto && !automatic) trend = Tessel::kTrendNone;
    const Inputs in = inputs(Xo, Yo, To, Eo);
    const Input &x = in.x, &y = in.y, &t = in.t, &e = in.e;
    const bool scored = in.scored;
    const bool select = !threshold.is_none();
    const double theta = select ? static_cast<double>(py::float_(threshold)) : 0.0;
    const unsigned int wanted = count_option(threads_arg, 1, "threads");
    const unsigned int k = count_option(folds, 2, "folds");
    require_values(in);

    // The copies of X, Y, T and E, the normalized copies, two compacted
    // training sets, the folds' copies for a search (about three more of
    // X), the four outputs and the result arrays.
    const auto m = static_cast<std::uint64_t>(x.rows), n = static_cast<std::uint64_t>(x.cols);
    const auto tr = static_cast<std::uint64_t>(t.rows);
    Footprint need;
    need.shared = 2 * (matrix_bytes(m, n) + matrix_bytes(m, 1) + matrix_bytes(tr, n)) +
                  (scored ? matrix_bytes(tr, 1) : 0) + 2 * m * (n + 1) * sizeof(double) +
                  (automatic ? 3 * matrix_bytes(m, n + 2) : 0) + 4 * matrix_bytes(tr, 1) +
                  8 * tr * sizeof(double);
    need.per_thread = 16 * n * sizeof(double) + 64 * 1024;
    const unsigned int threads = threads_that_fit(need, wanted, "predict");

    OwnedMatrix X, Y, T, E, P, S, C, F;
    fill(X.M, x);
    fill(Y.M, y);
    fill(T.M, t);
    if (scored) fill(E.M, e);
    Host host(progress, "tessel.predict", static_cast<unsigned int>(t.rows));

    int status = kNormal;
    double accuracy = Math::NAN, spread = Math::NAN, correlation = Math::NAN;
    Tessel::model_settings st;
    st.trend = trend == Tessel::kTrendAuto ? Tessel::kTrendNone : trend;
    st.sigma = sigma;
    st.selection = select;
    st.threshold = theta;
    st.threads = threads;
    {
        py::gil_scoped_release nogil;
        if (automatic) {
            Tessel::model_options o;
            o.trend = trend;
            o.width.folds = k;
            o.width.threads = threads;
            Tessel::model_search search;
            status = Tessel::choose_model(X.M, Y.M, o, search, &host);
            st.trend = search.trend;
            st.sigma = search.sigma;
            st.spread_scale = search.spread_scale;
        }
        if (status == kNormal)
            status = Tessel::model_predict(X.M, Y.M, T.M, st, P.M, S.M, C.M, F.M, &host);
        if (scored && status == kNormal) {
            Math::abs_corrcoef(P.M, E.M, correlation);
            Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
        }
    }
    check_status(status, &host);
    for (unsigned int i = 0; i < F.M.M(); ++i)
        if (!Math::isnan(F.M[i][0]))
            F.M[i][0] = (static_cast<int>(F.M[i][0]) & Tessel::kFlagExtrapolated) != 0;

    py::object none = py::none();
    return py::make_tuple(to_vector(P.M, false), to_vector(S.M, false), to_vector(C.M, false),
                          to_vector(F.M, false),
                          py::str(st.trend == Tessel::kTrendLinear ? "linear" : "none"),
                          py::float_(st.sigma), scored ? py::object(py::float_(accuracy)) : none,
                          scored ? py::object(py::float_(spread)) : none,
                          scored ? py::object(py::float_(correlation)) : none);
}

}  // namespace

void bind_grnn(py::module_& m) {
    m.def("model_predict", &model_predict, py::arg("X"), py::arg("Y"), py::arg("T"),
          py::arg("sigma"), py::kw_only(), py::arg("trend"), py::arg("threshold"), py::arg("E"),
          py::arg("threads"), py::arg("folds"), py::arg("progress"),
          "model_predict(X, Y, T, sigma, *, trend, threshold, E, threads, folds, progress) -> "
          "(P, STD, COVERAGE, EXTRAPOLATED, trend, sigma, accuracy, spread, correlation); "
          "sigma None chooses it (and the trend) by cross-validation");
    m.def("predict", &predict, py::arg("X"), py::arg("Y"), py::arg("T"), py::arg("sigma"),
          py::kw_only(), py::arg("normalized"), py::arg("threshold"), py::arg("E"),
          py::arg("threads"), py::arg("progress"),
          "predict(X, Y, T, sigma, *, normalized, threshold, E, threads, progress) -> "
          "(P, S, C, accuracy, spread, correlation)");
}

}  // namespace tessel_python
