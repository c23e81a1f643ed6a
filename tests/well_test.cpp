// CWell: loading the real wells, the file-name rule, the appended column,
// and what each failure leaves in the well.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/well.h>

#include "recorder.h"
#include "support.h"

using Ostrin::Algorithm::Math::CVec;
using Ostrin::Algorithm::Tessel::CWell;

namespace {

const std::string kData = TESSEL_TEST_DATA_DIR;
const std::string kWellData = kData + "/well/";

using tessel_test::write_file;
using tessel_test::Zap;

std::string temp_dir() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = ::testing::TempDir() + "tessel_well_" + t->name() + "_" +
                            std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::vector<std::string> names_of(const CWell& w) {
    if (w.curve_names == nullptr) return {};
    return std::vector<std::string>(w.curve_names, w.curve_names + w.curve_count);
}

// The data section of a LAS 2.0 file, its null value as NaN.
std::vector<std::vector<double>> las_rows(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::vector<std::vector<double>> rows;
    bool data = false;
    double null_value = -999.25;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("NULL", 0) == 0) {
            std::istringstream in(line.substr(line.find('.') + 1));
            in >> null_value;
        }
        if (line.rfind("~A", 0) == 0) {
            data = true;
            continue;
        }
        if (!data || line.empty()) continue;
        std::istringstream in(line);
        std::vector<double> row;
        double v;
        while (in >> v) row.push_back(v == null_value ? std::nan("") : v);
        rows.push_back(row);
    }
    return rows;
}

// Everything a failed load must leave alone.
struct Snapshot {
    CVec* rows;
    unsigned int m, n;
    std::string* names;
    int samples, curves;
    explicit Snapshot(const CWell& w)
        : rows(w.curves.rows), m(w.curves.M()), n(w.curves.N()), names(w.curve_names),
          samples(w.sample_count), curves(w.curve_count) {}
    void expect_same(const CWell& w) const {
        EXPECT_EQ(w.curves.rows, rows);
        EXPECT_EQ(w.curves.M(), m);
        EXPECT_EQ(w.curves.N(), n);
        EXPECT_EQ(w.curve_names, names);
        EXPECT_EQ(w.sample_count, samples);
        EXPECT_EQ(w.curve_count, curves);
    }
};

// A new well is empty, and the small fixture loads into a 3 x 2 table.
TEST(CWellTest, ConstructsEmptyAndLoadsTheSmallWell) {
    CWell w;
    Zap z{w};
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_TRUE(w.folder.empty());
    EXPECT_TRUE(w.reserved.empty());
    EXPECT_EQ(w.curves.M(), 0u);
    EXPECT_EQ(w.curves.callback, nullptr);
    EXPECT_EQ(w.curve_names, nullptr);
    EXPECT_EQ(w.sample_count, 0);
    EXPECT_EQ(w.curve_count, 0);

    w.set_folder(kWellData);
    w.load_curve("W1");
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(w.sample_count, 3);
    EXPECT_EQ(w.curve_count, 2);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"CA", "CB"}));
    ASSERT_EQ(w.curves.M(), 3u);
    ASSERT_EQ(w.curves.N(), 2u);
    EXPECT_EQ(w.curves.element(0, 0), 1.5);
    EXPECT_EQ(w.curves.element(1, 1), -4.25);
    EXPECT_EQ(w.curves.element(2, 0), 5e-3);
    EXPECT_TRUE(std::isnan(w.curves.element(2, 1)));
}

// Names may spread over lines of a CR LF info file; words after the k-th
// name are not read.
// An info file that declares more samples than its curves file has lines
// (a 10-byte file holds at most 11) is a damaged pair: refused with 1024
// before the table is allocated, the well as it was. With the last line the
// file can hold, it loads, the missing rows NaN.
TEST(CWellTest, SampleCountBeyondTheCurvesFileIsRefused) {
    const std::string dir = temp_dir() + "/";
    write_file(dir + "W_curves.txt", "1\t2\r\n3\t4\r\n");
    CWell w;
    Zap z{w};
    w.set_folder(kWellData);
    w.load_curve("W1");
    ASSERT_EQ(w.GetErrorCode(), 0);
    const Snapshot before(w);
    w.set_folder(dir);
    for (const char* info : {"2000000 2 A B", "12 2 A B"}) {
        SCOPED_TRACE(info);
        write_file(dir + "W_info.txt", info);
        w.load_curve("W");
        EXPECT_EQ(w.GetErrorCode(), 1024);
        before.expect_same(w);
    }
    write_file(dir + "W_info.txt", "11 1 A");
    w.load_curve("W");
    // 10 bytes hold 11 lines at most: accepted, 9 of them NaN.
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(w.curves.M(), 11u);
    EXPECT_EQ(w.curves[1][0], 3.0);
    EXPECT_TRUE(std::isnan(w.curves[10][0]));
}

TEST(CWellTest, NamesOverSeveralLines) {
    CWell w;
    Zap z{w};
    w.set_folder(kWellData);
    w.load_curve("W2");
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"GR", "RHOB", "NPHI"}));
    ASSERT_EQ(w.curves.M(), 2u);
    EXPECT_EQ(w.curves.element(1, 2), 0.31);
    EXPECT_TRUE(std::isnan(w.curves.element(1, 1)));
}

// The real wells: counts and names from the info file, and every value of
// the table against the raw LAS file of the same well.
TEST(CWellTest, RealWellsMatchTheirLasFiles) {
    for (const char* name : {"L07-04", "L07-05"}) {
        SCOPED_TRACE(name);
        const auto las = las_rows(kData + "/" + name + ".las");
        CWell w;
        Zap z{w};
        w.set_folder(kData + "/");
        w.load_curve(name);
        ASSERT_EQ(w.GetErrorCode(), 0);
        EXPECT_EQ(names_of(w),
                  (std::vector<std::string>{"DEPT", "GR", "DT", "RHOB", "DRHO", "NPHI"}));
        EXPECT_EQ(w.curve_count, 6);
        ASSERT_EQ(static_cast<std::size_t>(w.sample_count), las.size());
        ASSERT_EQ(w.curves.M(), las.size());
        ASSERT_EQ(w.curves.N(), 6u);
        unsigned int mismatches = 0, nans = 0;
        for (unsigned int i = 0; i < w.curves.M(); ++i) {
            ASSERT_EQ(las[i].size(), 6u) << "LAS row " << i;
            for (unsigned int j = 0; j < 6; ++j) {
                const double got = w.curves.element(i, j), want = las[i][j];
                if (std::isnan(want)) {
                    ++nans;
                    if (!std::isnan(got)) ++mismatches;
                } else if (!(std::fabs(got - want) <= 1e-9 * std::fabs(want))) {
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(nans, 0u);
        // A few values read by eye from the LAS file.
        if (std::string(name) == "L07-04") {
            EXPECT_EQ(w.curves.element(0, 0), 4182.0);
            EXPECT_EQ(w.curves.element(2, 1), 123.903946);
            EXPECT_EQ(w.curves.element(2, 5), 0.225828);
            EXPECT_EQ(w.curves.element(5820, 0), 3600.0003);
        }
    }
}

// The folder is prepended as it is: with or without a separator, or
// empty for the current directory, and a path beyond 511 characters works.
TEST(CWellTest, FolderIsPrependedByPlainConcatenation) {
    const std::string dir = temp_dir();
    // Each place holds a well of its own sample count, so the count tells
    // which files were opened.
    auto put = [](const std::string& prefix, int samples) {
        write_file(prefix + "_info.txt", std::to_string(samples) + " 1 C");
        write_file(prefix + "_curves.txt", "1\n2\n3\n4\n");
    };
    put(dir + "/W1", 1);
    put(dir + "/dataW1", 2);
    const std::string cwd_dir = dir + "/cwd";
    ::mkdir(cwd_dir.c_str(), 0755);
    put(cwd_dir + "/W1", 3);
    std::string deep = dir;
    while (deep.size() < 700) {
        deep += "/a_rather_long_folder_name_for_the_path_limit";
        ::mkdir(deep.c_str(), 0755);
    }
    put(deep + "/W1", 4);

    struct Case {
        const char* name;
        std::string folder;
        int samples;
    };
    const Case cases[] = {
        {"folder with separator", dir + "/", 1},
        {"folder without separator", dir + "/data", 2},
        {"empty folder", "", 3},
        {"path longer than 511", deep + "/", 4},
    };
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(cwd_dir.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWell w;
        Zap z{w};
        w.set_folder(c.folder);
        w.load_curve("W1");
        EXPECT_EQ(w.GetErrorCode(), 0);
        EXPECT_EQ(w.sample_count, c.samples);
        EXPECT_EQ(w.curves.M(), static_cast<unsigned int>(c.samples));
    }
    ASSERT_EQ(::chdir(old_cwd), 0);
}

// The appended column is named last; it is NaN where lines end after k
// values (LF), and 0 where the row's CR ends one more, empty, token.
TEST(CWellTest, LoadAndAppendCurve) {
    CWell w;
    Zap z{w};
    w.set_folder(kWellData);
    w.load_and_append_curve("W1", "CP");
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(w.sample_count, 3);
    EXPECT_EQ(w.curve_count, 3);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"CA", "CB", "CP"}));
    ASSERT_EQ(w.curves.M(), 3u);
    ASSERT_EQ(w.curves.N(), 3u);
    EXPECT_EQ(w.curves.element(1, 1), -4.25);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(w.curves.element(i, 2))) << i;

    w.load_and_append_curve("W2", "DT");
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"GR", "RHOB", "NPHI", "DT"}));
    ASSERT_EQ(w.curves.N(), 4u);
    EXPECT_EQ(w.curves.element(0, 3), 0.0);
    EXPECT_EQ(w.curves.element(1, 3), 0.0);
}

// A missing info file changes nothing but error_code (1011); a missing
// curve file (1024) brings the new names and counts over the old table.
TEST(CWellTest, MissingFiles) {
    const std::string dir = temp_dir();
    write_file(dir + "/NOCURVES_info.txt", "7 3 X Y Z");
    CWell w;
    Zap z{w};
    w.set_folder(kWellData);
    w.load_curve("W1");
    ASSERT_EQ(w.GetErrorCode(), 0);

    const Snapshot before(w);
    w.load_curve("NO_SUCH_WELL");
    EXPECT_EQ(w.GetErrorCode(), 1011);
    before.expect_same(w);
    // An info "file" that opens but cannot be read counts as missing.
    ::mkdir((dir + "/DIR_info.txt").c_str(), 0755);
    w.set_folder(dir + "/");
    w.load_curve("DIR");
    EXPECT_EQ(w.GetErrorCode(), 1011);
    before.expect_same(w);

    w.load_curve("NOCURVES");
    EXPECT_EQ(w.GetErrorCode(), 1024);
    EXPECT_EQ(w.sample_count, 7);
    EXPECT_EQ(w.curve_count, 3);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(w.curves.rows, before.rows);
    EXPECT_EQ(w.curves.M(), 3u);
    EXPECT_EQ(w.curves.N(), 2u);
    EXPECT_EQ(w.curves.element(0, 0), 1.5);
}

// A malformed info file, or a table too large to allocate, changes nothing
// but error_code, which becomes 1024.
TEST(CWellTest, MalformedInfoChangesNothingButErrorCode) {
    const std::string dir = temp_dir();
    const struct {
        const char* name;
        const char* info;
    } cases[] = {
        {"empty", ""},
        {"one count", "3"},
        {"not a number", "x 2 A B"},
        {"number with junk", "3x 2 A B"},
        {"fraction", "3.5 2 A B"},
        {"negative samples", "-3 2 A B"},
        {"negative curves", "3 -2 A B"},
        {"fewer names", "3 2 A"},
        {"count beyond int", "3 99999999999 A B"},
        {"huge count, few names", "3 2000000000 A B C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/BAD_info.txt", c.info);
        write_file(dir + "/BAD_curves.txt", "1\t2\n3\t4\n5\t6\n");
        CWell w;
        Zap z{w};
        w.set_folder(kWellData);
        w.load_curve("W1");
        ASSERT_EQ(w.GetErrorCode(), 0);
        const Snapshot before(w);
        w.set_folder(dir + "/");
        w.load_curve("BAD");
        EXPECT_EQ(w.GetErrorCode(), 1024);
        before.expect_same(w);
        w.load_and_append_curve("BAD", "P");
        EXPECT_EQ(w.GetErrorCode(), 1024);
        before.expect_same(w);
    }
}

// A sample count too large for memory (but not for its 30 MB curves file)
// is refused with 1023, the out-of-memory code, and leaves the previous
// table, names and counts in place (run in a child with a small address
// space, which the well compares the table with before allocating it).
TEST(CWellDeathTest, UnallocatableTableChangesNothingButErrorCode) {
    const std::string dir = temp_dir();
    write_file(dir + "/HUGE_info.txt", "30000000 2 A B");
    write_file(dir + "/HUGE_curves.txt", std::string(30000000, '\n'));
    auto child = [&dir] {
        CWell w;
        w.set_folder(kWellData);
        w.load_curve("W1");
        const Snapshot before(w);
        w.set_folder(dir + "/");
        w.load_curve("HUGE");
        const bool same = w.curves.rows == before.rows && w.curve_names == before.names &&
                          w.sample_count == 3 && w.curve_count == 2 && w.curves.M() == 3;
        return w.GetErrorCode() == 1023 && same ? 0 : 1;
    };
    EXPECT_EXIT(tessel_test::run_capped(child), ::testing::ExitedWithCode(0), "");
    std::remove((dir + "/HUGE_curves.txt").c_str());
}

// zap releases table and names, twice is harmless, and a load may follow.
TEST(CWellTest, ZapTwiceThenLoadAgain) {
    CWell w;
    Zap z{w};
    w.set_folder(kWellData);
    w.load_curve("W1");
    w.zap();
    EXPECT_EQ(w.curve_names, nullptr);
    EXPECT_EQ(w.curves.rows, nullptr);
    EXPECT_EQ(w.curves.M(), 0u);
    EXPECT_EQ(w.sample_count, 3);
    EXPECT_EQ(w.curve_count, 2);
    EXPECT_EQ(w.GetErrorCode(), 0);
    w.zap();
    EXPECT_EQ(w.curve_names, nullptr);
    w.load_curve("W2");
    EXPECT_EQ(w.GetErrorCode(), 0);
    EXPECT_EQ(names_of(w).size(), 3u);
    // Reloading over a loaded well releases the old table and names (the
    // leak checker of the sanitized build sees it).
    w.load_curve("W1");
    EXPECT_EQ(w.curve_count, 2);
}

// Copies share the table and the names; zap through one copy releases
// them once.
TEST(CWellTest, CopiesShareTableAndNames) {
    CWell a;
    a.set_folder(kWellData);
    a.reserved = "host text";
    a.load_curve("W1");
    CWell b(a);
    EXPECT_EQ(b.curve_names, a.curve_names);
    EXPECT_EQ(b.curves.rows, a.curves.rows);
    EXPECT_EQ(b.folder, a.folder);
    EXPECT_EQ(b.reserved, "host text");
    b.curves.element(0, 0) = 99;
    EXPECT_EQ(a.curves.element(0, 0), 99);
    CWell c;
    c = b;
    EXPECT_EQ(c.curve_names, a.curve_names);
    EXPECT_EQ(c.sample_count, 3);
    c.zap();  // the one release; a and b now hold stale pointers
}

// A load cancelled through the table's callback: 1024, the new names, and
// the partly read table (here nothing read: all NaN).
TEST(CWellTest, CancelledLoadGives1024) {
    CWell w;
    Zap z{w};
    Recorder rec;
    rec.cancelFlagA = rec.cancelFlagB = true;
    w.curves.SetCallBack(&rec);
    w.set_folder(kWellData);
    w.load_curve("W1");
    EXPECT_EQ(w.GetErrorCode(), 1024);
    EXPECT_EQ(names_of(w), (std::vector<std::string>{"CA", "CB"}));
    ASSERT_EQ(w.curves.M(), 3u);
    EXPECT_TRUE(std::isnan(w.curves.element(0, 0)));
    EXPECT_EQ(w.curves.callback, &rec);
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Message Loading matrix from file...", "Start"}));
    w.curves.SetCallBack(nullptr);
}

}  // namespace
