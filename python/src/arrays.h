// numpy arrays into the library's matrices and back.
//
// An input is read in place, whatever its strides (C, Fortran, a strided or
// reversed view, unaligned), and copied once into the rows of a CMatrix;
// results are copied once out into fresh C-ordered arrays. Every check on
// an input happens here, before the library sees it, so that a bad shape
// raises ValueError instead of reaching one of the library's contract exits
// (which would end the interpreter).
#ifndef TESSEL_PYTHON_ARRAYS_H
#define TESSEL_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <limits>
#include <string>

#include <tessel/matrix.h>
#include <tessel/well/owned_matrix.h>

namespace tessel_python {

namespace py = pybind11;
using Ostrin::Algorithm::Math::CMatrix;

// The working matrices of a binding function are released on every way
// out, exceptions included, by the holder the tool uses too.
using tessel::well::OwnedMatrix;

using F64Array = py::array_t<double, py::array::forcecast>;

// The largest row or column count a CMatrix can hold.
constexpr py::ssize_t kMaxExtent = std::numeric_limits<unsigned int>::max();

// A validated input: the array and its shape as rows x cols; a 1-D input is
// one column.
struct Input {
    F64Array a;
    const char* name = "";
    py::ssize_t rows = 0;
    py::ssize_t cols = 0;
    py::ssize_t row_stride = 0;  // bytes
    py::ssize_t col_stride = 0;  // bytes
    bool one_d = false;

    double at(py::ssize_t i, py::ssize_t j) const {
        double v;
        // memcpy: numpy allows unaligned arrays.
        std::memcpy(&v, reinterpret_cast<const char*>(a.data()) + i * row_stride + j * col_stride,
                    sizeof v);
        return v;
    }
    // True when row i holds no NaN.
    bool complete(py::ssize_t i) const;
};

// "2-D array of shape (40, 3) and dtype float32" for messages.
std::string describe(const py::handle& obj);

// A 2-D float64 array (or, with column_ok, a 1-D one read as one column);
// TypeError for anything that is not a numpy array of native float64,
// ValueError for another dimension or an extent past an unsigned int.
Input matrix_input(const py::handle& obj, const char* name, bool column_ok = false);

// A column of values: 1-D of length rows, or 2-D rows x 1; `rows_of` names
// the argument whose row count it must match.
Input column_input(const py::handle& obj, const char* name, py::ssize_t rows, const char* rows_of);

// ValueError when the input has no rows or no columns.
void require_rows_and_columns(const Input& in);

// A column without a single number cannot inform any result: the library
// would silently give NaN (or 0) everywhere, so it is refused by name.
void require_numbers_in_every_column(const Input& in);

// An infinity is no measurement, and one would silently collapse a
// column's scaling or every weight: refused by name and position, as the
// LAS reader refuses one (a missing value is NaN).
void require_finite(const Input& in);

// The library leaves out every training or base row with a missing value;
// with none left, every result would be NaN (or 0), silently. target, when
// given, must hold a number in the row too.
void require_a_complete_row(const Input& in, const Input* target, const char* what);

// The one copy into the library's rows (M named `name`); bad_alloc when the
// rows cannot be allocated.
void fill(CMatrix& M, const Input& in);

// The whole matrix as a fresh 2-D array.
py::array_t<double> to_array(const CMatrix& M);
// Row 0 of a 1 x n matrix (row = true), or column 0 of an m x 1 one, as a
// 1-D array.
py::array_t<double> to_vector(const CMatrix& M, bool row);

// A count option as the library's unsigned int, refused below `least` (the
// library would end the process) or past what it can hold.
unsigned int count_option(long long v, long long least, const char* name);

}  // namespace tessel_python

#endif  // TESSEL_PYTHON_ARRAYS_H
