// tessel._core.density: the library's Gaussian kernel density of probe rows
// among base rows, on the normalized (and, past three columns, principal
// component) space or on the values as they are, on several threads; and
// the coverage the tool reports, density over the median density of the
// base's own samples measured in the same call.
//
// Threads are the library's own: density and pca_normalized_density on
// `threads` threads give the same bits and events for every count.
//
// Coverage as `tessel density` measures it (tessel/well/coverage.h): the
// reference rows are appended to the probe rows so that they share the
// call's normalization.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <tessel/tessel.h>
#include <tessel/well/coverage.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"
#include "resources.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kNormal;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// (densities, coverage, base median) or densities alone.
py::object density(const py::object& Bo, const py::object& Po, double sigma, bool pca,
                   bool relative, long long threads_arg, const py::object& progress) {
    const Input b = matrix_input(Bo, "base", true);
    require_rows_and_columns(b);
    const Input p = matrix_input(Po, "probe", true);
    require_rows_and_columns(p);
    if (p.cols != b.cols)
        raise_value("probe has " + std::to_string(p.cols) + " columns, base has " +
                    std::to_string(b.cols));
    require_numbers_in_every_column(b);
    require_numbers_in_every_column(p);
    require_finite(b);
    require_finite(p);
    require_a_complete_row(b, nullptr, "base");
    const unsigned int wanted = count_option(threads_arg, 1, "threads");

    std::vector<py::ssize_t> reference;
    if (relative) {
        std::vector<py::ssize_t> complete;
        for (py::ssize_t i = 0; i < b.rows; ++i)
            if (b.complete(i)) complete.push_back(i);
        for (std::size_t r :
             tessel::well::evenly_spaced(complete.size(), tessel::well::kCoverageReferenceRows))
            reference.push_back(complete[r]);
    }
    const std::uint64_t mB = static_cast<std::uint64_t>(b.rows);
    const std::uint64_t mP = static_cast<std::uint64_t>(p.rows) + reference.size();
    const std::uint64_t n = static_cast<std::uint64_t>(b.cols);
    if (mP > static_cast<std::uint64_t>(kMaxExtent))
        raise_value("probe is too large for the library");
    // The copies of base and probe, the probe stacked over the reference
    // rows, the library's call and the result arrays.
    Footprint need = tessel::well::density_footprint(mB, mP, n);
    need.shared = tessel::well::add_bytes(
        need.shared, matrix_bytes(mB, n) + 2 * matrix_bytes(mP, n) + 2 * mP * sizeof(double));
    const unsigned int threads = threads_that_fit(need, wanted, "density");

    OwnedMatrix B, P, D;
    fill(B.M, b);
    fill(P.M, p);
    if (!reference.empty()) {
        // The reference rows below the probe's, in one matrix.
        OwnedMatrix R;
        R.M.Resize(static_cast<unsigned int>(reference.size()), static_cast<unsigned int>(n));
        if (R.M.GetErrorCode() != 0) throw std::bad_alloc();
        for (std::size_t r = 0; r < reference.size(); ++r)
            for (py::ssize_t j = 0; j < b.cols; ++j) R.M.rows[r].data[j] = b.at(reference[r], j);
        OwnedMatrix stacked;
        if (Math::m_concat(P.M, R.M, stacked.M) != kNormal) throw std::bad_alloc();
        std::swap(P.M, stacked.M);
    }
    Host host(progress, "tessel.density", static_cast<unsigned int>(mP));
    int status;
    {
        py::gil_scoped_release nogil;
        status = pca ? Tessel::pca_normalized_density(B.M, P.M, D.M, sigma, &host, threads)
                     : Tessel::density(B.M, P.M, D.M, sigma, &host, threads);
    }
    check_status(status, &host);
    if (!relative) return to_vector(D.M, false);

    const auto mp = static_cast<unsigned int>(p.rows);
    std::vector<double> ref;
    for (std::size_t r = 0; r < reference.size(); ++r) {
        const double d = D.M.rows[mp + r].data[0];
        if (!Math::isnan(d)) ref.push_back(d);
    }
    const double scale = tessel::well::quantile(ref, 0.5);
    py::array_t<double> dens(static_cast<py::ssize_t>(mp));
    py::array_t<double> rel(static_cast<py::ssize_t>(mp));
    double* d = dens.mutable_data();
    double* c = rel.mutable_data();
    for (unsigned int i = 0; i < mp; ++i) {
        d[i] = D.M.rows[i].data[0];
        c[i] = tessel::well::coverage(d[i], scale);
    }
    return py::make_tuple(dens, rel, scale, ref.size());
}

}  // namespace

void bind_density(py::module_& m) {
    m.def("density", &density, py::arg("base"), py::arg("probe"), py::arg("sigma"), py::kw_only(),
          py::arg("pca"), py::arg("relative"), py::arg("threads"), py::arg("progress"),
          "density(base, probe, sigma, *, pca, relative, threads, progress): the densities, or "
          "with relative (densities, coverage, base median, reference rows with a density).");
}

}  // namespace tessel_python
