// Iteration lines of the solvers, formatted without the C library's locale.
#include "sparse/iteration_lines.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace Ostrin {
namespace Algorithm {
namespace detail {

namespace {

// "%G" of x at out; returns the end. to_chars writes "%g" (lower-case e,
// inf, nan); "%G" is the same text in capitals, and no other letter occurs.
char* put_G(char* out, char* end, double x) {
    const std::to_chars_result r = std::to_chars(out, end, x, std::chars_format::general, 6);
    for (char* p = out; p < r.ptr; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return r.ptr;
}

char* put_text(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

std::size_t bet_alf(char* out, double bet, double alf, const char* tail) {
    char* const end = out + kIterationLineChars;
    char* p = put_text(out, "bet ");
    p = put_G(p, end, bet);
    p = put_text(p, " alf ");
    p = put_G(p, end, alf);
    p = put_text(p, tail);
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_bet_alf_fragment(char* out, double bet, double alf) {
    return bet_alf(out, bet, alf, " ");
}

std::size_t format_bet_alf_line(char* out, double bet, double alf) {
    return bet_alf(out, bet, alf, "\n");
}

void print_iteration_text(const char* text, std::size_t n) { std::fwrite(text, 1, n, stdout); }

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
