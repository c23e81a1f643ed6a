// tessel._core.read_well and read_matrix: the library's well pair reader
// (prefix_info.txt and prefix_curves.txt) and matrix text file reader.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kNormal;
namespace Tessel = Ostrin::Algorithm::Tessel;

py::tuple read_well(const std::string& prefix, const py::object& progress) {
    Tessel::CWell well;
    Host host(progress, "tessel.read_well", 0);
    well.curves.SetCallBack(&host);
    {
        py::gil_scoped_release nogil;
        well.load_curve(prefix);
    }
    // Released before anything below can raise.
    struct Zap {
        Tessel::CWell& w;
        ~Zap() { w.zap(); }
    } zap{well};
    // A cancelled load reports 1024 like a broken file; the host knows better.
    host.raise_if_cancelled(host.failed() ? kCanceled : kNormal);
    if (well.GetErrorCode() != 0) raise_status(well.GetErrorCode());
    py::list names;
    for (int j = 0; j < well.curve_count; ++j) names.append(py::str(well.curve_names[j]));
    return py::make_tuple(to_array(well.curves), names);
}

py::array_t<double> read_matrix(const std::string& path, long long m, long long n,
                                const py::object& progress) {
    if (m < 0 || n < 0) raise_value("m and n must not be negative");
    if (m > kMaxExtent || n > kMaxExtent) raise_value("m or n is too large for the library");
    OwnedMatrix A;
    Host host(progress, "tessel.read_matrix", static_cast<unsigned int>(m));
    A.M.SetCallBack(&host);
    int status = kNormal;
    {
        py::gil_scoped_release nogil;
        A.M.LoadFromTextFile(path.c_str(), static_cast<unsigned int>(m),
                             static_cast<unsigned int>(n), status);
    }
    check_status(status, &host);
    return to_array(A.M);
}

}  // namespace

void bind_files(py::module_& m) {
    m.def("read_well", &read_well, py::arg("prefix"), py::kw_only(),
          py::arg("progress") = py::none(),
          R"(Reads the well files prefix + "_info.txt" and prefix + "_curves.txt".

Returns (curves, names): a samples x curves float64 array (NaN where a
value is missing) and the list of curve names, one per column. Raises
TesselError 1011 when the info file cannot be opened, 1024 when the files
are malformed or the curve file is missing.)");
    m.def("read_matrix", &read_matrix, py::arg("path"), py::arg("m"), py::arg("n"), py::kw_only(),
          py::arg("progress") = py::none(),
          R"(Reads an m x n matrix text file (tab-separated rows, no header).

Rows and columns the file does not reach are NaN. Raises TesselError 1011
when the file cannot be opened, 1012 when m or n is 0.)");
}

}  // namespace tessel_python
