// The tool's charts in-process: every chart goes through one XML escaper,
// so a name reads alike in the log plot and in the width chart.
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
