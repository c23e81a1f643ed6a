// GRNN prediction: the sonic (DT) of well L07-05 from the gamma ray, bulk
// density and neutron porosity of well L07-04, once through the GRNN
// driver, which also scores it against L07-05's own DT, and once through
// a model driven by hand with sample selection and threads.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "GRNN prediction" (the blocks joined by
// an empty line; tests/docs_test.cpp keeps the two equal). The checks
// between the blocks hold the text's comments to what the library does.
#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    const std::vector<std::string> inputs = {"GR", "RHOB", "NPHI"};
    Ostrin::Algorithm::Math::CMatrix X, Y, T, E;
    example::curves("L07-04", inputs, X);
    example::curves("L07-04", {"DT"}, Y);
    example::curves("L07-05", inputs, T);
    example::curves("L07-05", {"DT"}, E);
    example::QuietHost host;
    // clang-format off
    using namespace Ostrin::Algorithm;
    // X: m x n training inputs, Y: m x 1 training target, T: t x n test inputs,
    // E: t x 1 expected values (NaN where unknown).
    Math::CMatrix P, S, C;            // prediction, closeness sum, support (t x 1 each)
    double accuracy, spread = 0, correlation;
    int st = Tessel::GRNN(X, Y, T, E, P, S, C, /*sigma*/ 0.1,
                          accuracy, spread, correlation, &host);   // host may be nullptr
    // st: 0; 1000 / 1001 (shapes); 1021 (E's rows differ from P's); -1 (cancelled,
    // the partial prediction is still scored)
    // clang-format on
    expect(st == 0, "GRNN returns 0");
    expect(P.M() == T.M() && P.N() == 1 && S.M() == T.M() && C.M() == T.M(), "P, S, C are t x 1");
    expect(accuracy > 0.9 && accuracy < 1 && correlation > 0.75, "L07-05's DT is predicted well");
    Math::CMatrix P1;
    P1.CopyFrom(P);
    // clang-format off
    Tessel::CGRNN model;              // or drive the model yourself
    model.LinkData(X, Y, T);          // keeps the addresses, not copies
    model.set_SampleSelectionThreshold(0.02);   // only rows with d < n * 0.02; turns selection on
    model.set_threads(8);             // test rows on 8 threads over one copy of the training rows;
                                      // same bits and events as 1 (the default), events on this thread
    st = model.normalized_predict(P, S, C, 0.1);
    // clang-format on
    expect(st == 0 && P.M() == T.M(), "normalized_predict returns 0 and t rows");
    Math::CMatrix P8;
    P8.CopyFrom(P);
    model.set_threads(1);
    model.normalized_predict(P, S, C, 0.1);
    bool same = true, fewer = false;
    for (unsigned int i = 0; i < P.M(); ++i) {
        same = same && (Math::isnan(P[i][0]) ? Math::isnan(P8[i][0]) : P[i][0] == P8[i][0]);
        fewer = fewer || (Math::isnan(P[i][0]) && !Math::isnan(P1[i][0]));
    }
    expect(same, "8 threads give the same bits as 1");
    expect(fewer, "sample selection leaves some samples without a prediction");
    P1.zap();
    P8.zap();
    // clang-format off
    P.zap(); S.zap(); C.zap();
    // clang-format on
    X.zap();
    Y.zap();
    T.zap();
    E.zap();
    return example::status();
}
