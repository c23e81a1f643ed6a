// The tool's log plots and depth intervals end to end.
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

// A log plot read at a glance: standard scales by curve family (GR 0-150,
// density and neutron on one track with the neutron reversed, DT reversed,
// resistivity logarithmic), divisions inside every track, labelled top and
// bottom depths, a residual track, a logarithmic coverage track, curves
// thinned to about two points per pixel row, a title that fits one track,
// and a Latin-1 well name kept well-formed. Every plot renders.
TEST_F(ToolTest, PlotsReadAtAGlance) {
    const std::size_t rows = 200000;
    tessel_cli::LasFile big;
    // The byte 0xE9 is é in Latin-1 but is not valid UTF-8 by itself. The title expected below has
    // it as the character U+00E9, so the plot must convert the name for the XML parser to accept
    // the file.
    big.well.push_back({"WELL", "", "P\xe9trole 7", ""});
    big.curves = {{"DEPT", "M", "", ""},   {"GR", "GAPI", "", ""},  {"RHOB", "G/C3", "", ""},
                  {"NPHI", "V/V", "", ""}, {"ILD", "OHMM", "", ""}, {"DT", "US/F", "", ""}};
    // Column j holds the values of curve j, so the six columns must stay in the order of the
    // curves above.
    big.columns.assign(6, std::vector<double>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        const double t = static_cast<double>(i);
        // The index runs from 1000 to 1000 + 0.01 * 199999 = 2999.99, the two depth labels
        // expected below.
        big.columns[0][i] = 1000 + 0.01 * t;
        // The slow wave shapes the curve, while the fast one repeats about every 9 samples. An
        // 800-row track gets 250 samples per row, so the curve swings fully within each row and
        // thinning has real extremes to deal with. The sum stays between 5 and 145, inside the 0
        // to 150 scale.
        big.columns[1][i] = 75 + 60 * std::sin(t * 0.001) + 10 * std::sin(t * 0.7);
        big.columns[2][i] = 2.45 + 0.3 * std::cos(t * 0.0007);
        big.columns[3][i] = 0.2 + 0.15 * std::sin(t * 0.0013);
        // The exponent runs from 0 to 4, so the values stay between 1 and about 54.6: positive, as
        // a logarithmic scale needs, and inside 0.2 to 2000.
        big.columns[4][i] = std::exp(2 + 2 * std::sin(t * 0.0003));
        // DT is a fixed function of GR and NPHI, so the model has a real relation to learn. It
        // lies between 82.5 and 119.5, within the 40 to 140 scale.
        big.columns[5][i] = 80 + 0.2 * big.columns[1][i] + 30 * big.columns[3][i];
    }
    std::ofstream(path("big.las"), std::ios::binary) << tessel_cli::format_las(big);
    tessel_cli::LasFile small = big;
    // Taking every 100th row of every column, the index included, keeps the rows aligned. It
    // leaves 2,000 samples to train on, while the plots still have to draw 200,000.
    for (auto& c : small.columns) {
        std::vector<double> every;
        for (std::size_t i = 0; i < rows; i += 100) every.push_back(c[i]);
        c = every;
    }
    std::ofstream(path("small.las"), std::ios::binary) << tessel_cli::format_las(small);

    const Result pr = run_tool({"predict", "-q", "--train", path("small.las"), "--test",
                                path("big.las"), "--target", "DT", "--inputs", "GR,RHOB,NPHI,ILD",
                                "--sigma", "0.05", "--plot", path("p.svg")},
                               dir_);
    ASSERT_EQ(pr.status, 0) << pr.err;
    const Result de = run_tool({"density", "-q", "--base", path("small.las"), "--probe",
                                path("big.las"), "--inputs", "GR,NPHI", "--sigma", "0.02", "--low",
                                "0.5", "--plot", path("d.svg")},
                               dir_);
    ASSERT_EQ(de.status, 0) << de.err;
    const Result one = run_tool({"predict", "-q", "--train", path("small.las"), "--test",
                                 path("small.las"), "--target", "DT", "--inputs", "GR", "--sigma",
                                 "0.05", "--plot", path("one.svg")},
                                dir_);
    ASSERT_EQ(one.status, 0) << one.err;

    // Undecimated, 200,000 samples of five curves are some 12 MB of points.
    for (const char* f : {"p.svg", "d.svg"}) {
        struct stat st;
        ASSERT_EQ(::stat(path(f).c_str(), &st), 0);
        EXPECT_LT(st.st_size, 600000) << f;
    }

    // The structure, as a viewer's parser reads it.
    const std::string script = path("plot.py");
    // The script prints one fact per line for the checks below to search. Points are summed over
    // all polylines of a track, so a curve broken into pieces still counts whole. A track without
    // a title or a scale without one of its three texts raises an exception, which shows up as a
    // nonzero exit status.
    std::ofstream(script) << R"PY(import sys, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
print('width', float(root.get('width')))
for t in root.iter(ns + 'text'):
    c = t.get('class')
    if c in ('title', 'depth-top', 'depth-bottom'):
        print(c, t.text)
for g in root.iter(ns + 'g'):
    if g.get('class') != 'track':
        continue
    title = [t.text for t in g.iter(ns + 'text') if t.get('class') == 'track-title'][0]
    for s in g.iter(ns + 'g'):
        if s.get('class') == 'scale':
            texts = {t.get('class'): (t.text or '') for t in s.iter(ns + 'text')}
            print('scale', title, '|', texts['scale-left'], '|', texts['scale-unit'], '|', texts['scale-right'])
        if s.get('class') == 'divisions':
            print('divisions', title, len(list(s.iter(ns + 'line'))))
    points = sum(len(p.get('points').split()) for p in g.iter(ns + 'polyline'))
    print('points', title, points)
    print('bands', title, len([r for r in g.iter(ns + 'rect') if r.get('class') == 'low-coverage']))
)PY";
    // The lambda returns a string, so it has to use EXPECT_EQ: the ASSERT macros return without a
    // value and would not compile here.
    auto structure = [&](const std::string& svg) {
        const Result r = run_program({kPython, script, svg}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string p = structure(path("p.svg"));
    // Scales are printed left end first, so a reversed curve shows its larger number first, as in
    // 0.45 to -0.15 for NPHI. The shared track yields one scale line per curve. The closing
    // newline makes the end of the match exact: "divisions GR 4" cannot be satisfied by 40.
    for (const char* line :
         {"title P\u00e9trole 7: DT predicted from P\u00e9trole 7 (sigma 0.05)\n",
          "depth-top 1000\n", "depth-bottom 2999.99\n", "scale GR | 0 | GAPI | 150\n",
          "scale RHOB / NPHI | 1.95 | RHOB G/C3 | 2.95\n",
          "scale RHOB / NPHI | 0.45 | NPHI V/V | -0.15\n", "scale ILD | 0.2 | OHMM (log) | 2000\n",
          "scale DT | 140 | US/F | 40\n", "divisions GR 4\n", "divisions ILD 4\n",
          "divisions DT residual 4\n"})
        EXPECT_NE(p.find(line), std::string::npos) << line << "\n" << p;
    // Just the sign of the left end is checked, not its value: a residual scale has to start below
    // zero.
    EXPECT_NE(p.find("scale DT residual | -"), std::string::npos) << p;
    // About two points per pixel row of the 800-row track, per curve.
    std::istringstream lines(p);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("points ", 0) != 0) continue;
        // Track titles may contain blanks, so the count is what follows the last one. In "points
        // RHOB / NPHI 3000" the title starts after the 7 characters of "points " and ends at the
        // blank before 3000.
        const std::string track = l.substr(7, l.rfind(' ') - 7);
        const long n = std::strtol(l.c_str() + l.rfind(' '), nullptr, 10);
        const long curves = track == "RHOB / NPHI" || track == "DT" ? 2 : 1;
        // The lower bound catches a curve thinned too far or not drawn. The upper one allows 2
        // points on each of 810 rows, ten more than the track has: 1,620 for one curve and 3,240
        // for two.
        EXPECT_GT(n, 400) << l;
        EXPECT_LE(n, curves * 2 * 810) << l;
    }
    const std::string d = structure(path("d.svg"));
    EXPECT_NE(d.find("scale COVERAGE | 0.001 | x median (log) | 10\n"), std::string::npos) << d;
    // This line must be absent: the density run has to mark at least one low-coverage band. The
    // scale check before it shows that the track itself exists, so a missing track cannot pass.
    EXPECT_EQ(d.find("bands COVERAGE 0\n"), std::string::npos) << d;
    const std::string o = structure(path("one.svg"));
    const double width = std::strtod(o.c_str() + o.find("width ") + 6, nullptr);
    EXPECT_GE(width, 10 + 0.6 * 16 * 47) << o;  // the title's 47 characters at 16 px

    TOOL_TEST_NEEDS(kRsvg, "rsvg-convert");
    for (const char* f : {"p.svg", "d.svg", "one.svg"}) {
        SCOPED_TRACE(f);
        const Result r = run_program({kRsvg, "-o", path(std::string(f) + ".png"), path(f)}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        // Searching backwards from position 0 can match at the very start alone, so this tests
        // that the output begins with the PNG signature.
        EXPECT_EQ(slurp(path(std::string(f) + ".png")).rfind("\x89PNG", 0), 0u);
    }
}

// Depth intervals: training on the deep half of a well and testing on its
// shallow half is one command; the output holds the test interval, the
// plot shows its window, and density takes the same intervals.
TEST_F(ToolTest, DepthIntervalsSelectTheSamples) {
    const std::string well = kData + "/L07-04.las";  // DEPT 4182 down to 3600.0003
    const Result r = run_tool({"predict",       "-q",
                               "--train",       well,
                               "--test",        well,
                               "--target",      "DT",
                               "--inputs",      "GR,RHOB,NPHI",
                               "--sigma",       "0.1",
                               "--train-depth", "3891:",
                               "--test-depth",  ":3891",
                               "--plot-depth",  "3700:3800",
                               "--out",         path("half.las"),
                               "--plot",        path("half.svg")},
                              dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    tessel_cli::LasFile full, half;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(well, full, error)) << error;
    ASSERT_TRUE(tessel_cli::read_las(path("half.las"), half, error)) << error;
    std::size_t deep = 0, shallow = 0;
    // A sample at exactly 3891 would count as deep. The row loop below splits the same way, so its
    // matches add up to the shallow count.
    for (double d : full.columns[0]) (d >= 3891 ? deep : shallow) += 1;
    // The summary must repeat the interval as it was typed, open end included, next to the number
    // of samples it selected.
    EXPECT_NE(r.out.find("train        " + well + ": " + std::to_string(deep) +
                         " samples in DEPT 3891:\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test         " + well + ": " + std::to_string(shallow) +
                         " samples in DEPT :3891\n"),
              std::string::npos)
        << r.out;
    // This has to be an ASSERT: the loop below indexes the output by k without a bounds check, and
    // k stays in range because the sizes agree.
    ASSERT_EQ(half.record_count(), shallow);
    for (double d : half.columns[0]) EXPECT_LE(d, 3891.0);
    // The shallow rows of the well, in order, with their values.
    std::size_t k = 0;
    for (std::size_t i = 0; i < full.record_count(); ++i) {
        if (full.columns[0][i] >= 3891) continue;
        ASSERT_EQ(half.columns[0][k], full.columns[0][i]);
        const double a = half.columns[1][k], b = full.columns[1][i];
        // NaN never equals NaN, so a value missing on both sides needs its own test. A value
        // missing on one side fails both tests.
        ASSERT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << i;
        ++k;
    }
    // The depth labels of the plot lie in its window.
    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string script = path("labels.py");
    // Of the texts in the depth axis, the script prints those anchored at their end, one per line,
    // which the loop below reads as numbers.
    std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                             "ns = '{http://www.w3.org/2000/svg}'\n"
                             "root = ET.parse(sys.argv[1]).getroot()\n"
                             "for g in root.iter(ns + 'g'):\n"
                             "    if g.get('class') == 'depth-axis':\n"
                             "        for t in g.iter(ns + 'text'):\n"
                             "            if t.get('text-anchor') == 'end': print(t.text)\n";
    const Result labels = run_program({kPython, script, path("half.svg")}, dir_);
    ASSERT_EQ(labels.status, 0) << labels.err;
    std::istringstream in(labels.out);
    std::size_t count = 0;
    for (double d; in >> d; ++count) {
        EXPECT_GE(d, 3700.0);
        EXPECT_LE(d, 3800.0);
    }
    // Without a minimum count, a plot with no depth labels would pass, since the loop above would
    // have nothing to check.
    EXPECT_GE(count, 3u) << labels.out;

    // The two intervals apply to different wells here, so the output must follow the probe's 3600
    // to 3700 and not the base's.
    const Result dens = run_tool({"density", "-q", "--base", well, "--probe", kData + "/L07-05.las",
                                  "--base-depth", ":3891", "--probe-depth", "3600:3700", "--sigma",
                                  "0.1", "--out", path("d.las")},
                                 dir_);
    ASSERT_EQ(dens.status, 0) << dens.err;
    EXPECT_NE(dens.out.find("samples in DEPT :3891\n"), std::string::npos) << dens.out;
    tessel_cli::LasFile d;
    ASSERT_TRUE(tessel_cli::read_las(path("d.las"), d, error)) << error;
    // An empty output would make the range checks below pass without testing anything.
    ASSERT_GT(d.record_count(), 0u);
    for (double x : d.columns[0]) {
        EXPECT_GE(x, 3600.0);
        EXPECT_LE(x, 3700.0);
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* fragment;
    };
    // Status 2 goes with an interval that is malformed in itself, whatever the well holds. Status
    // 1 goes with a well-formed one that selects no samples: 5000: starts below the well's deepest
    // sample at 4182, and 4000: shares nothing with a test interval ending at 3700.
    const Case cases[] = {
        {"not TOP:BASE", {"--train-depth", "3600"}, 2, "--train-depth '3600' is not TOP:BASE"},
        {"not a number", {"--test-depth", "top:3700"}, 2, "TOP and BASE must be numbers"},
        {"upside down", {"--test-depth", "3800:3700"}, 2, "TOP lies below BASE"},
        {"outside the well",
         {"--train-depth", "5000:"},
         1,
         "lies in --train-depth 5000: (its DEPT runs 3600.0003 to 4182 M)"},
        {"plot window outside the test interval",
         {"--test-depth", ":3700", "--plot-depth", "4000:", "--plot", path("p.svg")},
         1,
         "to plot lies in --plot-depth 4000:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"predict", "-q",       "--train", well,      "--test",
                                         well,      "--target", "DT",      "--sigma", "0.1"};
        // The case's options are added to a command that is otherwise complete, so the depth
        // option is what makes the run fail.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result e = run_tool(args, dir_);
        EXPECT_EQ(e.status, c.status) << e.err;
        EXPECT_NE(e.err.find(c.fragment), std::string::npos) << e.err;
    }
}
