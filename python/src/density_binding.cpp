// tessel._core.density: the library's Gaussian kernel density of probe rows
// among base rows, on the normalized (and, past three columns, principal
// component) space or on the values as they are, on several threads; and
// the coverage the tool reports, density over the median density of the
// base's own samples measured in the same call.
//
// Threads are the library's own: density and pca_normalized_density on
// `threads` threads give the same bits and events for every count.
//
// Coverage. As `tessel density` measures it: the reference rows are 500
// evenly spaced complete base rows, appended to the probe rows so that they
// share the call's normalization, and the coverage of a probe row is its
// density over the median density of the reference rows.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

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

// The reference rows of the coverage, as the tool takes them.
constexpr std::size_t kReferenceRows = 500;

// The tool's quantile: linear between the two nearest of the sorted values.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return Math::NAN;
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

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
        const std::size_t nref = std::min(kReferenceRows, complete.size());
        for (std::size_t r = 0; r < nref; ++r)
            reference.push_back(complete[r * complete.size() / nref]);
    }
    const std::uint64_t mB = static_cast<std::uint64_t>(b.rows);
    const std::uint64_t mP = static_cast<std::uint64_t>(p.rows) + reference.size();
    const std::uint64_t n = static_cast<std::uint64_t>(b.cols);
    if (mP > static_cast<std::uint64_t>(kMaxExtent))
        raise_value("probe is too large for the library");
    // The copies, the stacked and normalized matrices, the scores and the
    // two parts, the library's one copy of the complete base rows; per
    // thread its kernel scratch (16 probe rows) and the touched stack.
    Footprint need;
    need.shared = 4 * matrix_bytes(mB + mP, n) + 2 * matrix_bytes(mB + mP, 1) +
                  matrix_bytes(mP, 1) + 2 * mP * sizeof(double) + mB * n * sizeof(double);
    need.per_thread = 16 * n * sizeof(double) + 64 * 1024;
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
    const double scale = quantile(ref, 0.5);
    py::array_t<double> dens(static_cast<py::ssize_t>(mp));
    py::array_t<double> rel(static_cast<py::ssize_t>(mp));
    double* d = dens.mutable_data();
    double* c = rel.mutable_data();
    for (unsigned int i = 0; i < mp; ++i) {
        d[i] = D.M.rows[i].data[0];
        c[i] = Math::isnan(d[i]) || !(scale > 0) ? Math::NAN : d[i] / scale;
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
