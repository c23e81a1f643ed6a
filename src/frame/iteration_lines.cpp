// Iteration lines of the solvers, formatted without the C library's locale.
#include "frame/iteration_lines.h"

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

namespace {

// Room for any double in the formats below: "-1.7976931e+308" and the
// 309 integer digits a %.5f of the largest double has, with margin.
constexpr int kNumberChars = 400;

// Right-aligns [text, end) in a field of width, as printf pads a number.
void append_padded(std::string& out, const char* text, const char* end, int width) {
    for (int pad = width - static_cast<int>(end - text); pad > 0; --pad) out.push_back(' ');
    out.append(text, end);
}

void append_e(std::string& out, double x, int width, int precision) {
    char text[kNumberChars];
    const std::to_chars_result r = std::to_chars(text, text + kNumberChars, x,
                                                 std::chars_format::scientific, precision);
    append_padded(out, text, r.ptr, width);
}

void append_f(std::string& out, double x, int width, int precision) {
    char text[kNumberChars];
    const std::to_chars_result r = std::to_chars(text, text + kNumberChars, x,
                                                 std::chars_format::fixed, precision);
    append_padded(out, text, r.ptr, width);
}

void append_d(std::string& out, int v, int width) {
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    append_padded(out, text, r.ptr, width);
}

}  // namespace

std::string format_iteration_values(int k, double primal, double rho, double dual, double sigma,
                                    double gap) {
    std::string out;
    append_d(out, k, 3);
    out.push_back(' ');
    append_e(out, primal, 14, 7);
    out.push_back(' ');
    append_e(out, rho, 8, 1);
    out.push_back(' ');
    append_e(out, dual, 14, 7);
    out.push_back(' ');
    append_e(out, sigma, 8, 1);
    out.push_back(' ');
    append_e(out, gap, 8, 1);
    return out;
}

std::string format_sqp_values(int k, double objective, double rho, double sigma, double gap) {
    std::string out;
    append_d(out, k, 3);
    out.push_back(' ');
    append_e(out, objective, 14, 7);
    out.push_back(' ');
    append_e(out, rho, 8, 1);
    out.push_back(' ');
    append_e(out, sigma, 8, 1);
    out.push_back(' ');
    append_e(out, gap, 8, 1);
    return out;
}

std::string format_theta(double theta) {
    std::string out = " Theta: ";
    append_f(out, theta, 8, 5);
    out.push_back('\n');
    return out;
}

std::string format_status(int status) {
    std::string out = " status: ";
    append_d(out, status, 5);
    out.push_back('\n');
    return out;
}

std::string format_return_status(int status) {
    std::string out = "Return status = ";
    append_d(out, status, 0);
    out.push_back('\n');
    return out;
}

void print_text(const std::string& text) { print_iteration_text(text.data(), text.size()); }

void print_text_flushed(const std::string& text) {
    print_text(text);
    std::fflush(stdout);
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
