// tessel._core.read_las and write_las: the well component's LAS reader and
// writer, the ones the tool uses, so a file reads to the same doubles, with
// the same checks and warnings, in both.
//
// Text crosses as bytes: header fields, names and warnings are decoded on
// the Python side (UTF-8, or Latin-1 for a file that is not UTF-8) and
// encoded back the same way for writing. The reader runs on a thread of its
// own while the caller's thread, with the GIL released, looks for Ctrl-C
// every 50 ms and stops the reader through its cancellation flag.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tessel/well/families.h>
#include <tessel/well/las.h>

#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

namespace well = tessel::well;

py::tuple item_tuple(const well::LasItem& it) {
    return py::make_tuple(py::bytes(it.mnemonic), py::bytes(it.unit), py::bytes(it.value),
                          py::bytes(it.description));
}

py::list items(const std::vector<well::LasItem>& v) {
    py::list out;
    for (const well::LasItem& it : v) out.append(item_tuple(it));
    return out;
}

std::vector<well::LasItem> items_from(const py::handle& seq, const char* section) {
    std::vector<well::LasItem> out;
    for (const py::handle& h : seq) {
        const py::tuple t = py::reinterpret_borrow<py::tuple>(h);
        if (t.size() != 4)
            raise_value(std::string("a ~") + section +
                        " item must be (mnemonic, unit, value, description)");
        out.push_back({t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::string>(),
                       t[3].cast<std::string>()});
    }
    return out;
}

// Reads on a worker so that Ctrl-C is heard while a long file streams in;
// returns the reader's verdict.
bool read_cancellable(const std::string& path, well::LasFile& las, std::string& error,
                      bool& interrupted) {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool ok = false;
    std::exception_ptr failure;
    std::thread reader([&] {
        try {
            ok = well::read_las(path, las, error, &cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        done_cv.notify_all();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (done_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
        }
        if (interrupted) continue;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            // The signal's exception stays set; raised once the reader is joined.
            interrupted = true;
            cancel.store(true);
        }
    }
    reader.join();
    if (failure) std::rethrow_exception(failure);
    return ok;
}

// A dict of what the file holds: columns (records x curves, NaN for NULL),
// the four header sections as (mnemonic, unit, value, description) bytes,
// other (bytes lines), null (None without a NULL line), wrapped, warnings
// (bytes) and families (each curve's family name, None for none).
py::dict read_las(const std::string& path) {
    well::LasFile las;
    std::string error;
    bool ok = false, interrupted = false;
    {
        py::gil_scoped_release nogil;
        ok = read_cancellable(path, las, error, interrupted);
    }
    if (interrupted) throw py::error_already_set();
    if (!ok) raise_value(error);

    const auto records = static_cast<py::ssize_t>(las.record_count());
    const auto curves = static_cast<py::ssize_t>(las.columns.size());
    py::array_t<double> data({records, curves});
    double* p = data.mutable_data();
    for (py::ssize_t j = 0; j < curves; ++j) {
        const std::vector<double>& col = las.columns[static_cast<std::size_t>(j)];
        for (py::ssize_t i = 0; i < records; ++i) p[i * curves + j] = col[i];
    }
    const well::FamilyTable table;
    py::list families, other, warnings;
    for (const well::LasItem& c : las.curves) {
        const well::CurveFamily* f = table.of_mnemonic(c.mnemonic);
        families.append(f == nullptr ? py::object(py::none()) : py::object(py::str(f->name)));
    }
    for (const std::string& line : las.other) other.append(py::bytes(line));
    for (const std::string& w : las.warnings) warnings.append(py::bytes(w));

    py::dict out;
    out["columns"] = data;
    out["version"] = items(las.version);
    out["well"] = items(las.well);
    out["parameters"] = items(las.parameters);
    out["curves"] = items(las.curves);
    out["other"] = other;
    out["null"] = las.has_null ? py::object(py::float_(las.null_value)) : py::object(py::none());
    out["wrapped"] = las.wrapped;
    out["warnings"] = warnings;
    out["families"] = families;
    return out;
}

// Hands the writer's pieces to a file.
class FileSink final : public well::TextSink {
public:
    explicit FileSink(std::FILE* f) : f_(f) {}
    bool put(const char* p, std::size_t n) override { return std::fwrite(p, 1, n, f_) == n; }

private:
    std::FILE* f_;
};

// Writes a well given as the dict read_las returns (columns, the header
// sections, other, null): the writer recomputes STRT, STOP and STEP and
// chooses a NULL no value equals.
void write_las(const py::dict& w, const std::string& path) {
    well::LasFile las;
    las.version = items_from(w["version"], "Version");
    las.well = items_from(w["well"], "Well");
    las.parameters = items_from(w["parameters"], "Parameter");
    las.curves = items_from(w["curves"], "Curve");
    for (const py::handle& h : w["other"]) las.other.push_back(h.cast<std::string>());
    const py::object null = w["null"];
    las.has_null = !null.is_none();
    if (las.has_null) las.null_value = null.cast<double>();
    const auto data = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
        w["columns"]);
    if (!data || data.ndim() != 2) raise_value("the well's columns must be a 2-D array");
    const py::ssize_t records = data.shape(0), curves = data.shape(1);
    if (static_cast<std::size_t>(curves) != las.curves.size())
        raise_value("the well has " + std::to_string(curves) + " columns of values and " +
                    std::to_string(las.curves.size()) + " curves");
    if (curves == 0) raise_value("a LAS file needs at least its index curve");
    const double* p = data.data();
    las.columns.assign(static_cast<std::size_t>(curves),
                       std::vector<double>(static_cast<std::size_t>(records)));
    for (py::ssize_t i = 0; i < records; ++i)
        for (py::ssize_t j = 0; j < curves; ++j)
            las.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
                p[i * curves + j];

    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        raise_value(path + ": cannot be opened for writing (" + std::strerror(errno) + ")");
    bool ok;
    {
        py::gil_scoped_release nogil;
        FileSink sink(f);
        ok = well::write_las(las, sink);
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) raise_value(path + ": the write failed (" + std::strerror(errno) + ")");
}

}  // namespace

void bind_las(py::module_& m) {
    m.def("read_las", &read_las, py::arg("path"),
          "read_las(path: bytes) -> dict of the file's columns, header sections (bytes), null, "
          "wrapped, warnings and families");
    m.def("write_las", &write_las, py::arg("well"), py::arg("path"),
          "write_las(well: dict as read_las gives it, path: bytes)");
}

}  // namespace tessel_python
