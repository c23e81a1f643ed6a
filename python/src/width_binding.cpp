// tessel._core.choose_sigma: the library's K-fold cross-validated search for
// the kernel width, on the training rows as given to predict.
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

namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

struct WidthSearch {
    double sigma = Math::NAN, rms = Math::NAN, coverage = Math::NAN;
    unsigned int rows = 0;
    bool at_edge = false;
    py::array_t<double> curve_sigma, curve_rms, curve_coverage;
};

WidthSearch choose_sigma(const py::object& Xo, const py::object& Yo, long long folds, double low,
                         double high, long long grid, long long refine, long long threads,
                         const py::object& progress) {
    const Input x = matrix_input(Xo, "X");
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
    require_a_complete_row(x, &y, "training (X and Y)");

    // The library reports the rows predicted over those of the whole search;
    // told here, the callable hears (0, total) at the start as for predict.
    // Past an unsigned int the library scales its counts down, and the host
    // then learns the total from the first report.
    unsigned long long usable = 0;
    for (py::ssize_t i = 0; i < x.rows; ++i)
        usable += !std::isnan(y.at(i, 0)) && x.complete(i) ? 1 : 0;
    const unsigned long long total = usable * (static_cast<unsigned long long>(o.grid) + o.refine);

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

    WidthSearch r;
    r.sigma = search.sigma;
    r.rms = search.rms;
    r.coverage = search.coverage;
    r.rows = search.rows;
    r.at_edge = search.at_edge;
    const auto k = static_cast<py::ssize_t>(search.tried.size());
    r.curve_sigma = py::array_t<double>(k);
    r.curve_rms = py::array_t<double>(k);
    r.curve_coverage = py::array_t<double>(k);
    double* s = r.curve_sigma.mutable_data();
    double* e = r.curve_rms.mutable_data();
    double* c = r.curve_coverage.mutable_data();
    for (py::ssize_t i = 0; i < k; ++i) {
        const Tessel::width_score& w = search.tried[static_cast<std::size_t>(i)];
        s[i] = w.sigma;
        e[i] = w.rms;
        c[i] = w.coverage;
    }
    return r;
}

std::string repr_width_search(const WidthSearch& r) {
    return "WidthSearch(sigma=" + std::string(py::repr(py::float_(r.sigma))) +
           ", rms=" + std::string(py::repr(py::float_(r.rms))) +
           ", coverage=" + std::string(py::repr(py::float_(r.coverage))) +
           ", rows=" + std::to_string(r.rows) + ", widths=" + std::to_string(r.curve_sigma.size()) +
           (r.at_edge ? ", at_edge=True" : "") + ")";
}

}  // namespace

void bind_width(py::module_& m) {
    py::class_<WidthSearch>(m, "WidthSearch",
                            "Result of tessel.choose_sigma: the chosen width sigma (normalized "
                            "units), its cross-validated rms error (Y's units) and coverage (the "
                            "share of rows given a prediction), rows (the rows scored: those with "
                            "Y and every input), at_edge (the best grid width is low or high, so "
                            "the best width may lie outside), and the score curve as 1-D arrays "
                            "curve_sigma, curve_rms and curve_coverage, one entry per width in "
                            "the order tried: the grid ascending, then the refinement steps.")
        .def_readonly("sigma", &WidthSearch::sigma)
        .def_readonly("rms", &WidthSearch::rms)
        .def_readonly("coverage", &WidthSearch::coverage)
        .def_readonly("rows", &WidthSearch::rows)
        .def_readonly("at_edge", &WidthSearch::at_edge)
        .def_readonly("curve_sigma", &WidthSearch::curve_sigma)
        .def_readonly("curve_rms", &WidthSearch::curve_rms)
        .def_readonly("curve_coverage", &WidthSearch::curve_coverage)
        .def("__repr__", &repr_width_search);

    m.def("choose_sigma", &choose_sigma, py::arg("X"), py::arg("Y"), py::kw_only(),
          py::arg("folds") = 5, py::arg("low") = 0.005, py::arg("high") = 1.0, py::arg("grid") = 16,
          py::arg("refine") = 8, py::arg("threads") = 1, py::arg("progress") = py::none(),
          R"(The kernel width for predict, chosen by K-fold cross-validation on X and Y.

X (m x n) and Y (m values, 1-D or one column) are the training rows as
given to predict, in their own units: the search maps X's columns onto
[-1, 1] by X's ranges exactly as predict(normalized=True) does, so the
width found is the sigma to pass to predict with the same X, and the rms
errors come out in Y's units. Rows missing Y or an input are left out;
the others, in their order, are cut into `folds` contiguous blocks (depth
intervals: neighbouring samples of a log are near copies), and each block
is predicted from the rest. A row a width leaves without a prediction is
scored with the mean target of its block's training rows, so a small width
cannot win on the easy rows alone.

Widths tried: `grid` log-spaced from low to high (normalized units), then
`refine` golden-section steps around the best of them; the chosen one is
the lowest rms of all (on a tie the higher coverage, then the larger
width). threads: blocks predicted at once; every count gives the same
result. Needs folds >= 2, grid >= 2, refine >= 0, threads >= 1 and
0 < low < high (ValueError otherwise). Fewer usable rows than folds raises
TesselError 1005. Cancellation (Ctrl-C or an exception from progress) is
seen after each width. Returns a WidthSearch.)");
}

}  // namespace tessel_python
