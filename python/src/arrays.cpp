// Checks and copies between numpy arrays and the library's matrices (see
// arrays.h). Each check reads the array in place through its strides; no
// Python object is touched per element.
#include "arrays.h"

#include <cmath>
#include <new>

#include "host.h"

namespace tessel_python {

// Turns numpy arguments into checked views and copies them into the library's matrices, then
// copies results back into new arrays. matrix_input or column_input comes first, settling dtype,
// shape and extents in an Input that refers to the caller's array; the require_ checks then scan
// that view, and fill copies it row by row. A refusal goes through raise_type or raise_value, and
// the code after such a call relies on it not returning. NaN marks a missing value throughout, so
// the checks differ in how much of it they let through.
bool Input::complete(py::ssize_t i) const {
    for (py::ssize_t j = 0; j < cols; ++j)
        if (std::isnan(at(i, j))) return false;
    return true;
}

// Gives the type's name for a non-array, else dimensions, shape and dtype. The shape is spelled as
// Python prints a tuple: (5,) for one dimension, (3, 4) for two, () for none.
std::string describe(const py::handle& obj) {
    if (!py::isinstance<py::array>(obj))
        return std::string(py::str(py::type::of(obj).attr("__name__")));
    const py::array a = py::reinterpret_borrow<py::array>(obj);
    std::string shape = "(";
    for (py::ssize_t k = 0; k < a.ndim(); ++k)
        shape += (k ? ", " : "") + std::to_string(a.shape(k));
    shape += a.ndim() == 1 ? ",)" : ")";
    return std::to_string(a.ndim()) + "-D array of shape " + shape + " and dtype " +
           std::string(py::str(a.dtype()));
}

namespace {

// obj as a float64 array without conversion.
F64Array as_float64(const py::handle& obj, const char* name) {
    if (!py::isinstance<py::array>(obj))
        raise_type(std::string(name) + " must be a numpy array of float64, not " + describe(obj));
    // array_t's check compares dtypes as numpy's EquivTypes does, so a
    // byte-swapped float64 is refused too.
    if (!py::isinstance<F64Array>(obj)) {
        const py::array a = py::reinterpret_borrow<py::array>(obj);
        raise_type(std::string(name) + " must have dtype float64, not " +
                   std::string(py::str(a.dtype())) + " (convert with " + name + ".astype(float))");
    }
    // Borrowing adds a reference to the same array, so the Input keeps the caller's buffer alive
    // and no element is copied.
    return py::reinterpret_borrow<F64Array>(obj);
}

}  // namespace

Input matrix_input(const py::handle& obj, const char* name, bool column_ok) {
    Input in;
    in.name = name;
    in.a = as_float64(obj, name);
    if (in.a.ndim() == 2) {
        in.rows = in.a.shape(0);
        in.cols = in.a.shape(1);
        in.row_stride = in.a.strides(0);
        in.col_stride = in.a.strides(1);
    } else if (in.a.ndim() == 1 && column_ok) {
        // A 1-D array of n values becomes n rows of one column. col_stride is not set here because
        // the only column index is 0.
        in.rows = in.a.shape(0);
        in.cols = 1;
        in.row_stride = in.a.strides(0);
        in.one_d = true;
    } else {
        raise_value(std::string(name) + " must be " +
                    (column_ok ? "1-D or 2-D with one column" : "2-D") + ", not " +
                    std::to_string(in.a.ndim()) + "-D");
    }
    // fill later narrows both extents to unsigned int, so this bound has to hold before any Input
    // leaves here.
    if (in.rows > kMaxExtent || in.cols > kMaxExtent)
        raise_value(std::string(name) + " is too large for the library");
    return in;
}

// rows_of names the argument that rows was taken from, so a mismatch message shows both sizes.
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

void require_rows_and_columns(const Input& in) {
    if (in.rows == 0) raise_value(std::string(in.name) + " has no rows");
    if (in.cols == 0) raise_value(std::string(in.name) + " has no columns");
}

// One number per column is enough, and the scan of a column stops there; an infinity counts as a
// number. With no rows every column fails, so require_rows_and_columns has to run first for an
// empty input to get its own message.
void require_numbers_in_every_column(const Input& in) {
    for (py::ssize_t j = 0; j < in.cols; ++j) {
        bool any = false;
        for (py::ssize_t i = 0; i < in.rows && !any; ++i) any = !std::isnan(in.at(i, j));
        if (!any) {
            if (in.cols == 1 && in.one_d)
                raise_value(std::string(in.name) + " holds no number (all NaN)");
            raise_value(std::string(in.name) + " column " + std::to_string(j) +
                        " holds no number (all NaN)");
        }
    }
}

// NaN passes. The scan goes row by row, so the infinity reported is the first in reading order.
void require_finite(const Input& in) {
    for (py::ssize_t i = 0; i < in.rows; ++i)
        for (py::ssize_t j = 0; j < in.cols; ++j)
            if (std::isinf(in.at(i, j))) {
                const std::string at = in.one_d ? "at " + std::to_string(i)
                                                : "at row " + std::to_string(i) + ", column " +
                                                      std::to_string(j);
                raise_value(std::string(in.name) + " holds an infinity " + at +
                            "; mark a missing value with NaN");
            }
}

// A null target leaves only the inputs to judge; otherwise the same row must also have a target,
// so target needs at least in.rows rows. With targets (NaN, 2) and a NaN input in row 1 only,
// neither row counts and the call raises.
void require_a_complete_row(const Input& in, const Input* target, const char* what) {
    for (py::ssize_t i = 0; i < in.rows; ++i)
        if ((target == nullptr || !std::isnan(target->at(i, 0))) && in.complete(i)) return;
    raise_value(std::string("no ") + what + " row holds a number in every column");
}

void fill(CMatrix& M, const Input& in) {
    M.SetName(in.name);
    M.Resize(static_cast<unsigned int>(in.rows), static_cast<unsigned int>(in.cols));
    // Resize reports failure through the error code, so it is tested before any row is written.
    if (M.GetErrorCode() != 0) throw std::bad_alloc();
    for (py::ssize_t i = 0; i < in.rows; ++i) {
        double* row = M.rows[i].data;
        for (py::ssize_t j = 0; j < in.cols; ++j) row[j] = in.at(i, j);
    }
}

py::array_t<double> to_array(const CMatrix& M) {
    py::array_t<double> out({static_cast<py::ssize_t>(M.M()), static_cast<py::ssize_t>(M.N())});
    double* p = out.mutable_data();
    // Each matrix row has its own storage, while the array is one contiguous block: p moves on N
    // values per row.
    for (unsigned int i = 0; i < M.M(); ++i, p += M.N())
        if (M.N() != 0) std::memcpy(p, M.rows[i].data, M.N() * sizeof(double));
    return out;
}

// With row set, copies the first row, or nothing when M has no rows; otherwise column 0, which
// needs at least one column if there are rows.
py::array_t<double> to_vector(const CMatrix& M, bool row) {
    const unsigned int k = row ? (M.M() == 0 ? 0 : M.N()) : M.M();
    py::array_t<double> out(static_cast<py::ssize_t>(k));
    double* p = out.mutable_data();
    for (unsigned int i = 0; i < k; ++i) p[i] = row ? M.rows[0].data[i] : M.rows[i].data[0];
    return out;
}

// Both bounds are tested on the wide value before it is narrowed. A negative v is caught only by
// the lower bound, so least must not be negative.
unsigned int count_option(long long v, long long least, const char* name) {
    if (v < least)
        raise_value(std::string(name) + " must be at least " + std::to_string(least) + ", not " +
                    std::to_string(v));
    if (v > kMaxExtent) raise_value(std::string(name) + " is too large for the library");
    return static_cast<unsigned int>(v);
}

}  // namespace tessel_python
