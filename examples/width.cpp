// Choosing the kernel width: the cross-validated search of the tool's
// sigma command on the inputs and the sonic of well L07-04, then a
// prediction of L07-05 with the width chosen.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Choosing the kernel width"
// (tests/docs_test.cpp keeps the two equal). The checks after it hold the
// text's comments to what the library does.
#include <cmath>

#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    using namespace Ostrin::Algorithm;
    const std::vector<std::string> inputs = {"GR", "RHOB", "NPHI"};
    Math::CMatrix X, Y, T, P, S, C;
    example::curves("L07-04", inputs, X);
    example::curves("L07-04", {"DT"}, Y);
    example::curves("L07-05", inputs, T);
    example::QuietHost host;
    Tessel::CGRNN model;
    model.LinkData(X, Y, T);
    // clang-format off
    Tessel::width_options o;          // folds 5, grid 16 from 0.005 to 1, refine 8, threads 1
    Tessel::width_search s;
    int st = Tessel::choose_width(X, Y, o, s, &host);   // X, Y as for normalized_predict
    // st: 0; 1001 (Y's rows differ from X's); 1005 (fewer usable rows than folds);
    // -1 (cancelled). s.sigma, s.rms, s.coverage: the chosen width and its score;
    // s.tried: every width with its rms and coverage, the grid first.
    st = model.normalized_predict(P, S, C, s.sigma);
    // clang-format on
    expect(o.folds == 5 && o.grid == 16 && o.low == 0.005 && o.high == 1 && o.refine == 8 &&
               o.threads == 1,
           "the default options");
    expect(st == 0 && P.M() == T.M(), "the prediction with the chosen width");
    expect(s.tried.size() == 24 && s.tried[0].sigma == 0.005 && s.tried[15].sigma == 1,
           "24 widths tried, the grid first");
    bool lowest = true;
    for (const Tessel::width_score& w : s.tried) lowest = lowest && s.rms <= w.rms;
    expect(lowest && s.coverage > 0 && s.coverage <= 1, "the chosen width scores lowest");
    // What the README's demo reports for this well: 0.08172, 2.813 US/F.
    expect(std::fabs(s.sigma - 0.08172) < 5e-6 && std::fabs(s.rms - 2.813) < 5e-4,
           "sigma 0.08172, rms 2.813 on L07-04");
    for (Math::CMatrix* M : {&X, &Y, &T, &P, &S, &C}) M->zap();
    return example::status();
}
