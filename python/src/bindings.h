// The families of tessel._core, each defined in its own binding file and
// added to the module by module.cpp. The package's pure-Python functions
// (tessel/_api.py, tessel/las.py) convert and check the user's arguments,
// carry the documentation and call these entries with float64 arrays.
#ifndef TESSEL_PYTHON_BINDINGS_H
#define TESSEL_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace tessel_python {

namespace py = pybind11;

// predict and its Prediction result (grnn_binding.cpp).
void bind_grnn(py::module_& m);
// choose_sigma and its WidthSearch result (width_binding.cpp).
void bind_width(py::module_& m);
// density (density_binding.cpp).
void bind_density(py::module_& m);
// read_well and read_matrix (files_binding.cpp).
void bind_files(py::module_& m);
// eig and pca (toolbox_binding.cpp).
void bind_toolbox(py::module_& m);
// read_las and write_las (las_binding.cpp).
void bind_las(py::module_& m);
// Training and scores, for tessel.distributed (distributed_binding.cpp).
void bind_distributed(py::module_& m);

}  // namespace tessel_python

#endif  // TESSEL_PYTHON_BINDINGS_H
