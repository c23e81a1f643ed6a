// The matrix text file (SaveToTextFile, LoadFromTextFile) and the printed
// form (ToString): exact bytes out, every reader rule in, the events a host
// sees, and the mended long-line fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <tessel/matrix.h>

#include "recorder.h"
#include "support.h"

using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Math::CVec;

namespace {

using tessel_test::Holds;
using tessel_test::kNaN;

using tessel_test::row_of;
using tessel_test::same_bits;
using tessel_test::Within;
using tessel_test::write_file;
using tessel_test::Zap;

std::string temp_path(const std::string& leaf) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "tessel_textfile_" + t->test_suite_name() + "_" + t->name() +
           "_" + std::to_string(::getpid()) + "_" + leaf;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The text an ostream with default flags in the "C" locale gives for x.
std::string ostream_text(double x) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << x;
    return os.str();
}

// ---- SaveToTextFile ---------------------------------------------------

struct SaveCase {
    const char* name;
    std::vector<double> data;
    unsigned int m, n;
    const char* bytes;
};

// The writer's exact bytes: the element form, tabs, the CR + line end, NaN
// and the empty matrix.
TEST(SaveToTextFileTest, WritesExactBytes) {
    const double inf = HUGE_VAL;
    const SaveCase cases[] = {
        {"example 2x3",
         {1.5, kNaN, -2, 3.14159265, 0, 100},
         2,
         3,
         " 1.5\t NaN\t -2\r\n 3.14159\t 0\t 100\r\n"},
        {"all NaN", {kNaN, kNaN}, 2, 1, " NaN\r\n NaN\r\n"},
        {"exponents and limits",
         {1e-5, 1234567, -0.0, inf, 5e-324},
         1,
         5,
         " 1e-05\t 1.23457e+06\t -0\t inf\t 4.94066e-324\r\n"},
        {"fixed form borders",
         {0.0001, 123456, 999999.5, 0.1 + 0.2},
         1,
         4,
         " 0.0001\t 123456\t 1e+06\t 0.3\r\n"},
        {"0 x 0", {}, 0, 0, ""},
        {"3 x 0", {}, 3, 0, ""},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMatrix a(c.data.data(), c.m, c.n);
        Zap z{a};
        const std::string path = temp_path("save.txt");
        write_file(path, "old content that must go");
        EXPECT_EQ(a.SaveToTextFile(path.c_str()), 0);
        EXPECT_EQ(read_file(path), c.bytes);
        std::remove(path.c_str());
    }
}

// Every value is written as an ostream in the "C" locale writes it, also
// when the host has installed a global locale with another decimal point.
TEST(SaveToTextFileTest, NotationMatchesClassicOstream) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const double values[] = {0.5,     -2.25,   1e-4,    9.99999e-5,     100000,  999999,
                             1e6,     1e21,    -1e-300, DBL_MAX,        DBL_MIN, 123.456789,
                             1.0 / 3, 2.0 / 3, 7e22,    -0.000123456789};
    for (double v : values) {
        CMatrix a(&v, 1, 1);
        Zap z{a};
        const std::string path = temp_path("notation.txt");
        ASSERT_EQ(a.SaveToTextFile(path.c_str()), 0);
        EXPECT_EQ(read_file(path), " " + ostream_text(v) + "\r\n") << v;
        EXPECT_EQ(a.ToString(), "ans = \r\n" + ostream_text(v) + "\r\n") << v;
        std::remove(path.c_str());
    }
    std::locale::global(saved);
}

// A file that cannot be created gives 1013 and no file.
TEST(SaveToTextFileTest, UnwritablePathGives1013) {
    const double v = 1;
    CMatrix a(&v, 1, 1);
    Zap z{a};
    const std::string path = temp_path("no_such_dir") + "/x.txt";
    EXPECT_EQ(a.SaveToTextFile(path.c_str()), 1013);
    EXPECT_EQ(a.M(), 1u);
}

// What is saved comes back rounded to the 6 written digits, NaN in place.
TEST(SaveToTextFileTest, RoundTripKeepsSixDigitsAndNaN) {
    const double data[] = {3.14159265, kNaN,      -2.718281828, 1e-7,   6.02214076e23,
                           0,          123456.78, kNaN,         -0.001, 42};
    CMatrix a(data, 2, 5);
    Zap za{a};
    const std::string path = temp_path("round.txt");
    ASSERT_EQ(a.SaveToTextFile(path.c_str()), 0);
    CMatrix b;
    Zap zb{b};
    int status = 99;
    b.LoadFromTextFile(path.c_str(), 2, 5, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(b.M(), 2u);
    ASSERT_EQ(b.N(), 5u);
    EXPECT_EQ(b.element(0, 0), 3.14159);
    for (unsigned int i = 0; i < 2; ++i) {
        std::vector<double> want;
        for (unsigned int j = 0; j < 5; ++j) {
            const double v = a.element(i, j);
            want.push_back(std::isnan(v) ? kNaN : std::strtod(ostream_text(v).c_str(), nullptr));
        }
        EXPECT_TRUE(Holds(row_of(b, i), want, 0, Within::Bits));
    }
    std::remove(path.c_str());
}

// ---- LoadFromTextFile: the token and line rules ----------------------

struct LineCase {
    const char* name;
    std::string line;  // the whole file
    unsigned int n;
    std::vector<double> row;
};

// One line read with a given n: separators, empty tokens, NUL, line ends,
// NaN spellings and numbers at the range limits.
TEST(LoadFromTextFileTest, ReadsOneLineByTheTokenRules) {
    using namespace std::string_literals;
    const double inf = HUGE_VAL;
    const LineCase cases[] = {
        {"empty token between tabs", "1\t\t3\n", 3, {1, 0, 3}},
        {"space is no separator", "1 2 3\n", 3, {1, kNaN, kNaN}},
        {"short line", "1\t2\n", 3, {1, 2, kNaN}},
        {"trailing tab ends an empty token", "1\t2\t\n", 3, {1, 2, 0}},
        {"saved 2 columns read with 3", " 1\t 2\r\n", 3, {1, 2, 0}},
        {"CR CR LF row read with 4", " 1\t 2\r\r\n", 4, {1, 2, 0, 0}},
        {"CR CR LF row read with its own n", " 1\t 2\r\r\n", 2, {1, 2}},
        {"more values than n", "1\t2\t3\t4\n", 2, {1, 2}},
        {"last line without line end", "1\t2", 3, {1, 2, kNaN}},
        {"empty line", "\n", 2, {0, kNaN}},
        {"CR alone separates", "1\r2\n", 2, {1, 2}},
        {"not numbers", "abc\t-x\t+\t.\n", 4, {0, 0, 0, 0}},
        {"NUL inside a line is ignored", "1\0002\t\0003\n"s, 2, {12, 3}},
        {"NUL only line", "\0\n"s, 2, {0, kNaN}},
        {"signs and bare points", "+5\t-.5\t1.\t.5\t1e\t1e+\n", 6, {5, -0.5, 1, 0.5, 1, 1}},
        {"number then junk", "12abc\t-3x4\t1e5e6\n", 3, {12, -3, 1e5}},
        {"two and three exponent digits", "1e-05\t2.5e+010\t-3E007\n", 3, {1e-5, 2.5e10, -3e7}},
        {"white space strtod skips", " \v\f7\t   -8\n", 2, {7, -8}},
        {"NaN spellings",
         "NaN\tNAN\t NaN\t1NaN\tx NAN y\tNaNa\n",
         6,
         {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        {"NaN after a NUL", "NA\0N\t N\0aN\n"s, 2, {kNaN, kNaN}},
        {"near misses of NaN", "NA N\tNa\tN/A\n", 3, {0, 0, 0}},
        {"out of range",
         "1e400\t-1e400\t1e-400\t-1e-400\t4.9e-324\n",
         5,
         {inf, -inf, 0, -0.0, 5e-324}},
        {"zero with sign", "-0\t0.000\n", 2, {-0.0, 0}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("line.txt");
        write_file(path, c.line);
        CMatrix a;
        Zap z{a};
        int status = 99;
        a.LoadFromTextFile(path.c_str(), 1, c.n, status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(a.M(), 1u);
        ASSERT_EQ(a.N(), c.n);
        EXPECT_TRUE(Holds(row_of(a, 0), c.row, 0, Within::Bits));
        std::remove(path.c_str());
    }
}

// Each token reads as strtod reads it, bit for bit: the fast decimal path,
// the spellings handed on to strtod, and the range limits.
TEST(LoadFromTextFileTest, TokenValuesMatchStrtod) {
    const char* tokens[] = {
        "0",
        "-0",
        "1",
        "0.1",
        "-2.5",
        "00012",
        "3.14159",
        "6.02214e+23",
        "1e-05",
        "9007199254740993",
        "123456789012345678901234567890",
        "0.30000000000000004",
        "2.2250738585072011e-308",
        "2.2250738585072014e-308",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e309",
        "-1e-330",
        "0.000000000000000000000000000001e-300",
        "100000000000e300",
        "+.5e-3",
        "  +1",
        "-+1",
        "--1",
        "0x1p3",
        "-0x1.8p1",
        "0x",
        "-0x",
        "0xg",
        "inf",
        "-Infinity",
        "infx",
        "nan",
        "-nan",
        "nan(123)",
        "e5",
        "-",
        "",
        "1,5",
        "1_0",
        "\v12",
        "\f-3",
        ".e1",
        "1.5e",
        "1.5e-",
        "7e+",
        "5.",
    };
    std::string file;
    for (const char* t : tokens) file += std::string(t) + "\n";
    const std::string path = temp_path("tokens.txt");
    write_file(path, file);
    const unsigned int count = sizeof tokens / sizeof tokens[0];
    CMatrix a;
    Zap z{a};
    int status = 99;
    a.LoadFromTextFile(path.c_str(), count, 1, status);
    ASSERT_EQ(status, 0);
    for (unsigned int i = 0; i < count; ++i) {
        SCOPED_TRACE(std::string("token \"") + tokens[i] + "\"");
        const double want = std::strtod(tokens[i], nullptr);
        const double got = a.element(i, 0);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_TRUE(same_bits(got, want)) << got << " vs " << want;
    }
    std::remove(path.c_str());
}

// LF, CR LF and CR CR LF files of the same rows read alike, and m decides
// how many lines are used: extra rows stay NaN, later lines are ignored.
TEST(LoadFromTextFileTest, LineEndsAndRowCounts) {
    const char* ends[] = {"\n", "\r\n", "\r\r\n"};
    for (const char* end : ends) {
        SCOPED_TRACE(std::string("line end of ") + std::to_string(std::strlen(end)) + " bytes");
        std::string file;
        for (int i = 1; i <= 3; ++i)
            file += " " + std::to_string(i) + "\t " + std::to_string(10 * i) + end;
        const std::string path = temp_path("ends.txt");
        write_file(path, file);

        CMatrix more;
        Zap z1{more};
        int status = 99;
        more.LoadFromTextFile(path.c_str(), 5, 2, status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(more.M(), 5u);
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_TRUE(Holds(row_of(more, i), {i + 1.0, 10.0 * (i + 1)}, 0, Within::Bits));
        EXPECT_TRUE(Holds(row_of(more, 3), {kNaN, kNaN}, 0, Within::Bits));
        EXPECT_TRUE(Holds(row_of(more, 4), {kNaN, kNaN}, 0, Within::Bits));

        CMatrix fewer;
        Zap z2{fewer};
        fewer.LoadFromTextFile(path.c_str(), 2, 2, status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(fewer.M(), 2u);
        EXPECT_TRUE(Holds(row_of(fewer, 1), {2, 20}, 0, Within::Bits));
        std::remove(path.c_str());
    }
}

// An empty file fills nothing: m x n of NaN and success.
TEST(LoadFromTextFileTest, EmptyFileGivesAllNaN) {
    CMatrix empty;
    const std::string path = temp_path("empty.txt");
    ASSERT_EQ(empty.SaveToTextFile(path.c_str()), 0);
    CMatrix a;
    Zap z{a};
    int status = 99;
    a.LoadFromTextFile(path.c_str(), 2, 2, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(a.M(), 2u);
    EXPECT_TRUE(Holds(row_of(a, 0), {kNaN, kNaN}, 0, Within::Bits));
    EXPECT_TRUE(Holds(row_of(a, 1), {kNaN, kNaN}, 0, Within::Bits));
    std::remove(path.c_str());
}

// A line of any length is read in full, and the rows after it too (the
// loader once stopped at 30 * n - 1 characters and reported success).
TEST(LoadFromTextFileTest, LongLineIsReadInFullWithTheRowsAfterIt) {
    // 3 MB of leading blanks: longer than any read block, so the line spans
    // several and the buffer must grow.
    const std::string file = std::string(3u << 20, ' ') + "1\t 2\t" + std::string(100000, '0') +
                             "3\r\n 4\t 5\t 6\r\n 7\t 8\t 9\r\n";
    const std::string path = temp_path("long.txt");
    write_file(path, file);
    CMatrix a;
    Zap z{a};
    int status = 99;
    a.LoadFromTextFile(path.c_str(), 3, 3, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(a.M(), 3u);
    EXPECT_TRUE(Holds(row_of(a, 0), {1, 2, 3}, 0, Within::Bits));
    EXPECT_TRUE(Holds(row_of(a, 1), {4, 5, 6}, 0, Within::Bits));
    EXPECT_TRUE(Holds(row_of(a, 2), {7, 8, 9}, 0, Within::Bits));
    std::remove(path.c_str());
}

// Many rows cross the reader's block boundaries at every possible offset
// within a line; all come back.
TEST(LoadFromTextFileTest, RowsAcrossBlockBoundaries) {
    const unsigned int m = 120000, n = 3;
    std::vector<double> data(std::size_t(m) * n);
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = (k % 7 == 3) ? kNaN : static_cast<double>(k) * 0.25 - 1000;
    CMatrix a(data.data(), m, n);
    Zap za{a};
    const std::string path = temp_path("big.txt");
    ASSERT_EQ(a.SaveToTextFile(path.c_str()), 0);
    CMatrix b;
    Zap zb{b};
    int status = 99;
    b.LoadFromTextFile(path.c_str(), m, n, status);
    ASSERT_EQ(status, 0);
    unsigned int bad = 0;
    for (unsigned int i = 0; i < m; ++i)
        for (unsigned int j = 0; j < n; ++j) {
            const double v = a.element(i, j);
            const double want = std::isnan(v) ? v : std::strtod(ostream_text(v).c_str(), nullptr);
            const double got = b.element(i, j);
            if (std::isnan(want) ? !std::isnan(got) : !same_bits(got, want)) ++bad;
        }
    EXPECT_EQ(bad, 0u);
    std::remove(path.c_str());
}

// ---- LoadFromTextFile: failures and events ---------------------------

// A missing or unreadable file, or m or n of 0, leaves the matrix as it
// was; the host hears of the file only.
TEST(LoadFromTextFileTest, FailuresLeaveTheMatrixAlone) {
    const std::string existing = temp_path("exists.txt");
    write_file(existing, "1\t2\n");
    struct Case {
        const char* name;
        std::string path;
        unsigned int m, n;
        int status;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"missing file",
         temp_path("missing.txt"),
         2,
         2,
         1011,
         {"Message Loading matrix from file...",
          "Message ERROR: File cannot be found or bad file name."}},
        {"a directory",
         ::testing::TempDir(),
         2,
         2,
         1011,
         {"Message Loading matrix from file...",
          "Message ERROR: File cannot be found or bad file name."}},
        {"m is 0", existing, 0, 2, 1012, {"Message Loading matrix from file..."}},
        {"n is 0", existing, 2, 0, 1012, {"Message Loading matrix from file..."}},
        {"missing file and m is 0",
         temp_path("missing.txt"),
         0,
         2,
         1011,
         {"Message Loading matrix from file...",
          "Message ERROR: File cannot be found or bad file name."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double data[] = {5, 6, 7};
        CMatrix a("kept", data, 1, 3);
        Zap z{a};
        CVec* const rows_before = a.rows;
        Recorder rec;
        a.SetCallBack(&rec);
        int status = 99;
        a.LoadFromTextFile(c.path.c_str(), c.m, c.n, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(rec.events, c.events);
        EXPECT_EQ(a.rows, rows_before);
        ASSERT_EQ(a.M(), 1u);
        ASSERT_EQ(a.N(), 3u);
        EXPECT_TRUE(Holds(row_of(a, 0), {5, 6, 7}, 0, Within::Bits));
        EXPECT_EQ(a.GetName(), "kept");
    }
    std::remove(existing.c_str());
}

std::string numbered_lines(unsigned int count) {
    std::string file;
    for (unsigned int k = 1; k <= count; ++k) file += std::to_string(k) + "\r\n";
    return file;
}

// Progress comes with every 1000th line read, including the line after the
// m-th, which is read and polled but not stored; Finish ends a good load.
TEST(LoadFromTextFileTest, EventSequence) {
    struct Case {
        const char* name;
        unsigned int lines, m;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"2500 lines, m 2500",
         2500,
         2500,
         {"Message Loading matrix from file...", "Start", "Progress 1000/2500",
          "Progress 2000/2500", "Finish"}},
        {"line m + 1 is the 1000th",
         1500,
         999,
         {"Message Loading matrix from file...", "Start", "Progress 1000/999", "Finish"}},
        {"file ends at line m",
         999,
         999,
         {"Message Loading matrix from file...", "Start", "Finish"}},
        {"file shorter than m",
         1200,
         3000,
         {"Message Loading matrix from file...", "Start", "Progress 1000/3000", "Finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("events.txt");
        write_file(path, numbered_lines(c.lines));
        CMatrix a;
        Zap z{a};
        Recorder rec;
        a.SetCallBack(&rec);
        int status = 99;
        a.LoadFromTextFile(path.c_str(), c.m, 1, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rec.events, c.events);
        ASSERT_EQ(a.M(), c.m);
        const unsigned int stored = std::min(c.lines, c.m);
        EXPECT_EQ(a.element(stored - 1, 0), stored);
        if (stored < c.m) {
            EXPECT_TRUE(std::isnan(a.element(stored, 0)));
        }
        std::remove(path.c_str());
    }
}

// Cancellation asked from the start: the first line is read but not
// stored, the matrix is m x n of NaN, status -1, and no Finish.
TEST(LoadFromTextFileTest, CancelFromTheStart) {
    const std::string path = temp_path("cancel.txt");
    write_file(path, "1\t2\r\n3\t4\r\n");
    CMatrix a;
    Zap z{a};
    Recorder rec;
    rec.cancelFlagA = rec.cancelFlagB = true;
    a.SetCallBack(&rec);
    int status = 99;
    a.LoadFromTextFile(path.c_str(), 2, 2, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Message Loading matrix from file...", "Start"}));
    ASSERT_EQ(a.M(), 2u);
    ASSERT_EQ(a.N(), 2u);
    EXPECT_TRUE(Holds(row_of(a, 0), {kNaN, kNaN}, 0, Within::Bits));
    EXPECT_TRUE(Holds(row_of(a, 1), {kNaN, kNaN}, 0, Within::Bits));
    std::remove(path.c_str());
}

// A cancellation needs both flags, and is seen at the poll after the line
// on which the host set them: earlier rows stay, that line is not stored.
TEST(LoadFromTextFileTest, CancelPartWay) {
    struct Canceller : Recorder {
        void Progress(unsigned c, unsigned t) override {
            Recorder::Progress(c, t);
            if (c == 2000) cancelFlagB = true;
        }
    };
    const std::string path = temp_path("cancel_mid.txt");
    write_file(path, numbered_lines(5000));
    CMatrix a;
    Zap z{a};
    Canceller rec;
    rec.cancelFlagA = true;  // one flag alone asks for nothing
    a.SetCallBack(&rec);
    int status = 99;
    a.LoadFromTextFile(path.c_str(), 5000, 1, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Message Loading matrix from file...", "Start",
                                                    "Progress 1000/5000", "Progress 2000/5000"}));
    EXPECT_EQ(a.element(1998, 0), 1999);
    EXPECT_TRUE(std::isnan(a.element(1999, 0)));
    EXPECT_TRUE(std::isnan(a.element(4999, 0)));
    std::remove(path.c_str());
}

// A matrix that cannot be allocated: status 1023, the matrix empty with
// error code 1023, Start never sent. Run in a child with a small address
// space, so the allocation fails however much memory the machine has.
TEST(LoadFromTextFileDeathTest, AllocationFailureGives1023) {
    const std::string path = temp_path("oom.txt");
    write_file(path, "1\t2\n");
    auto child = [&path] {
        CMatrix a;
        Recorder rec;
        a.SetCallBack(&rec);
        int status = 99;
        a.LoadFromTextFile(path.c_str(), 100000, 100000, status);
        const std::vector<std::string> events{"Message Loading matrix from file...",
                                              "Message Memory allocation failure."};
        const bool ok = status == 1023 && a.GetErrorCode() == 1023 && a.M() == 0 &&
                        a.rows == nullptr && rec.events == events;
        return ok ? 0 : 1;
    };
    EXPECT_EXIT(tessel_test::run_capped(child), ::testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

// A line too long to hold in memory ends the load with 1023 instead of an
// exception: /dev/zero is one line of NUL bytes that never ends, so the
// line buffer grows until the child's address-space cap refuses it. The
// matrix keeps the shape its resize gave, with nothing read into it.
TEST(LoadFromTextFileDeathTest, LineTooLongForMemoryGives1023) {
    EXPECT_EXIT(
        tessel_test::run_capped([] {
            CMatrix a;
            Zap z{a};
            Recorder rec;
            a.SetCallBack(&rec);
            int status = 99;
            a.LoadFromTextFile("/dev/zero", 2, 1, status);
            const std::vector<std::string> events{"Message Loading matrix from file...", "Start"};
            const bool ok = status == 1023 && a.GetErrorCode() == 0 && a.M() == 2 && a.N() == 1 &&
                            std::isnan(a[0][0]) && std::isnan(a[1][0]) && rec.events == events;
            return ok ? 0 : 1;
        }),
        ::testing::ExitedWithCode(0), "");
}

// ---- ToString ---------------------------------------------------------

// The printed form: the first line, tabs without leading spaces, "NAN",
// CR LF row ends, and "[]" for an empty matrix.
TEST(ToStringTest, PrintedForm) {
    struct Case {
        const char* label;
        const char* name;
        std::vector<double> data;
        unsigned int m, n;
        const char* text;
    };
    const Case cases[] = {
        {"unnamed 1 x 2", "", {1, kNaN}, 1, 2, "ans = \r\n1\tNAN\r\n"},
        {"named empty", "E", {}, 0, 0, "E=\r\n[]\r\n"},
        {"named 2 x 0", "W", {}, 2, 0, "W=\r\n[]\r\n"},
        {"named 2 x 2",
         "A",
         {-1.5, 1e-7, 3.14159265, 2e6},
         2,
         2,
         "A=\r\n-1.5\t1e-07\r\n3.14159\t2e+06\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CMatrix a(c.name, c.data.data(), c.m, c.n);
        Zap z{a};
        EXPECT_EQ(a.ToString(), c.text);
    }
}

// A printed form too large for memory comes back empty instead of throwing
// into the host. The matrix claims 4,000,000 x 8 elements on one shared row,
// whose text (about 450 MB) cannot fit under the child's address-space cap.
TEST(ToStringDeathTest, TextTooLargeForMemoryIsEmpty) {
#ifdef TESSEL_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's allocator does not throw bad_alloc";
#else
    EXPECT_EXIT(tessel_test::run_capped([] {
                    tessel_test::SharedRowMatrix big(4000000, 8);
                    for (unsigned int k = 0; k < 8; ++k) big.A.rows[0].data[k] = -1.23456e-300;
                    return big.A.ToString().empty() ? 0 : 1;
                }),
                ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
