// Well files: the curves of well L07-04 from its info and curves files.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/formats.md shows it under "Well files" (the blocks joined by an
// empty line; tests/docs_test.cpp keeps the two equal). The checks between
// the blocks hold the text to what the library does.
#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    using namespace Ostrin::Algorithm;
    // clang-format off
    Tessel::CWell well;
    well.set_folder("examples/data/");
    well.load_curve("L07-04");
    if (well.GetErrorCode() == 0) {
        // well.curves is sample_count x curve_count; well.curve_names[j] names column j
    }
    // clang-format on
    expect(well.GetErrorCode() == 0, "the well loads");
    expect(well.curves.M() == 5821u && well.sample_count == 5821 && well.curves.N() == 6u &&
               well.curve_count == 6,
           "sample_count x curve_count, as the info file says (5821 6)");
    expect(well.curve_names[0] == "DEPT" && well.curve_names[2] == "DT",
           "curve_names[j] names column j");
    // clang-format off
    well.zap();
    // clang-format on
    return example::status();
}
