// Iteration lines of the interior-point solvers, formatted without the C
// library's locale.
#include "optimize/iteration_lines.h"

#include <charconv>
#include <cstdio>

namespace Ostrin {
namespace Algorithm {
namespace detail {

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
    const std::to_chars_result r =
        std::to_chars(text, text + kNumberChars, x, std::chars_format::scientific, precision);
    append_padded(out, text, r.ptr, width);
}

void append_f(std::string& out, double x, int width, int precision) {
    char text[kNumberChars];
    const std::to_chars_result r =
        std::to_chars(text, text + kNumberChars, x, std::chars_format::fixed, precision);
    append_padded(out, text, r.ptr, width);
}

void append_d(std::string& out, int v, int width) {
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    append_padded(out, text, r.ptr, width);
}

}  // namespace

std::string format_iteration_values(int k, double primal, double rho, double dual,
                                    double sigma, double gap) {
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

void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_text_flushed(const std::string& text) {
    print_text(text);
    std::fflush(stdout);
}

}  // namespace detail
}  // namespace Algorithm
}  // namespace Ostrin
