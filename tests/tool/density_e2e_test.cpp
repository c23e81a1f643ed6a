// tessel density end to end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tessel/tessel.h>

#include "resources.h"
#include "run_tool.h"
#include "wellio.h"

using namespace tool_test;

// density on the example wells: summary, output curves and a plot with a
// coverage track.
TEST_F(ToolTest, DensityExampleWells) {
    const Result r = run_tool({"density", "--base", kData + "/L07-04.las", "--probe",
                               kData + "/L07-05.las", "--inputs", "GR,RHOB,NPHI", "--sigma", "0.1",
                               "--out", path("dens.las"), "--plot", path("dens.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("density      min"), std::string::npos) << r.out;
    const double low = figure(r.out, "low coverage");
    EXPECT_GE(low, 0.0) << r.out;
    EXPECT_LE(low, 100.0) << r.out;
    tessel_cli::LasFile out;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(path("dens.las"), out, error)) << error;
    // The loop below indexes column 6 directly, so these two assertions stop the test if the
    // output curves have shifted or are missing.
    const int d = out.find_curve("DENSITY");
    ASSERT_EQ(d, 6);
    ASSERT_EQ(out.find_curve("COVERAGE"), 7);
    std::size_t with = 0;
    for (std::size_t i = 0; i < out.record_count(); ++i) {
        const double x = out.columns[6][i];
        // NaN marks a row without a density. It is skipped because any comparison with NaN is
        // false and would fail the check below; the count of the remaining rows is checked after
        // the loop.
        if (std::isnan(x)) continue;
        ++with;
        EXPECT_GE(x, 0.0);
    }
    EXPECT_EQ(with, 2124u);  // rows with GR, RHOB and NPHI all present
    // Only the plot checks need python3, so they come last and the checks on the figures and the
    // output well run first.
    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string texts = svg_texts(path("dens.svg"));
    EXPECT_EQ(texts.find("PARSE ERROR"), std::string::npos) << texts;
    for (const char* t : {"track-title:GR", "track-title:RHOB / NPHI", "track-title:COVERAGE"})
        EXPECT_NE(texts.find(t), std::string::npos) << t << "\n" << texts;
}

// The figures are one line per item in a fixed order: each base well with
// its depth interval, the probe, the inputs, the log10 note, the width and
// how it was chosen, each well's curves, the densities, the base median and
// the low-coverage share. They go to standard output, or to standard error
// when the output well takes standard output.
TEST_F(ToolTest, DensityFiguresKeepTheirOrder) {
    tessel_cli::LasFile w = synthetic_well(400);
    w.curves[2] = {"ILD", "OHMM", "", ""};
    // The exponential makes every value positive, so its log10 is defined.
    for (double& x : w.columns[2]) x = std::exp(2 * x);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(path("a.las"), std::ios::binary) << tessel_cli::format_las(w);
    // The same well under a second name: two base wells must give two "base" lines and, with the
    // probe, three "curves" lines.
    std::ofstream(path("b.las"), std::ios::binary) << tessel_cli::format_las(w);
    tessel_cli::LasFile p = synthetic_well(300);
    p.curves[2] = {"ILD", "OHMM", "", ""};
    for (double& x : p.columns[2]) x = std::exp(x);
    std::ofstream(path("p.las"), std::ios::binary) << tessel_cli::format_las(p);
    const std::vector<std::string> with_log10 = {
        "base",   "base",   "probe",  "inputs",  "log10",       "sigma",
        "curves", "curves", "curves", "density", "base median", "low coverage"};
    std::vector<std::string> linear = with_log10;
    // Index 4 is "log10", the one line that a run with linear inputs leaves out. A label inserted
    // before it in the list above must move this index too.
    linear.erase(linear.begin() + 4);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool well_on_stdout;
        // A reference, so the two label lists must outlive the cases.
        const std::vector<std::string>& labels;
        std::vector<std::string> fragments;
    };
    // The expected sample counts include both ends of the interval: at a depth step of 0.1,
    // 1000:1020 holds 20 / 0.1 + 1 = 201 samples, and :1010 holds 101 in a well that starts at
    // 1000.
    const Case cases[] = {
        {"fixed width",
         {"--sigma", "0.1", "--probe-depth", "1000:1020"},
         false,
         with_log10,
         {"probe        " + path("p.las") + ": 201 samples in DEPT 1000:1020, ",
          "\nlog10        ILD (resistivities enter as log10",
          "\nsigma        0.1 (normalized to [-1, 1])\n"}},
        {"automatic width, well on standard output",
         {"--sigma", "auto", "--base-depth", ":1010", "--out", "-"},
         true,
         with_log10,
         {"base         " + path("b.las") + ": 101 samples in DEPT :1010\n",
          "(normalized to [-1, 1]; auto: leave-one-out log-likelihood "}},
        {"linear inputs", {"--sigma", "0.2", "--linear-inputs"}, false, linear, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"density",  "-q",          "--base",  path("a.las"),
                                         "--base",   path("b.las"), "--probe", path("p.las"),
                                         "--inputs", "A,ILD"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run_tool(args, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& figures = c.well_on_stdout ? r.err : r.out;
        if (c.well_on_stdout) {
            // Searching backwards from position 0 can match only at the very start, so any figure
            // printed ahead of the well fails here.
            EXPECT_EQ(r.out.rfind("~Version", 0), 0u) << r.out.substr(0, 200);
        }
        std::vector<std::string> labels;
        std::istringstream lines(figures);
        for (std::string line; std::getline(lines, line);) {
            // Labels are padded to 13 columns: "probe" is followed by eight blanks, "low coverage"
            // by one. Cutting there and trimming the blanks leaves the bare label; an all-blank
            // line gives an empty one, since npos + 1 wraps to 0.
            std::string label = line.substr(0, 13);
            label.erase(label.find_last_not_of(' ') + 1);
            labels.push_back(label);
        }
        // Comparing whole lists catches a missing, repeated, reordered or stray line on the chosen
        // stream.
        EXPECT_EQ(labels, c.labels) << figures;
        for (const std::string& f : c.fragments)
            EXPECT_NE(figures.find(f), std::string::npos) << f << "\n" << figures;
    }
}
