// The `tessel` Python module: the library's GRNN prediction, its kernel
// width search, data density, well and matrix files, eigen decomposition and PCA on numpy arrays.
//
// Every argument is checked here before the library sees it, so that a bad
// shape or dtype raises ValueError or TypeError instead of reaching one of
// the library's contract exits (which would end the interpreter). Arrays
// are copied once into the library's rows (any strides: C, Fortran or a
// strided view) and the results copied once out; no Python object is
// touched per element. The library runs with the GIL released; its
// progress events take the GIL back only every 100 rows, to call the
// host's callable and to let a pending Ctrl-C cancel the run through the
// library's cancellation flags.
#include <Python.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include <tessel/tessel.h>

namespace py = pybind11;

namespace {

using Ostrin::Algorithm::GetErrorMsgByCode;
using Ostrin::Algorithm::kCanceled;
using Ostrin::Algorithm::kNormal;
using Ostrin::Algorithm::Math::CMatrix;
namespace Math = Ostrin::Algorithm::Math;
namespace Tessel = Ostrin::Algorithm::Tessel;

// tessel.TesselError, created when the module is imported.
PyObject* tessel_error = nullptr;

// A working matrix released on every way out of a binding function,
// exceptions included (CMatrix itself never releases its rows).
struct OwnedMatrix {
    CMatrix M;
    OwnedMatrix() = default;
    OwnedMatrix(const OwnedMatrix&) = delete;
    OwnedMatrix& operator=(const OwnedMatrix&) = delete;
    ~OwnedMatrix() { M.zap(); }
};

// ---- Errors ---------------------------------------------------------------

// Raises tessel.TesselError for a library status, with the status table's
// texts as attributes.
[[noreturn]] void raise_status(int code) {
    std::string cls, function, message;
    GetErrorMsgByCode(code, cls, function, message);
    const std::string text = function + ": " + message + " (status " + std::to_string(code) + ", " +
                             cls + ")";
    py::object error = py::reinterpret_borrow<py::object>(tessel_error)(text);
    error.attr("code") = code;
    error.attr("cls") = cls;
    error.attr("function") = function;
    error.attr("message") = message;
    PyErr_SetObject(tessel_error, error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_type(const std::string& text) { throw py::type_error(text); }
[[noreturn]] void raise_value(const std::string& text) { throw py::value_error(text); }

// ---- Progress and cancellation ---------------------------------------------

// The library's events object for one call. The library calls it on this
// thread with the GIL released; each report takes the GIL, lets a pending
// signal raise (Ctrl-C gives KeyboardInterrupt), calls the host's callable
// or draws the text bar, and on any Python exception keeps it and sets both
// cancellation flags, so the library returns -1 at its next poll. Nothing
// here lets a C++ exception reach the library's frames.
class Host final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    // progress: None or False (no reports), True (a text bar on stderr
    // labelled `label`) or a callable taking (done, total). total is the
    // run's row count, 0 when the library tells it only with Progress.
    Host(const py::object& progress, const char* label, unsigned int total)
        : label_(label), total_(total) {
        if (progress.is_none() || progress.ptr() == Py_False) return;
        if (progress.ptr() == Py_True) {
            bar_ = true;
            return;
        }
        if (!PyCallable_Check(progress.ptr()))
            raise_type("progress must be None, True, False or a callable (done, total)");
        callable_ = progress;
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }

    void Start() override {
        if (total_ != 0) report(0, total_);
    }
    void Progress(unsigned int current, unsigned int total) override {
        if (total_ == 0) total_ = total;
        // The loader counts lines up to m + 1; a report never runs past the end.
        report(std::min(current, total), total);
    }
    void Message(const char*) override {}
    void Finish() override {
        // A file reader shorter than one Progress step never learnt its
        // total; one whose last step was its last line has reported the end.
        if (total_ != 0 && last_done_ != total_) report(total_, total_);
        finish_bar();
    }

    // True when a Python exception (raised by the callable, the bar or a
    // signal) cancelled the run.
    bool failed() const { return type_ != nullptr; }

    // With the GIL held, after the library returned: a cancelled run raises
    // the exception that cancelled it, or KeyboardInterrupt when the
    // library reports -1 for no stored reason.
    void raise_if_cancelled(int status) {
        if (!failed() && status != kCanceled) return;
        if (bar_drawn_) {
            // Leave the terminal on a fresh line below the broken-off bar.
            PyObject *t, *v, *tb;
            PyErr_Fetch(&t, &v, &tb);
            write_stderr("\n");
            PyErr_Clear();
            PyErr_Restore(t, v, tb);
            bar_drawn_ = false;
        }
        if (failed()) {
            PyErr_Restore(type_, value_, traceback_);
            type_ = value_ = traceback_ = nullptr;
        } else {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
        throw py::error_already_set();
    }

private:
    void report(unsigned int done, unsigned int total) {
        if (failed()) return;
        last_done_ = done;
        py::gil_scoped_acquire gil;
        try {
            if (PyErr_CheckSignals() == 0) {
                if (callable_) {
                    PyObject* r = PyObject_CallFunction(callable_.ptr(), "II", done, total);
                    Py_XDECREF(r);
                } else if (bar_) {
                    draw_bar(done, total);
                }
            }
        } catch (...) {
            // Only the bar's strings can throw (bad_alloc); it must not
            // unwind through the library.
            PyErr_NoMemory();
        }
        if (PyErr_Occurred()) {
            PyErr_Fetch(&type_, &value_, &traceback_);
            cancelFlagA = true;
            cancelFlagB = true;
        }
    }

    // Writes to sys.stderr (so that Python's own redirections apply); a
    // failure is left set for report() to turn into a cancellation.
    static void write_stderr(const char* text) {
        PyObject* err = PySys_GetObject("stderr");  // borrowed
        if (err == nullptr || err == Py_None) return;
        PyObject* r = PyObject_CallMethod(err, "write", "s", text);
        Py_XDECREF(r);
        if (r != nullptr) {
            r = PyObject_CallMethod(err, "flush", nullptr);
            Py_XDECREF(r);
        }
    }

    void draw_bar(unsigned int done, unsigned int total) {
        constexpr int kWidth = 30;
        const int percent = total == 0 ? 100 : static_cast<int>(100.0 * done / total);
        // Redraw only when the percentage moves: a terminal is slow beside
        // 100 rows of kernel work.
        if (bar_drawn_ && percent == last_percent_) return;
        last_percent_ = percent;
        const int filled = percent * kWidth / 100;
        const std::string line = "\r" + std::string(label_) + " [" + std::string(filled, '#') +
                                 std::string(kWidth - filled, '.') + "] " +
                                 std::to_string(percent) + "% " + std::to_string(done) + "/" +
                                 std::to_string(total);
        write_stderr(line.c_str());
        bar_drawn_ = true;
    }

    void finish_bar() {
        if (!bar_drawn_ || failed()) return;
        py::gil_scoped_acquire gil;
        write_stderr("\n");
        bar_drawn_ = false;
        if (PyErr_Occurred()) PyErr_Fetch(&type_, &value_, &traceback_);
    }

    const char* label_;
    unsigned int total_;
    py::object callable_;
    bool bar_ = false;
    bool bar_drawn_ = false;
    int last_percent_ = -1;
    unsigned int last_done_ = 0;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// ---- Arrays in and out ----------------------------------------------------

using F64Array = py::array_t<double, py::array::forcecast>;

// The largest row or column count a CMatrix can hold.
constexpr py::ssize_t kMaxExtent = std::numeric_limits<unsigned int>::max();

// obj as a float64 array without conversion: TypeError for anything that
// is not a numpy array of native float64.
F64Array as_float64(const py::handle& obj, const char* name) {
    if (!py::isinstance<py::array>(obj))
        raise_type(std::string(name) + " must be a numpy array of float64, not " +
                   std::string(py::str(py::type::of(obj).attr("__name__"))));
    // array_t's check compares dtypes as numpy's EquivTypes does, so a
    // byte-swapped float64 is refused too.
    if (!py::isinstance<F64Array>(obj)) {
        const py::array a = py::reinterpret_borrow<py::array>(obj);
        raise_type(std::string(name) + " must have dtype float64, not " +
                   std::string(py::str(a.dtype())) + " (convert with " + name + ".astype(float))");
    }
    return py::reinterpret_borrow<F64Array>(obj);
}

// A validated input: the array and its shape as rows x cols; a 1-D input
// is one column.
struct Input {
    F64Array a;
    py::ssize_t rows = 0;
    py::ssize_t cols = 0;
    py::ssize_t row_stride = 0;  // bytes
    py::ssize_t col_stride = 0;  // bytes

    double at(py::ssize_t i, py::ssize_t j) const {
        double v;
        // memcpy: numpy allows unaligned arrays.
        std::memcpy(&v, reinterpret_cast<const char*>(a.data()) + i * row_stride + j * col_stride,
                    sizeof v);
        return v;
    }
};

// A 2-D float64 array (or, with column_ok, a 1-D one read as one column).
Input matrix_input(const py::handle& obj, const char* name, bool column_ok = false) {
    Input in;
    in.a = as_float64(obj, name);
    if (in.a.ndim() == 2) {
        in.rows = in.a.shape(0);
        in.cols = in.a.shape(1);
        in.row_stride = in.a.strides(0);
        in.col_stride = in.a.strides(1);
    } else if (in.a.ndim() == 1 && column_ok) {
        in.rows = in.a.shape(0);
        in.cols = 1;
        in.row_stride = in.a.strides(0);
    } else {
        raise_value(std::string(name) + " must be " +
                    (column_ok ? "1-D or 2-D with one column" : "2-D") + ", not " +
                    std::to_string(in.a.ndim()) + "-D");
    }
    if (in.rows > kMaxExtent || in.cols > kMaxExtent)
        raise_value(std::string(name) + " is too large for the library");
    return in;
}

// A column of values: 1-D of length rows, or 2-D rows x 1.
Input column_input(const py::handle& obj, const char* name, py::ssize_t rows, const char* rows_of) {
    Input in = matrix_input(obj, name, true);
    if (in.cols != 1)
        raise_value(std::string(name) + " must be 1-D or have one column, not " +
                    std::to_string(in.cols));
    if (in.rows != rows)
        raise_value(std::string(name) + " has " + std::to_string(in.rows) + " rows, " + rows_of +
                    " has " + std::to_string(rows));
    return in;
}

void require_rows_and_columns(const Input& in, const char* name) {
    if (in.rows == 0) raise_value(std::string(name) + " has no rows");
    if (in.cols == 0) raise_value(std::string(name) + " has no columns");
}

// A column without a single number cannot inform any result: the library
// would silently give NaN (or 0) everywhere, so it is refused by name.
void require_numbers_in_every_column(const Input& in, const char* name) {
    for (py::ssize_t j = 0; j < in.cols; ++j) {
        bool any = false;
        for (py::ssize_t i = 0; i < in.rows && !any; ++i) any = !std::isnan(in.at(i, j));
        if (!any) {
            if (in.cols == 1 && in.a.ndim() == 1)
                raise_value(std::string(name) + " holds no number (all NaN)");
            raise_value(std::string(name) + " column " + std::to_string(j) +
                        " holds no number (all NaN)");
        }
    }
}

// The library leaves out every training or base row with a missing value;
// with none left, every result would be NaN (or 0), silently.
void require_a_complete_row(const Input& in, const Input* target, const char* what) {
    for (py::ssize_t i = 0; i < in.rows; ++i) {
        bool complete = target == nullptr || !std::isnan(target->at(i, 0));
        for (py::ssize_t j = 0; j < in.cols && complete; ++j) complete = !std::isnan(in.at(i, j));
        if (complete) return;
    }
    raise_value(std::string("no ") + what + " row holds a number in every column");
}

// The one copy into the library's rows.
void fill(CMatrix& M, const Input& in, const char* name) {
    M.SetName(name);
    M.Resize(static_cast<unsigned int>(in.rows), static_cast<unsigned int>(in.cols));
    if (M.GetErrorCode() != 0) throw std::bad_alloc();
    for (py::ssize_t i = 0; i < in.rows; ++i) {
        double* row = M.rows[i].data;
        for (py::ssize_t j = 0; j < in.cols; ++j) row[j] = in.at(i, j);
    }
}

py::array_t<double> to_array(const CMatrix& M) {
    py::array_t<double> out({static_cast<py::ssize_t>(M.M()), static_cast<py::ssize_t>(M.N())});
    double* p = out.mutable_data();
    for (unsigned int i = 0; i < M.M(); ++i, p += M.N())
        if (M.N() != 0) std::memcpy(p, M.rows[i].data, M.N() * sizeof(double));
    return out;
}

// Row 0 of a 1 x n matrix, or column 0 of an m x 1 one, as a 1-D array.
py::array_t<double> to_vector(const CMatrix& M, bool row) {
    const unsigned int k = row ? (M.M() == 0 ? 0 : M.N()) : M.M();
    py::array_t<double> out(static_cast<py::ssize_t>(k));
    double* p = out.mutable_data();
    for (unsigned int i = 0; i < k; ++i) p[i] = row ? M.rows[0].data[i] : M.rows[i].data[0];
    return out;
}

void check_status(int status, Host* host) {
    if (host != nullptr) host->raise_if_cancelled(status);
    if (status == kCanceled) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    if (status != kNormal) raise_status(status);
}

// ---- The prediction -------------------------------------------------------

struct Prediction {
    py::array_t<double> P, S, C;
    py::object accuracy = py::none();
    py::object spread = py::none();
    py::object correlation = py::none();
};

Prediction predict(const py::object& Xo, const py::object& Yo, const py::object& To, double sigma,
                   bool normalized, const py::object& threshold, const py::object& Eo,
                   const py::object& progress) {
    const Input x = matrix_input(Xo, "X");
    require_rows_and_columns(x, "X");
    const Input y = column_input(Yo, "Y", x.rows, "X");
    const Input t = matrix_input(To, "T");
    require_rows_and_columns(t, "T");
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
    require_numbers_in_every_column(x, "X");
    require_numbers_in_every_column(y, "Y");
    require_numbers_in_every_column(t, "T");
    if (scored) require_numbers_in_every_column(e, "E");
    require_a_complete_row(x, &y, "training (X and Y)");

    OwnedMatrix X, Y, T, E, P, S, C;
    fill(X.M, x, "X");
    fill(Y.M, y, "Y");
    fill(T.M, t, "T");
    if (scored) fill(E.M, e, "E");
    Host host(progress, "tessel.predict", static_cast<unsigned int>(t.rows));

    int status;
    double accuracy = Math::NAN, spread = Math::NAN, correlation = Math::NAN;
    {
        py::gil_scoped_release nogil;
        if (scored && normalized) {
            // The library's own complete run, so the figures are exactly its.
            status = select ? Tessel::GRNN(X.M, Y.M, T.M, E.M, P.M, S.M, C.M, sigma, theta,
                                           accuracy, spread, correlation, &host)
                            : Tessel::GRNN(X.M, Y.M, T.M, E.M, P.M, S.M, C.M, sigma, accuracy,
                                           spread, correlation, &host);
        } else {
            Tessel::CGRNN model;
            model.LinkData(X.M, Y.M, T.M);
            model.SetCallBack(&host);
            if (select) model.set_SampleSelectionThreshold(theta);
            status = normalized ? model.normalized_predict(P.M, S.M, C.M, sigma)
                                : model.predict(P.M, S.M, C.M, sigma);
            // Scored as the complete run scores, on the raw prediction.
            if (scored && status == kNormal) {
                Math::abs_corrcoef(P.M, E.M, correlation);
                Tessel::normalized_accuracy(P.M, E.M, accuracy, spread);
            }
        }
    }
    check_status(status, &host);

    Prediction r;
    r.P = to_vector(P.M, false);
    r.S = to_vector(S.M, false);
    r.C = to_vector(C.M, false);
    if (scored) {
        r.accuracy = py::float_(accuracy);
        r.spread = py::float_(spread);
        r.correlation = py::float_(correlation);
    }
    return r;
}

// ---- The width search -----------------------------------------------------

struct WidthSearch {
    double sigma = Math::NAN, rms = Math::NAN, coverage = Math::NAN;
    unsigned int rows = 0;
    bool at_edge = false;
    py::array_t<double> curve_sigma, curve_rms, curve_coverage;
};

// A count option as the library's unsigned int, refused below `least` (the
// library would end the process) or past what it can hold.
unsigned int count_option(long long v, long long least, const char* name) {
    if (v < least)
        raise_value(std::string(name) + " must be at least " + std::to_string(least) + ", not " +
                    std::to_string(v));
    if (v > kMaxExtent) raise_value(std::string(name) + " is too large for the library");
    return static_cast<unsigned int>(v);
}

WidthSearch choose_sigma(const py::object& Xo, const py::object& Yo, long long folds, double low,
                         double high, long long grid, long long refine, long long threads,
                         const py::object& progress) {
    const Input x = matrix_input(Xo, "X");
    require_rows_and_columns(x, "X");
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
    require_numbers_in_every_column(x, "X");
    require_numbers_in_every_column(y, "Y");
    require_a_complete_row(x, &y, "training (X and Y)");

    // The library reports the rows predicted over those of the whole
    // search; told here, the callable hears (0, total) at the start as for
    // predict. Past an unsigned int the library scales its counts down, and
    // the host then learns the total from the first report.
    unsigned long long usable = 0;
    for (py::ssize_t i = 0; i < x.rows; ++i) {
        bool complete = !std::isnan(y.at(i, 0));
        for (py::ssize_t j = 0; j < x.cols && complete; ++j) complete = !std::isnan(x.at(i, j));
        usable += complete ? 1 : 0;
    }
    const unsigned long long total = usable * (static_cast<unsigned long long>(o.grid) + o.refine);

    OwnedMatrix X, Y;
    fill(X.M, x, "X");
    fill(Y.M, y, "Y");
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

// ---- Density --------------------------------------------------------------

py::array_t<double> density(const py::object& Bo, const py::object& Po, double sigma, bool pca,
                            const py::object& progress) {
    const Input b = matrix_input(Bo, "base");
    require_rows_and_columns(b, "base");
    const Input p = matrix_input(Po, "probe");
    require_rows_and_columns(p, "probe");
    if (p.cols != b.cols)
        raise_value("probe has " + std::to_string(p.cols) + " columns, base has " +
                    std::to_string(b.cols));
    require_numbers_in_every_column(b, "base");
    require_numbers_in_every_column(p, "probe");
    require_a_complete_row(b, nullptr, "base");

    OwnedMatrix B, P, D;
    fill(B.M, b, "base");
    fill(P.M, p, "probe");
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

// ---- Files ----------------------------------------------------------------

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

// ---- Eigen decomposition and PCA ------------------------------------------

py::tuple eig(const py::object& Ao) {
    const Input a = matrix_input(Ao, "A");
    if (a.rows != a.cols)
        raise_value("A must be square, not " + std::to_string(a.rows) + " x " +
                    std::to_string(a.cols));
    OwnedMatrix A, V, Dr, Di;
    fill(A.M, a, "A");
    int status;
    {
        py::gil_scoped_release nogil;
        status = Math::eig(A.M, V.M, Dr.M, Di.M, nullptr);
    }
    check_status(status, nullptr);
    return py::make_tuple(to_array(V.M), to_vector(Dr.M, true), to_vector(Di.M, true));
}

py::tuple pca(const py::object& Xo) {
    const Input x = matrix_input(Xo, "X");
    OwnedMatrix X, T, V, D;
    fill(X.M, x, "X");
    int status;
    {
        py::gil_scoped_release nogil;
        status = Math::pca(X.M, T.M, V.M, D.M, nullptr);
    }
    check_status(status, nullptr);
    return py::make_tuple(to_array(T.M), to_array(V.M), to_vector(D.M, true));
}

std::string repr_prediction(const Prediction& r) {
    std::string s = "Prediction(rows=" + std::to_string(r.P.size());
    if (!r.accuracy.is_none()) {
        s += ", accuracy=" + std::string(py::repr(r.accuracy)) +
             ", spread=" + std::string(py::repr(r.spread)) +
             ", correlation=" + std::string(py::repr(r.correlation));
    }
    return s + ")";
}

}  // namespace

PYBIND11_MODULE(tessel, m) {
    m.doc() = R"(Tessel on numpy arrays: GRNN prediction of one well curve from others,
the choice of its kernel width, data density, well and matrix text files, eigen decomposition and PCA.

Arrays are numpy float64, 2-D (one sample per row, one variable per column),
C- or Fortran-ordered or strided, with NaN as a missing value; a single
column may also be given 1-D. Each is copied once into the library. Wrong
types raise TypeError, wrong shapes or an input column without a single
number raise ValueError, before the library runs. A failure the library
reports raises TesselError with its status code and texts. The long calls
release the GIL while they run and poll for cancellation every 100 rows:
Ctrl-C, or an exception raised by the progress callable, cancels the run
and propagates (KeyboardInterrupt for Ctrl-C).

progress (predict, density, choose_sigma, read_well, read_matrix): None or
False for nothing, True for a text bar on stderr, or a callable
progress(done, total) called with (0, total) at the start, every 100 rows
(1000 lines for the file readers, every width for choose_sigma), and
(total, total) at the normal end.)";
    m.attr("__version__") = TESSEL_VERSION;

    tessel_error = PyErr_NewExceptionWithDoc(
        "tessel.TesselError",
        "A failure reported by the library. Attributes: code (the status code), cls, "
        "function and message (the library's texts for the code).",
        PyExc_RuntimeError, nullptr);
    if (tessel_error == nullptr) throw py::error_already_set();
    m.attr("TesselError") = py::reinterpret_steal<py::object>(tessel_error);

    py::class_<Prediction>(m, "Prediction",
                           "Result of tessel.predict: 1-D arrays P (prediction, NaN where a test "
                           "row has a missing value or no training row weighs in), S (closeness "
                           "sum) and C (support: training rows used); accuracy, spread and "
                           "correlation against E, or None when E was not given.")
        .def_readonly("P", &Prediction::P)
        .def_readonly("S", &Prediction::S)
        .def_readonly("C", &Prediction::C)
        .def_readonly("accuracy", &Prediction::accuracy)
        .def_readonly("spread", &Prediction::spread)
        .def_readonly("correlation", &Prediction::correlation)
        .def("__repr__", &repr_prediction);

    m.def("predict", &predict, py::arg("X"), py::arg("Y"), py::arg("T"), py::arg("sigma"),
          py::kw_only(), py::arg("normalized") = true, py::arg("threshold") = py::none(),
          py::arg("E") = py::none(), py::arg("progress") = py::none(),
          R"(GRNN prediction of the test rows T from the training rows X and targets Y.

X (m x n), T (t x n), Y and E (m and t values, 1-D or one column); m, t, n
at least 1. For each test row the prediction is the Gaussian-kernel
weighted mean of the training targets, weights exp(-d / (2 sigma^2)), d
the squared distance; training rows with a missing value are left out.

normalized: map every column onto [-1, 1] first (X and T by X's ranges, Y
by its own) and map the prediction back, so sigma is a fraction of the
ranges; False predicts on the values as they are.
threshold: None, or theta to use only training rows with d < n * theta.
E: expected test targets (NaN where unknown); the result then carries
accuracy (1 minus the mean error relative to E's range), spread (the
standard deviation of those errors) and correlation (|r| of P and E).
Returns a Prediction.)");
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
    m.def("density", &density, py::arg("base"), py::arg("probe"), py::arg("sigma"), py::kw_only(),
          py::arg("pca") = true, py::arg("progress") = py::none(),
          R"(Gaussian kernel density of each probe row among the base rows (1-D array).

base (mB x n) and probe (mP x n), at least one row and column each.
pca=True: every column is first mapped onto [-1, 1] over base and probe
together and, with four or more columns, rotated onto the three principal
components of largest variance; sigma < 0 then raises TesselError (1020).
pca=False: the density of the values as they are; sigma <= 0 gives NaN.
A probe row with a missing value is NaN; base rows with one are left out.)");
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
    m.def("eig", &eig, py::arg("A"),
          R"(Eigen decomposition of the square matrix A: returns (V, real, imag).

Symmetric A (bit for bit): A = V diag(real) V^T, real ascending, imag 0, V
orthogonal. Otherwise A V = V D with the eigenvalues real + i imag in the
order found; a complex pair sits at k, k+1 (imag[k] > 0) and columns k, k+1
of V are the real and imaginary parts of the eigenvector of real[k] + i
imag[k]. A NaN or infinity in A gives NaN everywhere.)");
    m.def("pca", &pca, py::arg("X"),
          R"(Principal components of the m x n data X: returns (T, V, D).

V (n x n) and D (n values, ascending) are the eigenvectors and eigenvalues
of X's covariance (pairwise deletion of NaN), so the component of largest
variance is the last column; T = X V of the uncentred X, NaN in every row
of X that holds a NaN.)");
}
