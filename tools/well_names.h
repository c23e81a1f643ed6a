// The well component's names as the tool spells them: the LAS reader and
// writer, the text sinks and the text helpers live in tessel::well (linked as Tessel::Well),
// and the tool's own code, which is in tessel_cli, uses them unqualified.
// No library header comes in through here, so a file that uses <cmath>'s
// NAN macro may include it (the library's headers take that macro away).
#ifndef TESSEL_TOOLS_WELL_NAMES_H
#define TESSEL_TOOLS_WELL_NAMES_H

#include <tessel/well/las.h>
#include <tessel/well/text.h>
#include <tessel/well/text_sink.h>

namespace tessel_cli {

using tessel::well::format_las;
using tessel::well::format_number;
using tessel::well::iequals;
using tessel::well::LasFile;
using tessel::well::LasItem;
using tessel::well::parse_las;
using tessel::well::parse_las_number;
using tessel::well::read_las;
using tessel::well::shortest_decimal;
using tessel::well::StringSink;
using tessel::well::TextOut;
using tessel::well::TextSink;
using tessel::well::upper_ascii;
using tessel::well::write_las;
using tessel::well::written_null;

}  // namespace tessel_cli

#endif  // TESSEL_TOOLS_WELL_NAMES_H
