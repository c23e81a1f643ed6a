// Where and how the tool writes an output well: the form follows the name
// (.las, .csv, a bare prefix), a stream (FIFO, device) gets LAS, and a file
// the user protected is not replaced without --force.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_tool.h"

using namespace tool_test;

namespace {

// A small well with a unit on every curve but one, a missing value and
// values whose shortest forms differ in length.
tessel_cli::LasFile small_well() {
    tessel_cli::LasFile w = synthetic_well(40);
    w.curves[1].unit = "GAPI";
    w.curves[3].unit = "US/F";
    w.columns[2][7] = std::nan("");
    w.columns[1][3] = 1e-300;
    return w;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> v(1);
    for (char c : line) {
        if (c == sep)
            v.emplace_back();
        else
            v.back() += c;
    }
    return v;
}

}  // namespace

class OutputFormTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::ofstream(path("w.las"), std::ios::binary) << tessel_cli::format_las(small_well());
    }
};

// The output's name decides its form; a name with another extension is
// refused before anything is written, rather than becoming a prefix.
TEST_F(OutputFormTest, FormFollowsTheName) {
    struct Case {
        const char* out;
        int status;
        std::vector<std::string> files;  // what the scratch folder holds afterwards
    };
    const std::vector<Case> cases = {
        {"a.las", 0, {"a.las"}}, {"b.CSV", 0, {"b.CSV"}}, {"c", 0, {"c_curves.txt", "c_info.txt"}},
        {"d.txt", 2, {}},        {"e.csv.bak", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = run_tool({"convert", path("w.las"), path(c.out)}, dir_);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> made;
        for (const std::string& f : list_dir(dir_))
            if (f != "w.las") made.push_back(f);
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.files);
        if (c.status != 0) {
            EXPECT_NE(r.err.find("an output well is a .las file"), std::string::npos) << r.err;
        }
        for (const std::string& f : made) std::remove(path(f).c_str());
    }
}

// predict --out pred.csv: one CSV whose header names the curves with their
// units, whose missing values are empty and whose numbers read back to the
// bits of the same run's LAS output.
TEST_F(OutputFormTest, CsvReadsBackToTheLasValues) {
    for (const char* out : {"pred.csv", "pred.las"}) {
        const Result r = run_tool({"predict", "--train", path("w.las"), "--test", path("w.las"),
                                   "--target", "Y", "--inputs", "A,B", "--sigma", "0.2", "--out",
                                   path(out), "-q"},
                                  dir_);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    tessel_cli::LasFile las;
    std::string error;
    ASSERT_TRUE(tessel_cli::read_las(path("pred.las"), las, error)) << error;
    std::ifstream in(path("pred.csv"), std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    const std::vector<std::string> header = split(line, ',');
    ASSERT_EQ(header.size(), las.curves.size());
    EXPECT_EQ(header[0], "DEPT (M)");
    EXPECT_EQ(header[1], "A (GAPI)");
    EXPECT_EQ(header[2], "B");
    EXPECT_EQ(header[4], "Y_PRED (US/F)");
    std::size_t rows = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(rows, las.record_count());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        const std::vector<std::string> f = split(line, ',');
        ASSERT_EQ(f.size(), las.curves.size()) << line;
        for (std::size_t j = 0; j < f.size(); ++j) {
            const double x = las.columns[j][rows];
            if (std::isnan(x)) {
                EXPECT_EQ(f[j], "") << rows << "," << j;
                continue;
            }
            char* end = nullptr;
            const double y = std::strtod(f[j].c_str(), &end);
            EXPECT_EQ(*end, '\0') << f[j];
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << rows << "," << j << ": " << f[j];
        }
        ++rows;
    }
    EXPECT_EQ(rows, las.record_count());
    EXPECT_TRUE(std::isnan(las.columns[2][7]));  // the empty field above was seen
}

// A FIFO or a device given as the output is written to as LAS, never taken
// as the prefix of files beside it.
TEST_F(OutputFormTest, StreamOutputsGetLas) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Opened without blocking and read until the writer closes it, or for
    // at most 20 s, so that a run which never opens the FIFO fails the
    // test rather than hanging it.
    std::string got;
    const int fd = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::thread reader([&]() {
        bool opened = false;
        char buf[4096];
        for (int waited = 0; waited < 20000;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            const ssize_t k = ::read(fd, buf, sizeof buf);
            if (k > 0) {
                opened = true;
                got.append(buf, static_cast<std::size_t>(k));
            } else if (k == 0 && opened) {
                break;  // the writer closed it
            } else {
                ::usleep(20000);  // no writer yet (POLLHUP)
                waited += 20;
            }
        }
        ::close(fd);
    });
    const Result r = run_tool({"convert", path("w.las"), path("fifo")}, dir_);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got.rfind("~Version", 0), 0u) << got.substr(0, 80);
    tessel_cli::LasFile back;
    std::string error;
    EXPECT_TRUE(tessel_cli::parse_las(got, "fifo", back, error)) << error;
    EXPECT_EQ(back.record_count(), 40u);
    std::vector<std::string> files = list_dir(dir_);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"fifo", "w.las"}));

    const Result n = run_tool({"convert", path("w.las"), "/dev/null"}, dir_);
    EXPECT_EQ(n.status, 0) << n.err;
    struct stat st;
    EXPECT_NE(::stat("/dev/null_info.txt", &st), 0);
    EXPECT_NE(::stat("/dev/null_curves.txt", &st), 0);
}

// A read-only output is refused (a rename would replace it whatever its
// mode) unless --force; an empty output name is refused, not a silent
// success.
TEST_F(OutputFormTest, ProtectedOrEmptyOutputsAreRefused) {
    std::ofstream(path("kept.las")) << "old\n";
    ASSERT_EQ(::chmod(path("kept.las").c_str(), 0444), 0);
    const Result r = run_tool({"convert", path("w.las"), path("kept.las")}, dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("kept.las is read-only (give --force to replace it)"), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(path("kept.las")), "old\n");
    const Result f = run_tool({"convert", path("w.las"), path("kept.las"), "--force"}, dir_);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(slurp(path("kept.las")).rfind("~Version", 0), 0u);

    const Result e = run_tool({"convert", path("w.las"), ""}, dir_);
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("convert needs an output well"), std::string::npos) << e.err;
    EXPECT_EQ(e.out, "");
}
