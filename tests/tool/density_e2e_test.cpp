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
    const int d = out.find_curve("DENSITY");
    ASSERT_EQ(d, 6);
    ASSERT_EQ(out.find_curve("COVERAGE"), 7);
    std::size_t with = 0;
    for (std::size_t i = 0; i < out.record_count(); ++i) {
        const double x = out.columns[6][i];
        if (std::isnan(x)) continue;
        ++with;
        EXPECT_GE(x, 0.0);
    }
    EXPECT_EQ(with, 2124u);  // rows with GR, RHOB and NPHI all present
    TOOL_TEST_NEEDS(kPython, "python3");
    const std::string texts = svg_texts(path("dens.svg"));
    EXPECT_EQ(texts.find("PARSE ERROR"), std::string::npos) << texts;
    for (const char* t : {"track-title:GR", "track-title:RHOB / NPHI", "track-title:COVERAGE"})
        EXPECT_NE(texts.find(t), std::string::npos) << t << "\n" << texts;
}
