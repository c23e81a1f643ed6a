// The module's host side of the library: how a library status, a refused
// argument or a cancellation becomes a Python exception, and the progress
// events object that lets a Python callable, a text bar or Ctrl-C follow
// and cancel a run the library makes with the GIL released.
//
// Nothing here lets a C++ exception reach the library's frames: the events
// object keeps any Python exception raised while it reports and cancels the
// run through the library's flags; the binding raises it once the library
// has returned.
#ifndef TESSEL_PYTHON_HOST_H
#define TESSEL_PYTHON_HOST_H

#include <Python.h>

#include <pybind11/pybind11.h>

#include <string>

#include <tessel/progress.h>

namespace tessel_python {

namespace py = pybind11;

// Creates tessel.TesselError (a RuntimeError) and TesselMemoryError (a
// TesselError and a MemoryError, for status 1023) in the module.
void define_errors(py::module_& m);

// Raises tessel.TesselError for a library status, with the status table's
// texts as the attributes code, cls, function and message (TesselMemoryError
// for 1023).
[[noreturn]] void raise_status(int code);
// Raises TypeError or ValueError with the text.
[[noreturn]] void raise_type(const std::string& text);
[[noreturn]] void raise_value(const std::string& text);
// Raises MemoryError with the text.
[[noreturn]] void raise_memory(const std::string& text);

// The library's events object for one call. The library calls it on the
// caller's thread with the GIL released; each report takes the GIL, lets a
// pending signal raise (Ctrl-C gives KeyboardInterrupt), calls the host's
// callable or draws the text bar, and on any Python exception keeps it and
// sets both cancellation flags, so the library returns -1 at its next poll.
class Host final : public Ostrin::IAbsProgressEvents_AutoTime {
public:
    // progress: None or False (no reports), True (a text bar on stderr
    // labelled `label` when sys.stderr is a terminal, else one line per
    // 10 %, as the tool prints) or a callable taking (done, total); TypeError for
    // anything else. total is the run's row count, 0 when the library tells
    // it only with Progress. Called with the GIL held.
    Host(const py::object& progress, const char* label, unsigned int total);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    void Start() override;
    void Progress(unsigned int current, unsigned int total) override;
    void Message(const char*) override {}
    void Finish() override;

    // True when a Python exception (raised by the callable, the bar or a
    // signal) cancelled the run.
    bool failed() const { return type_ != nullptr; }

    // With the GIL held, after the library returned: a cancelled run raises
    // the exception that cancelled it, or KeyboardInterrupt when the
    // library reports -1 (kCanceled) for no stored reason.
    void raise_if_cancelled(int status);

private:
    void report(unsigned int done, unsigned int total);
    void draw_bar(unsigned int done, unsigned int total);
    void finish_bar();

    const char* label_;
    unsigned int total_;
    py::object callable_;
    bool bar_ = false;
    bool bar_drawn_ = false;
    bool tty_ = false;  // sys.stderr is a terminal: a bar redrawn in place
    int last_percent_ = -1;
    int last_tenth_ = 0;  // off a terminal: the last tenth given a line
    unsigned int last_done_ = 0;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// With the GIL held, after the library returned `status`: raises what
// cancelled the run (through host, which may be null), KeyboardInterrupt
// for -1, TesselError for any other nonzero status; returns on 0.
void check_status(int status, Host* host);

}  // namespace tessel_python

#endif  // TESSEL_PYTHON_HOST_H
