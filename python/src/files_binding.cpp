// tessel._core.read_well and read_matrix: the library's well pair reader
// (prefix_info.txt and prefix_curves.txt) and matrix text file reader, behind
// the checks the tool makes: a size the file cannot hold is refused, and one
// that cannot fit in memory too, before the loader allocates it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <tessel/tessel.h>
#include <tessel/well/text_files.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"
#include "resources.h"

namespace tessel_python {

namespace {

using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kNormal;
namespace Tessel = Ostrin::Algorithm::Tessel;

// A row count the file cannot hold is a damaged or mistyped size:
// ValueError, before anything is allocated.
void require_lines(const std::string& path, std::uint64_t rows, const std::string& who) {
    std::uint64_t bytes = 0;
    if (!tessel::well::holds_rows(path, rows, bytes))
        raise_value(who + std::to_string(rows) + " rows, more lines than " + path + " (" +
                    std::to_string(bytes) + " bytes) can hold");
}

// The loader's matrix, its line buffer and the result array must fit.
void require_room(std::uint64_t rows, std::uint64_t cols, const std::string& what) {
    if (rows == 0 || cols == 0) return;
    Footprint need;
    need.shared = matrix_bytes(rows, cols) + 30 * cols + rows * cols * sizeof(double);
    threads_that_fit(need, 1, what.c_str());
}

// (curves, names, lines of the curves file, info path, curves path), the
// names and paths as bytes.
py::tuple read_well(const std::string& prefix, const py::object& progress) {
    const std::string info_path = prefix + "_info.txt";
    const std::string curves_path = prefix + "_curves.txt";
    // The loader allocates what the info file declares: checked first.
    unsigned long long r = 0, k = 0;
    if (std::FILE* f = std::fopen(info_path.c_str(), "rb")) {
        if (std::fscanf(f, "%llu %llu", &r, &k) != 2) r = k = 0;
        std::fclose(f);
    }
    require_lines(curves_path, r, info_path + ": declares ");
    if (r > static_cast<unsigned long long>(kMaxExtent) ||
        k > static_cast<unsigned long long>(kMaxExtent))
        raise_value(info_path + ": declares " + std::to_string(r) + " x " + std::to_string(k) +
                    " values, too many for the library");
    require_room(r, k,
                 info_path + ": " + std::to_string(r) + " x " + std::to_string(k) + " values");
    const std::uint64_t lines = tessel::well::count_lines(curves_path);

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
    // Names are bytes here: a well's files may be Latin-1 as well as UTF-8.
    py::list names;
    for (int j = 0; j < well.curve_count; ++j) names.append(py::bytes(well.curve_names[j]));
    return py::make_tuple(to_array(well.curves), names, lines, py::bytes(info_path),
                          py::bytes(curves_path));
}

py::array_t<double> read_matrix(const std::string& path, long long m, long long n,
                                const py::object& progress) {
    if (m < 0 || n < 0) raise_value("m and n must not be negative");
    if (m > kMaxExtent || n > kMaxExtent) raise_value("m or n is too large for the library");
    require_lines(path, static_cast<std::uint64_t>(m), path + ": m = ");
    require_room(static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(n),
                 "read_matrix of " + std::to_string(m) + " x " + std::to_string(n) + " values");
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
    m.def("read_well", &read_well, py::arg("prefix"), py::kw_only(), py::arg("progress"),
          "read_well(prefix: bytes, *, progress) -> (curves, names as bytes, curve file lines, "
          "info path, curves path)");
    m.def("read_matrix", &read_matrix, py::arg("path"), py::arg("m"), py::arg("n"), py::kw_only(),
          py::arg("progress"), "read_matrix(path: bytes, m, n, *, progress) -> array");
}

}  // namespace tessel_python
