// The fixed console formats of the iterative solvers, one formatter each.
// Not part of the public interface.
//
// Numbers are written as printf's "%G" writes them in the "C" locale
// (six significant digits, exponent as E+XX, INF and NAN in capitals),
// whatever locale the host has set: std::to_chars never consults it, and
// its "general" form with a precision is defined as that printf conversion.
#ifndef TESSEL_SRC_SPARSE_ITERATION_LINES_H
#define TESSEL_SRC_SPARSE_ITERATION_LINES_H

#include <cstddef>

namespace Ostrin {
namespace Algorithm {
namespace detail {

// Room for the longest text below: two "-1.79769E+308" and the words.
constexpr std::size_t kIterationLineChars = 64;

// "bet %G alf %G " without a line break: Pos_Def_Con_Grad's iterations all
// share one line. Returns the length written (no terminating zero).
std::size_t format_bet_alf_fragment(char* out, double bet, double alf);

// "bet %G alf %G\n": Sym_Indef_Bicon_Grad's line per iteration.
std::size_t format_bet_alf_line(char* out, double bet, double alf);

// Writes text[0..n) to standard output.
void print_iteration_text(const char* text, std::size_t n);

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SRC_SPARSE_ITERATION_LINES_H
