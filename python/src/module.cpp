// tessel._core: the compiled half of the tessel package, the library's GRNN
// prediction, kernel width search, data density, well and matrix files,
// eigen decomposition and PCA on numpy arrays, and LAS files through the
// well component. The package's Python functions call these entries; each
// family is bound in its own file.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "host.h"

PYBIND11_MODULE(_core, m) {
    namespace tp = tessel_python;
    m.doc() = "The compiled part of the tessel package; use it through `import tessel`.";
    m.attr("__version__") = TESSEL_VERSION;
    tp::define_errors(m);
    tp::bind_grnn(m);
    tp::bind_width(m);
    tp::bind_density(m);
    tp::bind_files(m);
    tp::bind_toolbox(m);
    tp::bind_las(m);
    tp::bind_distributed(m);
}
