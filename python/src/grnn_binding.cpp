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

// (P, S, C, accuracy, spread, correlation); the figures are None without E.
py::tuple predict(const py::object& Xo, const py::object& Yo, const py::object& To, double sigma,
                  bool normalized, const py::object& threshold, const py::object& Eo,
                  long long threads_arg, const py::object& progress) {
    const Input x = matrix_input(Xo, "X", true);
    require_rows_and_columns(x);
    const Input y = column_input(Yo, "Y", x.rows, "X");
    const Input t = matrix_input(To, "T", true);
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
    const unsigned int wanted = count_option(threads_arg, 1, "threads");
    require_numbers_in_every_column(x);
    require_numbers_in_every_column(y);
    require_numbers_in_every_column(t);
    if (scored) require_numbers_in_every_column(e);
    require_finite(x);
    require_finite(y);
    require_finite(t);
    if (scored) require_finite(e);
    require_a_complete_row(x, &y, "training (X and Y)");

    // The copies of X, Y, T and E; the outputs; the normalized copies and
    // prediction; the library's compacted copy of the usable training rows
    // with their marks; the result arrays. Per thread the kernel's scratch
    // and the touched part of its stack.
    const auto m = static_cast<std::uint64_t>(x.rows), n = static_cast<std::uint64_t>(x.cols);
    const auto tr = static_cast<std::uint64_t>(t.rows);
    Footprint need;
    need.shared = (normalized ? 2 : 1) *
                      (matrix_bytes(m, n) + matrix_bytes(m, 1) + matrix_bytes(tr, n)) +
                  (scored ? matrix_bytes(tr, 1) : 0) + (normalized ? 4 : 3) * matrix_bytes(tr, 1) +
                  m * (n + 1) * sizeof(double) + m + 3 * tr * sizeof(double);
    need.per_thread = 8 * n * sizeof(double) + 64 * 1024;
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

}  // namespace

void bind_grnn(py::module_& m) {
    m.def("predict", &predict, py::arg("X"), py::arg("Y"), py::arg("T"), py::arg("sigma"),
          py::kw_only(), py::arg("normalized"), py::arg("threshold"), py::arg("E"),
          py::arg("threads"), py::arg("progress"),
          "predict(X, Y, T, sigma, *, normalized, threshold, E, threads, progress) -> "
          "(P, S, C, accuracy, spread, correlation)");
}

}  // namespace tessel_python
