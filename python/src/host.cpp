// Errors and progress events of the module (see host.h): the library's
// status texts as a Python exception, and the events object that reports to
// Python every 100 rows and turns a Python exception into the library's
// cancellation.
#include "host.h"

#include <algorithm>
#include <string>

#include <tessel/status.h>

namespace tessel_python {

namespace {

// tessel.TesselError and its MemoryError twin for status 1023, created when
// the module is imported.
PyObject* tessel_error = nullptr;
PyObject* tessel_memory_error = nullptr;

// Writes to sys.stderr (so that Python's own redirections apply); a failure
// is left set for the caller to turn into a cancellation.
void write_stderr(const char* text) {
    PyObject* err = PySys_GetObject("stderr");  // borrowed
    if (err == nullptr || err == Py_None) return;
    PyObject* r = PyObject_CallMethod(err, "write", "s", text);
    Py_XDECREF(r);
    if (r != nullptr) {
        r = PyObject_CallMethod(err, "flush", nullptr);
        Py_XDECREF(r);
    }
}

}  // namespace

void define_errors(py::module_& m) {
    tessel_error = PyErr_NewExceptionWithDoc(
        "tessel.TesselError",
        "A failure reported by the library. Attributes: code (the status code), cls, "
        "function and message (the library's texts for the code).",
        PyExc_RuntimeError, nullptr);
    if (tessel_error == nullptr) throw py::error_already_set();
    m.attr("TesselError") = py::reinterpret_steal<py::object>(tessel_error);
    // An out-of-memory status is caught by `except MemoryError` as well.
    py::tuple bases = py::make_tuple(py::reinterpret_borrow<py::object>(tessel_error),
                                     py::reinterpret_borrow<py::object>(PyExc_MemoryError));
    tessel_memory_error = PyErr_NewExceptionWithDoc(
        "tessel.TesselMemoryError",
        "The library ran out of memory (status 1023): a TesselError that is also a MemoryError.",
        bases.ptr(), nullptr);
    if (tessel_memory_error == nullptr) throw py::error_already_set();
    m.attr("TesselMemoryError") = py::reinterpret_steal<py::object>(tessel_memory_error);
}

void raise_status(int code) {
    std::string cls, function, message;
    Ostrin::Algorithm::GetErrorMsgByCode(code, cls, function, message);
    const std::string text = function + ": " + message + " (status " + std::to_string(code) + ", " +
                             cls + ")";
    PyObject* cls_object = code == Ostrin::Algorithm::kOutOfMemory ? tessel_memory_error
                                                                   : tessel_error;
    py::object error = py::reinterpret_borrow<py::object>(cls_object)(text);
    error.attr("code") = code;
    error.attr("cls") = cls;
    error.attr("function") = function;
    error.attr("message") = message;
    PyErr_SetObject(cls_object, error.ptr());
    throw py::error_already_set();
}

void raise_type(const std::string& text) { throw py::type_error(text); }
void raise_value(const std::string& text) { throw py::value_error(text); }
void raise_memory(const std::string& text) {
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
}

Host::Host(const py::object& progress, const char* label, unsigned int total)
    : label_(label), total_(total) {
    if (progress.is_none() || progress.ptr() == Py_False) return;
    if (progress.ptr() == Py_True) {
        bar_ = true;
        // A bar redrawn with CR only reads on a terminal; a log file or a
        // notebook gets whole lines instead.
        PyObject* err = PySys_GetObject("stderr");  // borrowed
        if (err != nullptr && err != Py_None) {
            PyObject* r = PyObject_CallMethod(err, "isatty", nullptr);
            tty_ = r != nullptr && PyObject_IsTrue(r) == 1;
            Py_XDECREF(r);
            PyErr_Clear();
        }
        return;
    }
    if (!PyCallable_Check(progress.ptr()))
        raise_type("progress must be None, True, False or a callable (done, total), not " +
                   std::string(py::str(py::type::of(progress).attr("__name__"))));
    callable_ = progress;
}

Host::~Host() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

void Host::Start() {
    if (total_ != 0) report(0, total_);
}

void Host::Progress(unsigned int current, unsigned int total) {
    if (total_ == 0) total_ = total;
    // The loader counts lines up to m + 1; a report never runs past the end.
    report(std::min(current, total), total);
}

void Host::Finish() {
    // A file reader shorter than one Progress step never learnt its total;
    // one whose last step was its last line has reported the end.
    if (total_ != 0 && last_done_ != total_) report(total_, total_);
    finish_bar();
}

void Host::raise_if_cancelled(int status) {
    if (!failed() && status != Ostrin::Algorithm::kCanceled) return;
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

void Host::report(unsigned int done, unsigned int total) {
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
        // Only the bar's strings can throw (bad_alloc); it must not unwind
        // through the library.
        PyErr_NoMemory();
    }
    if (PyErr_Occurred()) {
        PyErr_Fetch(&type_, &value_, &traceback_);
        cancelFlagA = true;
        cancelFlagB = true;
    }
}

void Host::draw_bar(unsigned int done, unsigned int total) {
    constexpr int kWidth = 30;
    const int percent = total == 0 ? 100 : static_cast<int>(100.0 * done / total);
    // Redraw only when the percentage moves: a terminal is slow beside 100
    // rows of kernel work.
    if (!tty_) {
        const int tenth = percent / 10;
        if (tenth <= last_tenth_) return;
        last_tenth_ = tenth;
        const std::string line = std::string(label_) + ": " + std::to_string(percent) + "% (" +
                                 std::to_string(done) + "/" + std::to_string(total) + ")\n";
        write_stderr(line.c_str());
        return;
    }
    if (bar_drawn_ && percent == last_percent_) return;
    last_percent_ = percent;
    const int filled = percent * kWidth / 100;
    const std::string line = "\r" + std::string(label_) + " [" + std::string(filled, '#') +
                             std::string(kWidth - filled, '.') + "] " + std::to_string(percent) +
                             "% " + std::to_string(done) + "/" + std::to_string(total);
    write_stderr(line.c_str());
    bar_drawn_ = true;
}

void Host::finish_bar() {
    if (!bar_drawn_ || failed()) return;
    py::gil_scoped_acquire gil;
    write_stderr("\n");
    bar_drawn_ = false;
    if (PyErr_Occurred()) PyErr_Fetch(&type_, &value_, &traceback_);
}

void check_status(int status, Host* host) {
    if (host != nullptr) host->raise_if_cancelled(status);
    if (status == Ostrin::Algorithm::kCanceled) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    if (status != Ostrin::Algorithm::kNormal) raise_status(status);
}

}  // namespace tessel_python
