// The two settings of the solver family: defined once, with their initial
// values, and read (never changed) by the solvers themselves.
#include "tessel/optimize.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

int solver_verbose = 1;
unsigned int ldl_fill_factor = 6;

int set_solver_verbose(int value) {
    const int previous = solver_verbose;
    solver_verbose = value;
    return previous;
}

unsigned int set_ldl_fill_factor(unsigned int value) {
    const unsigned int previous = ldl_fill_factor;
    ldl_fill_factor = value;
    return previous;
}

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin
