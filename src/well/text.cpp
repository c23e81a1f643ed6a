// Case folding and number text for the well component and its hosts (see
// tessel/well/text.h): folding is byte-wise over ASCII letters only, so it
// needs no locale and leaves multi-byte characters whole.
#include "tessel/well/text.h"

#include <cstdio>

namespace tessel::well {

namespace {

char upper_byte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string upper_ascii(std::string s) {
    for (char& c : s) c = upper_byte(c);
    return s;
}

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_byte(a[i]) != upper_byte(b[i])) return false;
    return true;
}

std::string format_number(const char* format, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return buf;
}

}  // namespace tessel::well
