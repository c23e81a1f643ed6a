// tessel sigma and predict --sigma auto, run as a user runs them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "well_names.h"
#include "run_tool.h"

namespace {

using namespace tool_test;

// The text after `key` up to the end of its line, or "".
std::string after(const std::string& out, const std::string& key) {
    const std::size_t p = out.find(key);
    if (p == std::string::npos) return "";
    const std::size_t b = p + key.size();
    return out.substr(b, out.find('\n', b) - b);
}

using SigmaToolTest = ScratchTest;

// The search on L07-04 (DT from GR, RHOB, NPHI): a table by increasing
// width with one chosen row, the same on one thread and on several, and a
// chart that parses as SVG with a log width axis and the chosen width.
TEST_F(SigmaToolTest, TableAndPlotOnL0704) {
    const std::vector<std::string> args = {"sigma", "--train",  kData + "/L07-04.las", "--target",
                                           "DT",    "--inputs", "GR,RHOB,NPHI",        "-q"};
    std::vector<std::string> one = args, four = args;
    one.insert(one.end(), {"--threads", "1", "--plot", path("cv.svg")});
    four.insert(four.end(), {"--threads", "4"});
    const Result r1 = run_tool(one, dir_);
    ASSERT_EQ(r1.status, 0) << r1.err;
    const Result r4 = run_tool(four, dir_);
    ASSERT_EQ(r4.status, 0) << r4.err;
    EXPECT_EQ(r1.out, r4.out);
    EXPECT_EQ(r1.err, "");

    // The rows between the header and the blank line: 16 + 8 widths,
    // ascending, one of them chosen, and it is the lowest error.
    std::istringstream lines(r1.out.substr(r1.out.find("coverage\n") + 9));
    std::string line;
    double last = 0, best = INFINITY, chosen_rms = NAN;
    std::string chosen_sigma;
    int rows = 0, marks = 0;
    while (std::getline(lines, line) && !line.empty()) {
        ++rows;
        std::istringstream ls(line.substr(1));
        double sigma, rms;
        ls >> sigma >> rms;
        EXPECT_GT(sigma, last) << line;
        last = sigma;
        best = std::min(best, rms);
        if (line[0] == '*') {
            ++marks;
            chosen_rms = rms;
            std::istringstream(line.substr(1)) >> chosen_sigma;
        }
    }
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(chosen_rms, best);
    EXPECT_EQ(after(r1.out, "chosen sigma ").substr(0, chosen_sigma.size()), chosen_sigma);
    // Neighbouring samples share a fold, so the width is not the grid's
    // smallest; L07-04's optimum lies well inside the range.
    EXPECT_GT(std::stod(chosen_sigma), 0.05);
    EXPECT_LT(std::stod(chosen_sigma), 0.3);

    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string script = path("check.py");
    std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                             "ns = '{http://www.w3.org/2000/svg}'\n"
                             "root = ET.parse(sys.argv[1]).getroot()\n"
                             "assert root.tag == ns + 'svg'\n"
                             "for t in root.iter(ns + 'text'):\n"
                             "    if t.get('class') in ('x-tick', 'chosen', 'legend'):\n"
                             "        print(t.get('class') + ':' + t.text)\n"
                             "for p in root.iter(ns + 'polyline'):\n"
                             "    print('polyline:' + p.get('class'))\n"
                             "print('chosen-line:%d' % sum(1 for l in root.iter(ns + 'line')\n"
                             "                            if l.get('class') == 'chosen'))\n";
    const Result py = run_program({kPython, script, path("cv.svg")}, dir_);
    ASSERT_EQ(py.status, 0) << py.err;
    for (const char* want :
         {"x-tick:0.005", "x-tick:0.01", "x-tick:0.1", "x-tick:1", "legend:RMS error",
          "legend:coverage", "polyline:rms", "polyline:coverage", "chosen-line:1"})
        EXPECT_NE(py.out.find(want), std::string::npos) << want << "\n" << py.out;
    EXPECT_NE(py.out.find("chosen:chosen sigma " + chosen_sigma), std::string::npos) << py.out;
}

// tessel sigma --train-depth searches on that interval only, as predict
// trains on it: the same width as predict --sigma auto --trend none there.
TEST_F(SigmaToolTest, TrainDepthLimitsTheSearch) {
    const std::string w = kData + "/L07-04.las";
    const Result s = run_tool({"sigma", "--train", w, "--target", "DT", "--inputs", "GR,NPHI",
                               "--train-depth", "3928.55:", "-q"},
                              dir_);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("2535 samples in DEPT 3928.55:, 2533 with the target"), std::string::npos)
        << s.out;
    const Result p = run_tool({"predict", "--train", w, "--test", w, "--target", "DT", "--inputs",
                               "GR,NPHI", "--train-depth", "3928.55:", "--test-depth", ":3928.5",
                               "--sigma", "auto", "--trend", "none", "-q"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(after(p.out, "sigma        ").substr(0, 6),
              after(s.out, "chosen sigma ").substr(0, 6));
}

// predict --sigma auto with the default --trend auto: the trend and the
// width chosen together, said so, the spread, coverage and extrapolation
// written beside the prediction, and the figures over the samples both
// measured and predicted.
TEST_F(SigmaToolTest, TrendAutoWritesSpreadCoverageAndFlags) {
    const Result p = run_tool({"predict", "--train", kData + "/L07-04.las", "--test",
                               kData + "/L07-05.las", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                               "--sigma", "auto", "--out", path("p.las"), "-q"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(after(p.out, "trend        ").substr(0, 6), "linear") << p.out;
    EXPECT_NE(after(p.out, "trend        ").find("cross-validation"), std::string::npos);
    // L07-04's trend carries L07-05 better than the GRNN alone (5.40 US/F).
    EXPECT_LT(std::stod(after(p.out, "rms error    ")), 5.0) << p.out;
    for (const char* key : {"mean abs err ", "r2           ", "calibration  ", "low coverage ",
                            "extrapolated ", "rms by coverage  >= 0.1: ", "unpredicted  "})
        EXPECT_NE(p.out.find(key), std::string::npos) << key << "\n" << p.out;
    EXPECT_NE(after(p.out, "correlation  ").find("(signed +"), std::string::npos) << p.out;
    std::ifstream las(path("p.las"));
    const std::string text((std::istreambuf_iterator<char>(las)), std::istreambuf_iterator<char>());
    for (const char* curve : {"DT_PRED.", "DT_STD.", "DT_COVERAGE.", "DT_EXTRAPOLATED."})
        EXPECT_NE(text.find(curve), std::string::npos) << curve;
    EXPECT_EQ(text.find("DT_CLOSENESS"), std::string::npos);
}

// A search whose best width is an end of the range prints its score table.
TEST_F(SigmaToolTest, TrendAutoAtAnEndPrintsTheScores) {
    const Result p = run_tool({"predict",
                               "--train",
                               kData + "/L07-04.las",
                               "--test",
                               kData + "/L07-05.las",
                               "--target",
                               "DT",
                               "--inputs",
                               "GR,RHOB,NPHI",
                               "--sigma",
                               "auto",
                               "--low",
                               "0.3",
                               "--high",
                               "1",
                               "--grid",
                               "3",
                               "--refine",
                               "2",
                               "-q"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("at an end of the range searched"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("chosen\n"), std::string::npos) << p.out;
    EXPECT_NE(after(p.out, "sigma        ").find("at an end"), std::string::npos) << p.out;
}

// predict --sigma auto --trend none uses the width tessel sigma chooses and
// says so.
TEST_F(SigmaToolTest, PredictAutoUsesTheChosenWidth) {
    const Result s = run_tool({"sigma", "--train", kData + "/L07-04.las", "--target", "DT",
                               "--inputs", "GR,RHOB,NPHI", "-q"},
                              dir_);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string chosen = after(s.out, "chosen sigma ").substr(0, 6);
    const Result p = run_tool({"predict", "--train", kData + "/L07-04.las", "--test",
                               kData + "/L07-05.las", "--target", "DT", "--inputs", "GR,RHOB,NPHI",
                               "--sigma", "auto", "--trend", "none", "--out", path("p.las"), "-q"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(after(p.out, "sigma        ").substr(0, 6), chosen) << p.out;
    EXPECT_NE(after(p.out, "sigma        ").find("cross-validation"), std::string::npos);
    EXPECT_LT(std::stod(after(p.out, "rms error    ")), 8.0) << p.out;
    EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"p.las"});
}

// The search and the prediction scale the inputs alike, by the usable
// rows: here the last rows hold inputs far out of the usable rows' range
// and no target, so a search and a prediction scaled by different rows
// would choose the width in other units than the prediction uses.
TEST_F(SigmaToolTest, PredictAutoScalesAsTheSearchAndThePredictionDo) {
    tessel_cli::LasFile w;
    w.well.push_back({"WELL", "", "SYNTH", ""});
    w.curves = {{"DEPT", "M", "", ""}, {"A", "", "", ""}, {"B", "", "", ""}, {"Y", "", "", ""}};
    const std::size_t n = 2000, cut = 1900;
    w.columns.assign(4, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        w.columns[0][i] = 1000 + 0.1 * static_cast<double>(i);
        w.columns[1][i] = i < cut ? t : 3.0;
        w.columns[2][i] = std::cos(7 * t);
        w.columns[3][i] = i < cut ? std::sin(6 * t) + 0.05 * std::sin(91 * t) : std::nan("");
    }
    std::ofstream(path("w.las"), std::ios::binary) << tessel_cli::format_las(w);
    const Result s = run_tool({"sigma", "--train", path("w.las"), "--target", "Y", "-q"}, dir_);
    ASSERT_EQ(s.status, 0) << s.err;
    const Result p = run_tool({"predict", "--train", path("w.las"), "--test", path("w.las"),
                               "--target", "Y", "--sigma", "auto", "-q"},
                              dir_);
    ASSERT_EQ(p.status, 0) << p.err;
    auto first_word = [](const std::string& text) { return text.substr(0, text.find(' ')); };
    EXPECT_EQ(first_word(after(p.out, "sigma        ")), first_word(after(s.out, "chosen sigma ")))
        << s.out << p.out;
}

// The subcommand documents its options.
TEST_F(SigmaToolTest, HelpListsTheSearchOptions) {
    const Result r = run_tool({"sigma", "--help"}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* e : {"--train", "--target", "--inputs", "--folds", "--low", "--high", "--grid",
                          "--refine", "--threads", "--plot"})
        EXPECT_NE(r.out.find(e), std::string::npos) << e;
    const Result top = run_tool({"--help"}, dir_);
    EXPECT_NE(top.out.find("sigma"), std::string::npos);
}

// Arguments the search cannot use: one line, status 2, before any work.
TEST_F(SigmaToolTest, BadArgumentsGiveOneLine) {
    const std::string w = kData + "/L07-04.las";
    const std::vector<std::vector<std::string>> cases = {
        {"predict", "--train", w, "--test", w, "--target", "DT", "--sigma", "auto", "--raw"},
        {"predict", "--train", w, "--test", w, "--target", "DT", "--sigma", "auto", "--threshold",
         "0.1"},
        {"predict", "--train", w, "--test", w, "--target", "DT", "--sigma", "automatic"},
        {"sigma", "--train", w, "--target", "DT", "--folds", "1"},
        {"sigma", "--train", w, "--target", "DT", "--low", "0.5", "--high", "0.1"},
        {"sigma", "--train", w, "--target", "NOPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.back());
        const Result r = run_tool(c, dir_);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The search never offers a width predict refuses: a --low whose 2 sigma^2
// underflows is a usage error naming the smallest usable value, and a range
// where no width predicts any sample fails instead of choosing one.
TEST_F(SigmaToolTest, SearchRefusesWidthsPredictCannotUse) {
    const std::string w = kData + "/L07-04.las";
    const std::vector<std::string> base = {"--train", w, "--target", "DT", "-q"};
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"sigma", "--low", "1e-160", "--high", "1e-150"}, 2, "smallest usable value is 1.05"},
        {{"predict", "--test", w, "--sigma", "auto", "--low", "1e-160"}, 2, "smallest usable"},
        {{"sigma", "--low", "1e-6", "--high", "1e-5"}, 1, "gives any held-out sample a prediction"},
        {{"predict", "--test", w, "--trend", "none", "--sigma", "auto", "--low", "1e-6", "--high",
          "1e-5"},
         1,
         "gives any held-out sample a prediction"},
        {{"predict", "--test", w, "--sigma", "auto", "--low", "1e-6", "--high", "1e-5"},
         1,
         "gives any held-out sample a prediction"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, base.begin(), base.end());
        SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
        const Result r = run_tool(args, dir_);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Ctrl-C in the middle of the search: status 130, the cancellation
// reported, and no plot or output well left behind.
TEST_F(SigmaToolTest, InterruptMidSearchLeavesNoOutput) {
    const tessel_cli::LasFile w = synthetic_well(12000);
    std::ofstream(path("big.las"), std::ios::binary) << tessel_cli::format_las(w);

    struct Case {
        std::vector<std::string> args;
        const char* started;
    } cases[] = {
        {{"sigma", "--train", path("big.las"), "--target", "Y", "--threads", "2", "--plot",
          path("cv.svg")},
         "sigma: "},
        {{"predict", "--train", path("big.las"), "--test", path("big.las"), "--target", "Y",
          "--sigma", "auto", "--threads", "1", "--out", path("p.las"), "--plot", path("p.svg")},
         "choose sigma: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Interrupted run = interrupt_when(c.args, {c.started});
        const std::string& err = run.err;
        EXPECT_TRUE(run.seen) << err;
        EXPECT_EQ(run.status, 130) << err;
        EXPECT_NE(err.find("Canceled by user."), std::string::npos) << err;
        EXPECT_EQ(err.find("100%"), std::string::npos) << "the search ended before the signal";
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.las"});
    }
}

}  // namespace
