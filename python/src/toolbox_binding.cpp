// tessel._core.eig and pca: the toolbox's eigen decomposition of a square
// matrix and the principal components of a data matrix.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include <tessel/tessel.h>

#include "arrays.h"
#include "bindings.h"
#include "host.h"

namespace tessel_python {

namespace {

namespace Math = Ostrin::Algorithm::Math;

py::tuple eig(const py::object& Ao) {
    const Input a = matrix_input(Ao, "A");
    // Refused before the matrix is handed to the library: a 3 x 2 input raises ValueError with "A
    // must be square, not 3 x 2".
    if (a.rows != a.cols)
        raise_value("A must be square, not " + std::to_string(a.rows) + " x " +
                    std::to_string(a.cols));
    OwnedMatrix A, V, Dr, Di;
    fill(A.M, a);
    int status;
    {
        // Only the matrices declared above are used in this block; it closes before check_status,
        // which needs the GIL to raise.
        py::gil_scoped_release nogil;
        status = Math::eig(A.M, V.M, Dr.M, Di.M, nullptr);
    }
    check_status(status, nullptr);
    return py::make_tuple(to_array(V.M), to_vector(Dr.M, true), to_vector(Di.M, true));
}

py::tuple pca(const py::object& Xo) {
    const Input x = matrix_input(Xo, "X");
    OwnedMatrix X, T, V, D;
    fill(X.M, x);
    int status;
    {
        py::gil_scoped_release nogil;
        status = Math::pca(X.M, T.M, V.M, D.M, nullptr);
    }
    // With no Host, -1 raises KeyboardInterrupt and any other nonzero status TesselError, so the
    // outputs are converted only on 0.
    check_status(status, nullptr);
    return py::make_tuple(to_array(T.M), to_array(V.M), to_vector(D.M, true));
}

}  // namespace

// Relies on define_errors having run first, since failures here raise the exception types it
// creates.
void bind_toolbox(py::module_& m) {
    m.def("eig", &eig, py::arg("A"), "eig(A: float64 n x n) -> (V, real, imag)");
    m.def("pca", &pca, py::arg("X"), "pca(X: float64 m x n) -> (T, V, D)");
}

}  // namespace tessel_python
