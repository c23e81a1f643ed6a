// The fixed console formats of the solvers, one formatter each, and the one
// place they are written to standard output. Not part of the public
// interface.
//
// Each formatter gives the text printf would give for its format in the
// "C" locale, whatever locale the host has set: std::to_chars never reads
// the locale, and its general, scientific and fixed forms with a precision
// are defined as printf's %g, %.*e and %.*f (at least two exponent digits;
// "%G" is the %g text in capitals).
#ifndef TESSEL_SRC_FRAME_ITERATION_LINES_H
#define TESSEL_SRC_FRAME_ITERATION_LINES_H

#include <cstddef>
#include <string>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// ---- Iterative solvers: into a caller's buffer, so an iteration allocates
// nothing.

// Room for the longest text below: two "-1.79769E+308" and the words.
constexpr std::size_t kIterationLineChars = 64;

// "bet %G alf %G " without a line break: Pos_Def_Con_Grad's iterations all
// share one line. Returns the length written (no terminating zero).
std::size_t format_bet_alf_fragment(char* out, double bet, double alf);

// "bet %G alf %G\n": Sym_Indef_Bicon_Grad's line per iteration.
std::size_t format_bet_alf_line(char* out, double bet, double alf);

// Writes text[0..n) to standard output.
void print_iteration_text(const char* text, std::size_t n);

// ---- Interior-point and sequential quadratic solvers.

// "%3d %14.7e %8.1e %14.7e %8.1e %8.1e" of k, the primal objective, ||rho||,
// the dual objective, ||sigma|| and the gap; no line end, since the Theta or
// the status completes the line.
std::string format_iteration_values(int k, double primal, double rho, double dual, double sigma,
                                    double gap);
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

#endif  // TESSEL_SRC_FRAME_ITERATION_LINES_H
