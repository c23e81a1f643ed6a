// tessel info and tessel convert end to end, and reading large files.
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

// LAS -> info/curves -> LAS through the binary keeps every value and NULL.
TEST_F(ToolTest, ConvertRoundTrip) {
    for (const char* file : {"L07-04.las", "las/wrapped.las"}) {
        SCOPED_TRACE(file);
        const Result a = run_tool({"convert", kData + "/" + file, path("w")}, dir_);
        ASSERT_EQ(a.status, 0) << a.err;
        const Result b = run_tool({"convert", path("w"), path("back.las")}, dir_);
        ASSERT_EQ(b.status, 0) << b.err;
        tessel_cli::LasFile orig, back;
        std::string error;
        ASSERT_TRUE(tessel_cli::read_las(kData + "/" + file, orig, error)) << error;
        ASSERT_TRUE(tessel_cli::read_las(path("back.las"), back, error)) << error;
        ASSERT_EQ(back.curves.size(), orig.curves.size());
        ASSERT_EQ(back.record_count(), orig.record_count());
        for (std::size_t j = 0; j < orig.curves.size(); ++j) {
            EXPECT_EQ(back.curves[j].mnemonic, orig.curves[j].mnemonic);
            for (std::size_t i = 0; i < orig.record_count(); ++i) {
                const double x = orig.columns[j][i];
                const double y = back.columns[j][i];
                ASSERT_EQ(std::isnan(x), std::isnan(y)) << j << "," << i;
                if (!std::isnan(x)) {
                    ASSERT_EQ(x, y) << j << "," << i;
                }
            }
        }
    }
}

// info shows the counts, the depth direction, missing shares and ranges.
TEST_F(ToolTest, InfoOnRealWell) {
    const Result r = run_tool({"info", kData + "/L07-04.las"}, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* t : {"samples   5821", "decreasing", "4182 to 3600.0003 M", "RHOB", "G/C3",
                          "12.9%", "143.178894"})
        EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
}

// Large files: a LAS is read in one pass without holding its text (the
// peak stays below the file's size), Ctrl-C stops the read within a moment,
// a well of 100,000 curves is handled in a blink, and an info file that
// declares more samples than its curves file can hold is refused before the
// loader allocates them.
TEST_F(ToolTest, LargeFilesAreReadInOnePass) {
    // 1,500,000 records of 4 values written 14 characters wide and more:
    // the file is about 110 MB, its values 48 MB.
    std::ofstream(path("big.las"), std::ios::binary)
        << tessel_cli::format_las(synthetic_well(1500000));
    struct stat st;
    ASSERT_EQ(::stat(path("big.las").c_str(), &st), 0);
    // The whole read, timed, so that the Ctrl-C bound below scales with how
    // fast this build and this machine read (a loaded machine or the
    // sanitizers read several times slower).
    timespec r0{}, r1{};
    ::clock_gettime(CLOCK_MONOTONIC, &r0);
    const Result r = run_tool({"info", path("big.las")}, dir_);
    ::clock_gettime(CLOCK_MONOTONIC, &r1);
    ASSERT_EQ(r.status, 0) << r.err;
    const double full_read = (r1.tv_sec - r0.tv_sec) + (r1.tv_nsec - r0.tv_nsec) / 1e9;
    if (!kSanitized) {
        EXPECT_LT(r.peak_kb * 1024.0, 0.9 * static_cast<double>(st.st_size))
            << "peak " << r.peak_kb / 1024 << " MB for a file of " << st.st_size / 1000000 << " MB";
    }

    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const pid_t pid = spawn({kTool, "info", path("big.las")}, null_fd, err_pipe[1]);
    ::close(null_fd);
    ::close(err_pipe[1]);
    ::usleep(150000);  // inside the read (it takes about a second)
    timespec t0{}, t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    std::string err;
    char buf[512];
    ssize_t k;
    while ((k = ::read(err_pipe[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<std::size_t>(k));
    ::close(err_pipe[0]);
    EXPECT_EQ(decode(ws), 130) << err;
    EXPECT_EQ(err, "tessel: Canceled by user.\n");
    // A read that ignored Ctrl-C would run on to its end; one that polls
    // stops within a small share of it.
    EXPECT_LT((t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9,
              std::max(0.5, full_read / 3))
        << "the whole read takes " << full_read << " s";
    std::remove(path("big.las").c_str());

    // 100,000 curves and three records: every lookup by name is a map's.
    const std::size_t curves = 100000;
    std::ofstream(path("wide.las"), std::ios::binary) << wide_las_text(curves);
    Limits limits;
    limits.alarm_seconds = 60;
    const Result wide = run_tool({"predict", "-q", "--train", path("wide.las"), "--test",
                                  path("wide.las"), "--target", "C99999", "--sigma", "1"},
                                 dir_, limits);
    EXPECT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find("predicted    3 of 3 samples"), std::string::npos)
        << wide.out.substr(0, 300);
    std::remove(path("wide.las").c_str());

    std::ofstream(path("huge_info.txt"), std::ios::binary) << "2000000000 3 DEPT A B\r\n";
    std::ofstream(path("huge_curves.txt"), std::ios::binary) << "1\t2\t3\r\n";
    const Result huge = run_tool({"info", path("huge")}, dir_, limits);
    EXPECT_EQ(huge.status, 1) << huge.err;
    EXPECT_NE(huge.err.find("huge_info.txt: declares 2000000000 samples, more lines than"),
              std::string::npos)
        << huge.err;
}
