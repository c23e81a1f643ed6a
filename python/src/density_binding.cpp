// tessel._core.density: the library's Gaussian kernel density of probe rows
// among base rows, on the normalized (and, past three columns, principal
// component) space or on the values as they are.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

namespace Tessel = Ostrin::Algorithm::Tessel;

py::array_t<double> density(const py::object& Bo, const py::object& Po, double sigma, bool pca,
                            const py::object& progress) {
    const Input b = matrix_input(Bo, "base");
    require_rows_and_columns(b);
    const Input p = matrix_input(Po, "probe");
    require_rows_and_columns(p);
    if (p.cols != b.cols)
        raise_value("probe has " + std::to_string(p.cols) + " columns, base has " +
                    std::to_string(b.cols));
    require_numbers_in_every_column(b);
    require_numbers_in_every_column(p);
    require_a_complete_row(b, nullptr, "base");

    OwnedMatrix B, P, D;
    fill(B.M, b);
    fill(P.M, p);
    Host host(progress, "tessel.density", static_cast<unsigned int>(p.rows));
    int status;
    {
        py::gil_scoped_release nogil;
        status = pca ? Tessel::pca_normalized_density(B.M, P.M, D.M, sigma, &host)
                     : Tessel::density(B.M, P.M, D.M, sigma, &host);
    }
    check_status(status, &host);
    return to_vector(D.M, false);
}

}  // namespace

void bind_density(py::module_& m) {
    m.def("density", &density, py::arg("base"), py::arg("probe"), py::arg("sigma"), py::kw_only(),
          py::arg("pca") = true, py::arg("progress") = py::none(),
          R"(Gaussian kernel density of each probe row among the base rows (1-D array).

base (mB x n) and probe (mP x n), at least one row and column each.
pca=True: every column is first mapped onto [-1, 1] over base and probe
together and, with four or more columns, rotated onto the three principal
components of largest variance; sigma < 0 then raises TesselError (1020).
pca=False: the density of the values as they are; sigma <= 0 gives NaN.
A probe row with a missing value is NaN; base rows with one are left out.)");
}

}  // namespace tessel_python
