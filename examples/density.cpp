// Data density: how densely the samples of well L07-04 surround every
// sample of well L07-05, in the space of their gamma ray, bulk density
// and neutron porosity.
//
// Where clang-format is off, the lines are the manual's text, laid out as
// docs/cpp-api.md shows it under "Data density" (tests/docs_test.cpp keeps
// the two equal). The checks after it hold the text's comments to what the
// library does.
#include <cmath>

#include <tessel/tessel.h>

#include "example_support.h"

int main() {
    using example::expect;
    using namespace Ostrin::Algorithm;
    const std::vector<std::string> inputs = {"GR", "RHOB", "NPHI"};
    Math::CMatrix base, probe;
    example::curves("L07-04", inputs, base);
    example::curves("L07-05", inputs, probe);
    example::QuietHost host;
    // clang-format off
    Math::CMatrix D;
    int st = Tessel::pca_normalized_density(base, probe, D, 0.1, &host);
    // D(i, 0) = sum_b exp(-|b - p|^2 / 2 sigma^2) / (N 6.2831852^((n+1)/2) sigma^(n+1)),
    // NaN for a probe row with a missing value; four or more columns are first
    // rotated onto their three principal components of largest variance.
    // clang-format on
    expect(st == 0 && D.M() == probe.M() && D.N() == 1, "one density per probe row");
    bool nan_rule = true, positive = false;
    for (unsigned int i = 0; i < probe.M(); ++i) {
        bool missing = false;
        for (unsigned int j = 0; j < probe.N(); ++j) missing = missing || Math::isnan(probe[i][j]);
        nan_rule = nan_rule && missing == Math::isnan(D[i][0]);
        positive = positive || D[i][0] > 0;
    }
    expect(nan_rule, "NaN exactly for a probe row with a missing value");
    expect(positive, "L07-04 covers some of L07-05");
    base.zap();
    probe.zap();
    D.zap();
    return example::status();
}
