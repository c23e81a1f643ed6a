// Well arguments of the command line: a LAS file or an info/curves pair,
// and as an output also a CSV file.
//
// An argument ending in ".las" (any case) names a LAS 2.0 file, and so
// does "-" as an output (standard output), an existing path that is neither
// a regular file nor a folder (a FIFO, a device such as /dev/null: it is
// read or written as a stream, never taken as a prefix) and an existing
// file whatever its name whose content is LAS (its first line that is not
// blank or a comment starts with ~V). Any other argument is a folder and a
// name prefix read by the library's CWell: "data/W1" reads
// data/W1_info.txt and data/W1_curves.txt, and "W1" reads W1_info.txt and
// W1_curves.txt in the current folder.
//
// An output ending in ".csv" (any case) is one CSV file (RFC 4180: a header
// line of the mnemonics, each with its unit in parentheses when it has one,
// then one line per record, a missing value as an empty field, CR LF line
// ends). An output whose last name has any other extension is refused, so
// that "pred.txt" does not quietly become pred.txt_info.txt and
// pred.txt_curves.txt.
//
// Both forms load into one LasFile. An info/curves well has no units, no
// descriptions and a ~Well section holding only its name; writing it as LAS
// gives NULL -999.25.
#ifndef TESSEL_TOOLS_WELLIO_H
#define TESSEL_TOOLS_WELLIO_H

#include <functional>
#include <string>
#include <vector>

#include "well_names.h"

namespace Ostrin {
class IAbsProgressEvents_AutoTime;
}

namespace tessel_cli {

enum class WellForm { Las, InfoCurves, Csv };

// The form of a well argument that is read (never Csv).
WellForm form_of(const std::string& argument);
// The form a well is written in at argument; false with the reason when
// the argument names a file of another kind (see above).
bool output_form(const std::string& argument, WellForm& form, std::string& error);

// "data/W1" -> folder "data/", name "W1"; "W1" -> folder "", name "W1".
void split_prefix(const std::string& argument, std::string& folder, std::string& name);

// Loads a well. progress, when given, receives the library loader's events
// for an info/curves well (and its cancel flags are honoured there).
// Returns false with a one-line reason in error.
bool load_well(const std::string& argument, LasFile& well, std::string& error,
               Ostrin::IAbsProgressEvents_AutoTime* progress = nullptr);

// The file(s) for writing well to argument (whose output_form has been
// checked), each with the writer of its text (which reads well, so well
// must outlive them); the caller stages them in an OutputSet so that they
// appear together.
struct WellWriter {
    std::string path;
    std::function<bool(TextSink&)> write;
};
std::vector<WellWriter> well_writers(const std::string& argument, const LasFile& well);

// The info and curve texts of an info/curves pair (names must hold no
// white space: that is the info file's separator).
std::string format_info(const LasFile& well);
std::string format_curves(const LasFile& well);
bool write_curves(const LasFile& well, TextSink& sink);
// The CSV text of well (see above).
bool write_csv(const LasFile& well, TextSink& sink);

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_WELLIO_H
