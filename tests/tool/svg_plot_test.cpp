// The tool's charts in-process: every chart goes through one XML escaper,
// so a name reads alike in the log plot and in the width chart.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "svg_plot.h"

namespace {

std::string title_of(const std::string& svg) {
    const std::size_t b = svg.find('>', svg.find("<text class=\"title\"")) + 1;
    return svg.substr(b, svg.find("</text>", b) - b);
}

}  // namespace

// Markup characters escaped, a Latin-1 byte written as its UTF-8
// character, a control character dropped, UTF-8 kept: the same text in
// both charts.
TEST(SvgChartsTest, OneEscaperForEveryChart) {
    const std::string name = "P\xe9trole 'A' & <B> \x01 caf\xc3\xa9";
    const std::string want = "P\xc3\xa9trole &apos;A&apos; &amp; &lt;B&gt;  caf\xc3\xa9";
    tessel_cli::Plot plot;
    plot.title = name;
    plot.depth = {1, 2};
    tessel_cli::WidthChart chart;
    chart.title = name;
    chart.points = {{0.1, 2.0, 1.0}, {0.05, 1.5, 0.9}};
    chart.chosen_sigma = 0.05;
    chart.chosen_rms = 1.5;
    EXPECT_EQ(title_of(tessel_cli::render_svg(plot)), want);
    EXPECT_EQ(title_of(tessel_cli::render_width_chart(chart)), want);
}

// Standard scales by family, in the curve's own unit whatever its
// spelling; no scale without a unit, in a unit of another kind, or for a
// curve of no family.
TEST(StandardScaleTest, ByFamilyInTheCurvesUnit) {
    struct Case {
        const char* mnemonic;
        const char* unit;
        const char* family;  // "" for none
        double left, right;
        bool log;
    };
    constexpr Case kCases[] = {
        {"GR", "GAPI", "GR", 0, 150, false},
        {"ECGR", "api", "GR", 0, 150, false},
        {"RHOZ", "KG/M3", "RHOB", 1950, 2950, false},
        {"NPHI_SAN", "m3/m3", "NPHI", 0.45, -0.15, false},
        {"TNPH", "PU", "NPHI", 45, -15, false},
        {"DTC", "US/M", "DT", 140 / 0.3048, 40 / 0.3048, false},
        {"DTS", "us/ft", "shear_slowness", 340, 40, false},
        {"AF90", "ohm.m", "RES", 0.2, 2000, true},
        {"ILD", "OHMM", "RES", 0.2, 2000, true},
        {"HCAL", "mm", "caliper", 152.4, 406.4, false},
        {"GR", "", "", 0, 0, false},
        {"RHOB", "US/F", "", 0, 0, false},
        {"SP", "MV", "", 0, 0, false},
        {"FOO", "GAPI", "", 0, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mnemonic) + " " + c.unit);
        tessel_cli::PlotCurve pc;
        EXPECT_EQ(tessel_cli::apply_standard_scale(pc, c.mnemonic, c.unit), c.family);
        if (*c.family == '\0') {
            EXPECT_TRUE(std::isnan(pc.left));
            continue;
        }
        EXPECT_NEAR(pc.left, c.left, 1e-9 * std::fabs(c.left) + 1e-12);
        EXPECT_NEAR(pc.right, c.right, 1e-9 * std::fabs(c.right) + 1e-12);
        EXPECT_EQ(pc.log, c.log);
    }
}
