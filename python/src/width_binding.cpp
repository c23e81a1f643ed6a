// tessel._core.choose_sigma: the library's K-fold cross-validated search for
// the kernel width, on the training rows as given to predict.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"
#include "resources.h"

namespace tessel_python {

namespace {

namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// (sigma, rms, coverage, rows, at_edge, curve_sigma, curve_rms,
// curve_coverage).
py::tuple choose_sigma(const py::object& Xo, const py::object& Yo, long long folds, double low,
                       double high, long long grid, long long refine, long long threads,
                       const py::object& progress) {
    const Input x = matrix_input(Xo, "X", true);
    require_rows_and_columns(x);
    const Input y = column_input(Yo, "Y", x.rows, "X");
    Tessel::width_options o;
    o.folds = count_option(folds, 2, "folds");
    o.grid = count_option(grid, 2, "grid");
    o.refine = count_option(refine, 0, "refine");
    o.threads = count_option(threads, 1, "threads");
    // The library counts the widths in an unsigned int.
    if (static_cast<long long>(o.grid) + o.refine > kMaxExtent)
        raise_value("grid + refine is too large for the library");
    if (!(std::isfinite(low) && std::isfinite(high) && low > 0.0 && high > low))
        raise_value(
            "need 0 < low < high, both finite, not low=" + std::string(py::repr(py::float_(low))) +
            ", high=" + std::string(py::repr(py::float_(high))));
    o.low = low;
    o.high = high;
    require_numbers_in_every_column(x);
    require_numbers_in_every_column(y);
    require_finite(x);
    require_finite(y);
    require_a_complete_row(x, &y, "training (X and Y)");

    // The library reports the rows predicted over those of the whole search;
    // told here, the callable hears (0, total) at the start as for predict.
    // Past an unsigned int the library scales its counts down, and the host
    // then learns the total from the first report.
    unsigned long long usable = 0;
    for (py::ssize_t i = 0; i < x.rows; ++i)
        usable += !std::isnan(y.at(i, 0)) && x.complete(i) ? 1 : 0;
    const unsigned long long total = usable * (static_cast<unsigned long long>(o.grid) + o.refine);

    // The copies of X and Y, the search's scaled copy and, per fold, the
    // copies of its rows (about K + 1 copies of X in all); per fold running
    // at once, the library's compacted copy of its training rows.
    const auto m = static_cast<std::uint64_t>(x.rows), n = static_cast<std::uint64_t>(x.cols);
    Footprint need;
    need.shared = (o.folds + 3ull) * (matrix_bytes(m, n) + matrix_bytes(m, 1)) +
                  4 * matrix_bytes(m, 1);
    need.per_thread = m * (n + 1) * sizeof(double) + m + 64 * 1024;
    o.threads = threads_that_fit(need, std::min(o.threads, o.folds), "choose_sigma");

    OwnedMatrix X, Y;
    fill(X.M, x);
    fill(Y.M, y);
    Host host(progress, "tessel.choose_sigma",
              total <= kMaxExtent ? static_cast<unsigned int>(total) : 0);
    Tessel::width_search search;
    int status;
    {
        py::gil_scoped_release nogil;
        status = Tessel::choose_width(X.M, Y.M, o, search, &host);
    }
    check_status(status, &host);

    const auto k = static_cast<py::ssize_t>(search.tried.size());
    py::array_t<double> curve_sigma(k), curve_rms(k), curve_coverage(k);
    double* sg = curve_sigma.mutable_data();
    double* e = curve_rms.mutable_data();
    double* c = curve_coverage.mutable_data();
    for (py::ssize_t i = 0; i < k; ++i) {
        const Tessel::width_score& w = search.tried[static_cast<std::size_t>(i)];
        sg[i] = w.sigma;
        e[i] = w.rms;
        c[i] = w.coverage;
    }
    return py::make_tuple(search.sigma, search.rms, search.coverage, search.rows, search.at_edge,
                          curve_sigma, curve_rms, curve_coverage);
}

// X's columns mapped onto [-1, 1] by their ranges, exactly as the search
// scales them before cutting folds: for a search whose folds run elsewhere.
py::array_t<double> search_scaled(const py::object& Xo) {
    const Input x = matrix_input(Xo, "X", true);
    require_rows_and_columns(x);
    OwnedMatrix X, Xn;
    fill(X.M, x);
    int status;
    {
        py::gil_scoped_release nogil;
        status = Math::minmax_normalization(X.M, Xn.M);
    }
    check_status(status, nullptr);
    return to_array(Xn.M);
}

}  // namespace

void bind_width(py::module_& m) {
    m.def("choose_sigma", &choose_sigma, py::arg("X"), py::arg("Y"), py::kw_only(),
          py::arg("folds"), py::arg("low"), py::arg("high"), py::arg("grid"), py::arg("refine"),
          py::arg("threads"), py::arg("progress"),
          "choose_sigma(X, Y, *, folds, low, high, grid, refine, threads, progress) -> (sigma, "
          "rms, coverage, rows, at_edge, curve_sigma, curve_rms, curve_coverage)");
    m.def("search_scaled", &search_scaled, py::arg("X"),
          "search_scaled(X) -> X's columns on [-1, 1] as choose_sigma scales them");
}

}  // namespace tessel_python
