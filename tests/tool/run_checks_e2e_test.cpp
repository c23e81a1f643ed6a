// Runs that must be refused before their work, with figures a user can act
// on, and scores that stay finite at the ends of the double range.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

using namespace tool_test;

// density and the width search too large for an address-space cap say how
// much they need and how much is left (as predict does), instead of a bare
// library status.
TEST_F(ToolTest, DensityAndSigmaGiveTheirMemoryFigures) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer cannot start under an address-space cap";
    // Three samples of 20,000 inputs: small to read, but the principal
    // components of 20,000 columns need 20,000 x 20,000 matrices.
    const std::size_t curves = 20000;
    std::ofstream(path("wide.las"), std::ios::binary) << wide_las_text(curves);
    std::ofstream(path("tall.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(200000));
    Limits limits;
    limits.address_space = rlim_t{512} << 20;
    limits.alarm_seconds = 60;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"density",
         {"density", "-q", "--base", path("wide.las"), "--probe", path("wide.las"), "--sigma",
          "0.1"},
         "tessel: density needs about "},
        {"sigma",
         {"sigma", "-q", "--train", path("tall.las"), "--target", "Y", "--inputs", "A,B", "--folds",
          "60", "--grid", "2", "--refine", "0"},
         "tessel: sigma: the width search needs about "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run_tool(c.args, dir_, limits);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(", but the address-space limit (ulimit -v) leaves about "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("status"), std::string::npos) << r.err;
    }
}

// Scores of a target at the scale of 1e301 are those of the same target at
// unit scale, scaled: the sums of squares behind rms error and correlation
// must not overflow.
TEST_F(ToolTest, ScoresStayFiniteOnHugeValues) {
    std::vector<Result> runs;
    for (double scale : {1.0, 1e301}) {
        tessel_cli::LasFile w = synthetic_well(300);
        for (double& y : w.columns[3]) y = scale * (3 + y);
        std::ofstream(path("w.las"), std::ios::binary) << tessel_cli::format_las(w);
        runs.push_back(run_tool({"predict", "-q", "--train", path("w.las"), "--test", path("w.las"),
                                 "--target", "Y", "--inputs", "A,B", "--sigma", "0.05"},
                                dir_));
        ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    }
    const double r1 = figure(runs[0].out, "rms error");
    const double r2 = figure(runs[1].out, "rms error");
    ASSERT_TRUE(std::isfinite(r2)) << runs[1].out;
    EXPECT_NEAR(r2 / 1e301 / r1, 1.0, 1e-3) << runs[0].out << runs[1].out;
    const double c1 = figure(runs[0].out, "correlation");
    const double c2 = figure(runs[1].out, "correlation");
    EXPECT_GT(c1, 0.5) << runs[0].out;
    EXPECT_EQ(c1, c2) << runs[1].out;
}

// A plot window without a plot is refused: it would be ignored silently;
// and a window outside the test well fails before any prediction is made.
TEST_F(ToolTest, PlotDepthNeedsAPlot) {
    std::ofstream(path("w.las"), std::ios::binary) << tessel_cli::format_las(synthetic_well(50));
    const std::vector<std::vector<std::string>> runs = {
        {"predict", "--train", path("w.las"), "--test", path("w.las"), "--target", "Y", "--inputs",
         "A,B", "--sigma", "0.1", "--plot-depth", "1000:1002"},
        {"density", "--base", path("w.las"), "--probe", path("w.las"), "--sigma", "0.1",
         "--plot-depth", "1000:1002"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "tessel: --plot-depth 1000:1002 is a window of the plot: it needs --plot\n");
        EXPECT_EQ(r.out, "");
    }
    for (const char* sub : {"predict", "density"}) {
        SCOPED_TRACE(sub);
        std::vector<std::string> args =
            std::string(sub) == "predict"
                ? std::vector<std::string>{"predict",     "--train",  path("w.las"), "--test",
                                           path("w.las"), "--target", "Y",           "--inputs",
                                           "A,B",         "--sigma",  "0.1"}
                : std::vector<std::string>{"density",     "--base",  path("w.las"), "--probe",
                                           path("w.las"), "--sigma", "0.1"};
        args.insert(args.end(), {"--plot", path("p.svg"), "--plot-depth", "5000:6000"});
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("to plot lies in --plot-depth 5000:6000"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("GRNN"), std::string::npos) << r.err;  // nothing was computed
        EXPECT_EQ(r.out, "");
    }
}
