// Text helpers that every host of the well component shares: case folding
// for names, numbers and byte counts as text.
//
// Names in well files (mnemonics, units, option values) are compared with
// ASCII case folded and every other byte as it is, so a Latin-1 or UTF-8
// name is never folded and no locale enters the comparison. Numbers are
// printed by one printf conversion in the "C" locale the tools run in (they
// never call setlocale), so a decimal point is always a point.
#ifndef TESSEL_WELL_TEXT_H
#define TESSEL_WELL_TEXT_H

#include <cstdint>
#include <string>

namespace tessel::well {

// s with 'a'..'z' made 'A'..'Z'; every other byte kept.
std::string upper_ascii(std::string s);

// a and b equal once ASCII case is folded.
bool iequals(const std::string& a, const std::string& b);

// x as one printf conversion of a double (format such as "%.4g" or
// "%.1f", nothing else in it), at most 63 characters.
std::string format_number(const char* format, double x);

// A byte count for a message, in powers of 1000 as disk and memory sizes
// are usually quoted: "12 bytes", "4.8 GB", "320 MB" (one decimal below
// 10, none above), up to exabytes.
std::string human_bytes(std::uint64_t bytes);

}  // namespace tessel::well

#endif  // TESSEL_WELL_TEXT_H
