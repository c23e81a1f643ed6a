// The fixed console formats of the interior-point solvers, one formatter
// each, and the one place they are written to standard output.
// Not part of the public interface.
//
// Each formatter gives the text printf would give for its format in the
// "C" locale, whatever locale the host has set: std::to_chars never reads
// the locale, and its scientific and fixed forms with a precision are
// defined as printf's %.*e and %.*f (at least two exponent digits, "inf",
// "nan", a sign on negative zero and on a negative NaN).
#ifndef TESSEL_SRC_OPTIMIZE_ITERATION_LINES_H
#define TESSEL_SRC_OPTIMIZE_ITERATION_LINES_H

#include <string>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// "%3d %14.7e %8.1e %14.7e %8.1e %8.1e" of k, the primal objective, ||rho||,
// the dual objective, ||sigma|| and the gap; no line end, since the Theta or
// the status completes the line.
std::string format_iteration_values(int k, double primal, double rho, double dual,
                                    double sigma, double gap);
// "%3d %14.7e %8.1e %8.1e %8.1e" of k, the objective, ||rho||, ||sigma|| and
// the gap, for the sequential quadratic method, which has no dual objective
// to show; no line end, as above.
std::string format_sqp_values(int k, double objective, double rho, double sigma, double gap);
// " Theta: %8.5f\n".
std::string format_theta(double theta);
// " status: %5d\n".
std::string format_status(int status);
// "Return status = %d\n".
std::string format_return_status(int status);

// Writes text to standard output.
void print_text(const std::string& text);
// Writes text to standard output and flushes it.
void print_text_flushed(const std::string& text);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_OPTIMIZE_ITERATION_LINES_H
