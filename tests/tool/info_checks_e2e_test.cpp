// tessel info on wells whose index or values are unusual, and the messages
// for well files that cannot be read as what they claim to be.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

using namespace tool_test;

namespace {

std::string las_text(const std::string& records) {
    return "~V\nVERS. 2.0 :\nWRAP. NO :\n~W\nNULL. -999.25 :\n~C\nDEPT.M :\nGR.GAPI :\n~A\n" +
           records;
}

}  // namespace

// The index's direction is judged on every step between the values it
// has: a NaN at an end is neither "constant" nor hides the direction, and
// an index out of order is said to be.
TEST_F(ScratchTest, InfoJudgesTheWholeIndex) {
    struct Case {
        const char* name;
        const char* records;
        const char* depth;
    };
    const Case cases[] = {
        {"ends in NaN", "1 10\n2 11\n3 12\n-999.25 13\n",
         "depth     DEPT 1 to 3 M (increasing; 1 sample without a value)\n"},
        {"starts with NaN", "-999.25 10\n3 11\n2 12\n",
         "depth     DEPT 3 to 2 M (decreasing; 1 sample without a value)\n"},
        {"out of order", "1 10\n3 11\n2 12\n4 13\n",
         "depth     DEPT 1 to 4 M (out of order: 2 steps up, 1 down)\n"},
        {"constant", "5 10\n5 11\n", "depth     DEPT 5 to 5 M (constant)\n"},
        {"no values", "-999.25 10\n-999.25 11\n", "depth     DEPT has no values\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("w.las"), std::ios::binary) << las_text(c.records);
        const Result r = run_tool({"info", path("w.las")}, dir_);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.depth), std::string::npos) << r.out;
    }
}

// The curve table stays aligned when a value needs all 17 digits: every
// line of the table ends its min and max columns at the same place.
TEST_F(ScratchTest, InfoTableAlignsLongValues) {
    std::ofstream(path("w.las"), std::ios::binary)
        << las_text("1 0.30000000000000004\n2 -123456.78901234567\n3 5\n");
    const Result r = run_tool({"info", path("w.las")}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out.substr(r.out.find("\ncurve ") + 1));
    std::set<std::size_t> max_ends;
    std::set<std::size_t> min_ends;
    for (std::string line; std::getline(in, line);) {
        // The family column starts after two blanks; max ends there, min one
        // field before.
        const std::size_t fam = line.rfind("  ");
        ASSERT_NE(fam, std::string::npos) << line;
        max_ends.insert(fam);
        const std::size_t max_start = line.rfind(' ', fam - 1);
        std::size_t min_end = max_start;
        while (min_end > 0 && line[min_end - 1] == ' ') --min_end;
        min_ends.insert(min_end);
    }
    EXPECT_EQ(max_ends.size(), 1u) << r.out;
    EXPECT_EQ(min_ends.size(), 1u) << r.out;
    EXPECT_NE(r.out.find("-123456.78901234567"), std::string::npos);
}

// Files that are not what they claim get a message that says why, not a
// misleading one about another part of the file.
TEST_F(ScratchTest, UnreadableWellsSayWhy) {
    struct Case {
        const char* name;
        const char* info;  // the info file's text (curves file: "1\t2\r\n")
        const char* message;
    };
    const Case cases[] = {
        {"empty info file", "", "w_info.txt: is empty; an info file holds the sample count"},
        {"blank info file", " \n\n", "w_info.txt: is empty"},
        {"no counts", "DEPT GR\n", "w_info.txt: does not start with two counts"},
        {"no samples", "0 2 DEPT GR\n", "w_info.txt: declares 0 samples and 2 curves"},
    };
    std::ofstream(path("w_curves.txt"), std::ios::binary) << "1\t2\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("w_info.txt"), std::ios::binary) << c.info;
        const Result r = run_tool({"info", path("w")}, dir_);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::ofstream(path("cr.las"), std::ios::binary)
        << "~V\rVERS. 2.0 :\rWRAP. NO :\r~C\rDEPT.M :\r~A\r1\r2\r";
    const Result cr = run_tool({"info", path("cr.las")}, dir_);
    EXPECT_EQ(cr.status, 1);
    EXPECT_NE(cr.err.find("cr.las:1: a CR inside the line: the lines end in CR alone"),
              std::string::npos)
        << cr.err;
}
