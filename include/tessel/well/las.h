// LAS 2.0 well-log files: reading and writing.
//
// A LAS file is a set of "~" sections of "MNEM.UNIT  DATA : DESCRIPTION"
// lines (~Version, ~Well, ~Curve, ~Parameter), an optional free-text
// ~Other section, and the ~Ascii data section: one record per depth step,
// one value per curve, in the order of ~Curve. The first curve is the index
// (usually DEPT); it may increase or decrease.
//
// Reading rules:
// - lines whose first non-blank character is '#' are comments, anywhere;
//   blank lines are skipped; CR LF and LF line ends are both accepted (a
//   file whose lines end in CR alone is refused at its first CR);
// - WRAP. YES lets a record span several lines (the index alone on the
//   first); WRAP. NO wants exactly one record per line;
// - every data value equal to NULL (compared as numbers, so -999.25 and
//   -999.250000 match) becomes NaN, and so does a value in the file written
//   as NaN; without a NULL line every number is kept;
// - values are decimal numbers or NaN; "inf", hexadecimal floats, a
//   decimal beyond the range of a double (1E999) and any other token are
//   errors with the file and line;
// - a file whose last line stops without a line end right after a
//   character of a value (a copy cut short; a line padded with blanks
//   ended after its last value), a file whose data stop short of STOP by
//   more than one step, and a curve name used twice, are read but noted in
//   warnings;
// - VERS must be 1.2 or 2.0: 3.0 files have another layout and are refused
//   rather than misread.
//
// Writing always produces VERS 2.0, WRAP NO, with STRT, STOP and STEP
// recomputed from the index column; every other header line is written back
// as it was read. Values are written in their shortest exact decimal form,
// so a read of a written file gives back the same doubles, and NaN as NULL.
// The text is aligned: each data column is right-aligned to its longest
// value (at least 13 characters), and within each header section the
// "MNEM.UNIT" fields and the values are padded to the section's longest,
// so that every ':' of a section stands in one column.
// NULL is the file's own when no value equals it, else the first of
// -999.25, -9999.25, -99999.25, ... that no value equals, so that a value
// never comes back as missing.
//
// This is the well component (target Tessel::Well, library TesselWell),
// built beside libTessel and never part of it: hosts that read or write
// LAS files (the tessel tool, the Python module) link it; the library
// itself knows no file format but its own text files. Nothing here ends
// the process or prints; every failure is a false return with its reason.
#ifndef TESSEL_WELL_LAS_H
#define TESSEL_WELL_LAS_H

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessel/well/text_sink.h"

namespace tessel::well {

// One header line: mnemonic, unit, value (the data field; the API code in
// ~Curve) and description.
struct LasItem {
    std::string mnemonic;
    std::string unit;
    std::string value;
    std::string description;
};

struct LasFile {
    std::vector<LasItem> version;     // ~V, as read (VERS and WRAP included)
    std::vector<LasItem> well;        // ~W, as read (STRT, STOP, STEP, NULL included)
    std::vector<LasItem> parameters;  // ~P
    std::vector<LasItem> curves;      // ~C, one per data column
    std::vector<std::string> other;   // ~O lines, verbatim
    // The file's NULL, when it has a NULL line (has_null); without one no
    // value is taken for missing, and null_value is only the writer's
    // first choice.
    double null_value = -999.25;
    bool has_null = false;
    bool wrapped = false;  // as read; the writer never wraps
    // What the reader found suspicious but could read ("file: what"), for
    // the caller to show as warnings.
    std::vector<std::string> warnings;

    // find_curve's map and the curve count it was built for (+ 1, so that
    // a well without curves is built once too).
    mutable std::unordered_map<std::string, int> curve_index;
    mutable std::size_t indexed_count = 0;
    // columns[j][i]: curve j at record i; NaN where the file held NULL.
    std::vector<std::vector<double>> columns;

    std::size_t record_count() const { return columns.empty() ? 0 : columns[0].size(); }
    // Index of the first curve with this mnemonic (case-insensitive), or -1.
    // A case-folded name map makes it O(1) for wells of many curves; the map
    // is built at the first call and again whenever the curve count has
    // changed (a curve renamed in place is found once the count changes).
    int find_curve(const std::string& mnemonic) const;
    // The ~W item with this mnemonic (case-insensitive), or null.
    const LasItem* find_well_item(const std::string& mnemonic) const;
    // The well name: WELL's value, or its description when the value is empty
    // (LAS 1.2 put it there).
    std::string well_name() const;
};

// Reads path into las in one pass, line by line, never holding the file
// whole. Returns true on success; on failure returns false with a one-line
// reason in error ("file:line: what") and las unspecified. cancel, when
// given, is polled every few thousand lines; once it is set the read stops
// with "file: cancelled".
bool read_las(const std::string& path, LasFile& las, std::string& error,
              const std::atomic<bool>* cancel = nullptr);
// Whether the file at path holds LAS text, whatever its name: its first
// line that is neither blank nor a comment starts with "~V" (case aside; a
// UTF-8 byte-order mark before it is skipped). Reads no more than that
// line's start, from at most the first megabyte; false when the file
// cannot be read.
bool looks_like_las(const std::string& path);
// Parses LAS text; name is used in messages only.
bool parse_las(const std::string& text, const std::string& name, LasFile& las, std::string& error);

// The LAS text of las (see the writing rules above).
std::string format_las(const LasFile& las);
// The same text handed to sink piece by piece; false when the sink refused
// a piece (the text is then incomplete).
bool write_las(const LasFile& las, TextSink& sink);
// The NULL format_las writes for las.
double written_null(const LasFile& las);

// The shortest decimal text that reads back as exactly x ("NaN" for NaN).
std::string shortest_decimal(double x);

// A number as the reader takes it: a decimal number ("12", "-0.5",
// "1.2E+03") or a NaN spelling; false for anything else.
bool parse_las_number(const std::string& token, double& x);

}  // namespace tessel::well

#endif  // TESSEL_WELL_LAS_H
