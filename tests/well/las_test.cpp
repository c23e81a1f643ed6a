// The well component's LAS reader and writer, on the real L07 wells and on
// small fixtures for what those files do not hold.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/well/las.h>

using tessel::well::format_las;
using tessel::well::LasFile;
using tessel::well::parse_las;
using tessel::well::read_las;
using tessel::well::shortest_decimal;

namespace {

const std::string kData = TESSEL_TEST_DATA_DIR;

std::size_t present(const std::vector<double>& v) {
    std::size_t n = 0;
    for (double x : v) n += std::isnan(x) ? 0 : 1;
    return n;
}

// The same well as an info/curves pair, parsed here without the library so
// that the LAS reader is checked against an independent conversion.
std::vector<std::vector<double>> read_curves_text(const std::string& path, std::size_t k) {
    std::ifstream in(path);
    std::vector<std::vector<double>> cols(k);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f;
        for (std::size_t j = 0; j < k && std::getline(fields, f, '\t'); ++j) {
            if (!f.empty() && f.back() == '\r') f.pop_back();
            cols[j].push_back(f == "NaN" ? std::nan("") : std::strtod(f.c_str(), nullptr));
        }
    }
    return cols;
}

// Equal doubles, NaN equal to NaN.
::testing::AssertionResult same_columns(const std::vector<std::vector<double>>& a,
                                        const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "curve counts differ";
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j].size() != b[j].size())
            return ::testing::AssertionFailure() << "curve " << j << ": lengths differ";
        for (std::size_t i = 0; i < a[j].size(); ++i) {
            const bool na = std::isnan(a[j][i]);
            const bool nb = std::isnan(b[j][i]);
            if (na != nb || (!na && a[j][i] != b[j][i]))
                return ::testing::AssertionFailure()
                       << "curve " << j << " record " << i << ": " << a[j][i] << " vs " << b[j][i];
        }
    }
    return ::testing::AssertionSuccess();
}

struct RealWell {
    const char* name;
    std::size_t records;
    double first_depth;
    double last_depth;
    std::size_t present[6];  // DEPT GR DT RHOB DRHO NPHI
};

constexpr RealWell kRealWells[] = {
    {"L07-04", 5821, 4182.0, 3600.0003, {5821, 5819, 5819, 5068, 5068, 5066}},
    {"L07-05", 3820, 3881.9004, 3500.0002, {3820, 3719, 3737, 3059, 3064, 2125}},
};

}  // namespace

// The real wells: header, units, decreasing depth, NULL as NaN, and every
// value equal to the independent info/curves conversion.
TEST(ReadLas, RealWellsMatchTheirInfoCurvesConversion) {
    for (const RealWell& w : kRealWells) {
        SCOPED_TRACE(w.name);
        LasFile las;
        std::string error;
        ASSERT_TRUE(read_las(kData + "/" + w.name + ".las", las, error)) << error;
        EXPECT_EQ(las.well_name(), w.name);
        EXPECT_FALSE(las.wrapped);
        EXPECT_EQ(las.null_value, -999.25);
        ASSERT_EQ(las.curves.size(), 6u);
        const char* mnem[] = {"DEPT", "GR", "DT", "RHOB", "DRHO", "NPHI"};
        const char* unit[] = {"M", "GAPI", "US/F", "G/C3", "G/C3", "V/V"};
        for (std::size_t j = 0; j < 6; ++j) {
            EXPECT_EQ(las.curves[j].mnemonic, mnem[j]);
            EXPECT_EQ(las.curves[j].unit, unit[j]);
            EXPECT_EQ(present(las.columns[j]), w.present[j]) << mnem[j];
        }
        ASSERT_EQ(las.record_count(), w.records);
        EXPECT_EQ(las.columns[0].front(), w.first_depth);
        EXPECT_EQ(las.columns[0].back(), w.last_depth);
        EXPECT_EQ(las.find_curve("rhob"), 3);
        EXPECT_EQ(las.find_curve("SP"), -1);
        EXPECT_TRUE(
            same_columns(las.columns, read_curves_text(kData + "/" + w.name + "_curves.txt", 6)));
    }
}

// Wrapped records across lines, tabs, a comment among the records, NULL in
// several spellings, the ~Other text and a time with colons in ~W.
TEST(ReadLas, WrappedFixture) {
    LasFile las;
    std::string error;
    ASSERT_TRUE(read_las(kData + "/las/wrapped.las", las, error)) << error;
    EXPECT_TRUE(las.wrapped);
    ASSERT_EQ(las.curves.size(), 8u);
    ASSERT_EQ(las.record_count(), 3u);
    EXPECT_EQ(las.curves[7].mnemonic, "ILD");
    EXPECT_EQ(las.curves[1].unit, "US/M");
    EXPECT_EQ(las.curves[1].value, "60 520 32 00");
    EXPECT_EQ(las.find_well_item("DATE")->value, "13/12/1986 10:30");
    EXPECT_EQ(las.well_name(), "WRAP-1");
    ASSERT_EQ(las.parameters.size(), 1u);
    ASSERT_EQ(las.other.size(), 1u);
    const double nan = std::nan("");
    const std::vector<std::vector<double>> expected = {
        {910.0, 910.25, 910.5}, {nan, nan, 70.0},       {2550.0, 2552.0, 2554.5},
        {0.45, nan, 0.46},      {123.45, 123.5, 123.6}, {123.45, 123.5, 123.6},
        {110.2, 110.3, 110.4},  {105.6, 105.7, nan}};
    EXPECT_TRUE(same_columns(las.columns, expected));
}

// Unwrapped LF file: an odd NULL written three ways, "NaN" text, blank and
// comment lines among the records, a curve without unit.
TEST(ReadLas, OddNullFixture) {
    LasFile las;
    std::string error;
    ASSERT_TRUE(read_las(kData + "/las/odd_null.las", las, error)) << error;
    EXPECT_EQ(las.null_value, -9999.0);
    EXPECT_EQ(las.well_name(), "ODD NULL #2");
    ASSERT_EQ(las.curves.size(), 3u);
    EXPECT_EQ(las.curves[2].unit, "");
    EXPECT_EQ(las.curves[2].description, "Caliper, no unit");
    const double nan = std::nan("");
    const std::vector<std::vector<double>> expected = {
        {1502.5, 1502.0, 1501.5, 1501.0, 1500.5, 1500.0},
        {45.5, nan, 47.25, nan, 49.0, 50.125},
        {nan, 8.5, 8.55, 8.6, nan, 8.7}};
    EXPECT_TRUE(same_columns(las.columns, expected));
}

// Writing then reading gives the same doubles and NaN places, for the real
// well and for the wrapped fixture (written unwrapped), and keeps the
// header lines; STRT/STOP/STEP follow the data.
TEST(FormatLas, RoundTripKeepsValuesAndNulls) {
    for (const char* file : {"L07-05.las", "las/wrapped.las", "las/odd_null.las"}) {
        SCOPED_TRACE(file);
        LasFile a;
        std::string error;
        ASSERT_TRUE(read_las(kData + "/" + file, a, error)) << error;
        const std::string text = format_las(a);
        LasFile b;
        ASSERT_TRUE(parse_las(text, "written", b, error)) << error;
        EXPECT_FALSE(b.wrapped);
        EXPECT_EQ(b.null_value, a.null_value);
        EXPECT_EQ(b.well_name(), a.well_name());
        ASSERT_EQ(b.curves.size(), a.curves.size());
        for (std::size_t j = 0; j < a.curves.size(); ++j) {
            EXPECT_EQ(b.curves[j].mnemonic, a.curves[j].mnemonic);
            EXPECT_EQ(b.curves[j].unit, a.curves[j].unit);
            EXPECT_EQ(b.curves[j].description, a.curves[j].description);
        }
        EXPECT_EQ(b.parameters.size(), a.parameters.size());
        EXPECT_EQ(b.other, a.other);
        EXPECT_TRUE(same_columns(b.columns, a.columns));
        EXPECT_EQ(std::strtod(b.find_well_item("STRT")->value.c_str(), nullptr),
                  a.columns[0].front());
        EXPECT_EQ(std::strtod(b.find_well_item("STOP")->value.c_str(), nullptr),
                  a.columns[0].back());
    }
    // The real steps vary (-0.0998 .. -0.1003): STEP is then 0; the
    // fixtures are uniform and keep their step.
    LasFile real, written;
    std::string error;
    ASSERT_TRUE(read_las(kData + "/L07-04.las", real, error));
    ASSERT_TRUE(parse_las(format_las(real), "written", written, error));
    EXPECT_EQ(written.find_well_item("STEP")->value, "0");
    LasFile odd, odd_written;
    ASSERT_TRUE(read_las(kData + "/las/odd_null.las", odd, error));
    ASSERT_TRUE(parse_las(format_las(odd), "written", odd_written, error));
    EXPECT_EQ(odd_written.find_well_item("STEP")->value, "-0.5");
}

// Every number keeps its shortest exact form, yet the text lines up: each
// data column ends at one position on every line however long its values
// (17-digit fractions, NaN as NULL), and each header section's ':' stands
// in one column even past the customary widths.
TEST(FormatLas, AlignsSectionsAndColumns) {
    LasFile w;
    w.well = {{"WELL", "", "ALIGN", "Well Name"},
              {"COMP", "", "A COMPANY NAME LONGER THAN THIRTY CHARACTERS", "Company"}};
    w.curves = {{"DEPT", "M", "", "Depth"},
                {"GR", "GAPI", "", ""},
                {"A_VERY_LONG_MNEMONIC", "OHM.M", "", "Resistivity"}};
    w.columns = {
        {1000, 1000.5, 1001}, {0.1 + 0.2, std::nan(""), 45}, {1e-300, -123456.78901234567, 2}};
    const std::string text = format_las(w);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    char section = 0;
    std::map<char, std::set<std::size_t>> colons;
    std::set<std::vector<std::size_t>> data_ends;
    for (const std::string& line : lines) {
        if (line[0] == '~') {
            section = line[1];
            continue;
        }
        if (section != 'A') {
            colons[section].insert(line.find(" :"));
            continue;
        }
        std::vector<std::size_t> ends;  // where each value ends
        for (std::size_t i = 1; i < line.size(); ++i)
            if (line[i] == ' ' && line[i - 1] != ' ') ends.push_back(i);
        ends.push_back(line.size());
        data_ends.insert(ends);
    }
    for (const auto& c : colons) EXPECT_EQ(c.second.size(), 1u) << "section " << c.first;
    EXPECT_EQ(data_ends.size(), 1u) << text;
    EXPECT_NE(text.find("0.30000000000000004"), std::string::npos);
    EXPECT_NE(text.find("-123456.78901234567"), std::string::npos);
    LasFile back;
    std::string error;
    ASSERT_TRUE(parse_las(text, "aligned", back, error)) << error;
    EXPECT_TRUE(same_columns(back.columns, w.columns));
    EXPECT_EQ(back.curves[2].unit, "OHM.M");
}

// Files the reader must refuse, each with the line where it went wrong.
TEST(ParseLas, RefusesBrokenFilesWithTheLine) {
    const std::string head =
        "~V\nVERS. 2.0 :\nWRAP. NO :\n~W\nNULL. -999.25 :\n~C\nDEPT.M :\nGR.GAPI :\n";
    const std::string head_wrapped =
        "~V\nVERS. 2.0 :\nWRAP. YES :\n~W\nNULL. -999.25 :\n~C\nDEPT.M :\nGR.GAPI :\nDT.US :\n";
    struct Case {
        const char* name;
        std::string text;
        const char* fragment;  // expected in the message, with the line number
    };
    const Case cases[] = {
        {"version 3", "~V\nVERS. 3.0 :\n~C\nDEPT.M :\n~A\n1\n", ":2: unsupported LAS version"},
        {"bad wrap", "~V\nVERS. 2.0 :\nWRAP. MAYBE :\n", ":3: WRAP must be YES or NO"},
        {"too few values", head + "~A\n1 2\n3\n", ":11: 1 values where 2 curves"},
        {"too many values", head + "~A\n1 2 3\n", ":10: 3 values where 2 curves"},
        {"not a number", head + "~A\n1 x2\n", ":10: not a number: 'x2'"},
        {"no data section", head, "no ~Ascii data section"},
        {"no version", "~W\nNULL. -999.25 :\n~C\nDEPT.M :\n~A\n1\n", "no ~Version section"},
        {"data before curves", "~V\nVERS. 2.0 :\n~A\n1\n", ":3: data section before any curve"},
        {"text before sections", "hello\n~V\n", ":1: text before the first section"},
        {"truncated wrapped record", head_wrapped + "~A\n1\n2 3\n4\n5\n",
         ":13: the last record holds 2 of 3"},
        {"overfull wrapped record", head_wrapped + "~A\n1\n2 3 4\n",
         ":12: a wrapped record holds more"},
        {"section after data", head + "~A\n1 2\n~O\n", ":11: a section follows the data"},
        {"bad NULL", "~V\nVERS. 2.0 :\n~W\nNULL. none :\n~C\nDEPT.M :\n~A\n1\n",
         ":4: NULL is not a number"},
        {"header line without dot", "~V\nVERS 2.0\n", ":2: not a 'MNEM.UNIT"},
        {"infinity", head + "~A\n1 2\n2 inf\n", ":11: not a number: 'inf'"},
        {"signed infinity", head + "~A\n1 -Infinity\n", ":10: not a number: '-Infinity'"},
        {"hexadecimal", head + "~A\n1 0x1p3\n", ":10: not a number: '0x1p3'"},
        {"NUL byte", head + "~A\n1 2" + std::string(1, '\0') + "5\n",
         ":10: not a number: '2\\x005'"},
        {"NaN with payload", head + "~A\n1 nan(1)\n", ":10: not a number: 'nan(1)'"},
        {"lone exponent", head + "~A\n1 1e\n", ":10: not a number: '1e'"},
        // Beyond the double range a decimal would read as infinity, which
        // the writer could not give back.
        {"overflowing decimal", head + "~A\n1 8E888\n", ":10: not a number: '8E888'"},
        {"infinite NULL", "~V\nVERS. 2.0 :\n~W\nNULL. inf :\n~C\nDEPT.M :\n~A\n1\n",
         ":4: NULL is not a number"},
        // Read as -inf it would match no value, or as a NULL make every
        // value of the file missing.
        {"overflowing NULL", "~V\nVERS. 2.0 :\n~W\nNULL. -1e400 :\n~C\nDEPT.M :\n~A\n1\n",
         ":4: NULL is not a number: '-1e400'"},
        {"CR-only line ends", "~V\rVERS. 2.0 :\rWRAP. NO :\r~C\rDEPT.M :\r~A\r1\r",
         ":1: a CR inside the line: the lines end in CR alone"},
        {"overflowing negative decimal", head + "~A\n1 -1E400\n", ":10: not a number: '-1E400'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LasFile las;
        std::string error;
        EXPECT_FALSE(parse_las(c.text, "f.las", las, error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        EXPECT_EQ(error.rfind("f.las:", 0), 0u) << error;
    }
    LasFile las;
    std::string error;
    EXPECT_FALSE(read_las(kData + "/las/no-such-file.las", las, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// Numbers come back exactly from their written form.
TEST(ShortestDecimal, ReadsBackExactly) {
    for (double x : {0.1, 4182.0, 3881.9004, -999.25, 1e-300, 123.903946, 2.0 / 3.0, -0.0}) {
        const std::string s = shortest_decimal(x);
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
    }
    EXPECT_EQ(shortest_decimal(4182.0), "4182");
    EXPECT_EQ(shortest_decimal(std::nan("")), "NaN");
}

// Decimal forms a writer may use all read; NaN spellings read as missing.
TEST(ParseLas, AcceptsEveryDecimalForm) {
    const std::string text = "~V\nVERS. 2.0 :\n~C\nDEPT.M :\nX. :\n~A\n"
                             "1 +12\n2 -.5\n3 5.\n4 1.25E+02\n5 -3e-2\n6 NaN\n7 -nan\n";
    LasFile las;
    std::string error;
    ASSERT_TRUE(parse_las(text, "f.las", las, error)) << error;
    const double nan = std::nan("");
    EXPECT_TRUE(same_columns({las.columns[1]}, {{12, -0.5, 5, 125, -0.03, nan, nan}}));
}

// Without a NULL line every number is a value: -999.25 stays -999.25, and
// the writer picks a NULL that no value equals, so a round trip keeps it.
TEST(FormatLas, NoNullLineKeepsEveryValue) {
    const std::string text = "~V\nVERS. 2.0 :\n~C\nDEPT.M :\nX. :\n~A\n"
                             "1 -999.25\n2 -9999.25\n3 NaN\n4 7\n";
    LasFile las;
    std::string error;
    ASSERT_TRUE(parse_las(text, "f.las", las, error)) << error;
    EXPECT_FALSE(las.has_null);
    const double nan = std::nan("");
    const std::vector<double> values = {-999.25, -9999.25, nan, 7};
    ASSERT_TRUE(same_columns({las.columns[1]}, {values}));
    EXPECT_EQ(tessel::well::written_null(las), -99999.25);
    LasFile back;
    ASSERT_TRUE(parse_las(format_las(las), "written", back, error)) << error;
    EXPECT_TRUE(back.has_null);
    EXPECT_EQ(back.null_value, -99999.25);
    EXPECT_TRUE(same_columns({back.columns[1]}, {values}));
}

// What reads but looks wrong is noted for the user: a last line cut after
// a value's character, data that stop short of STOP, a curve named twice.
// A file that reaches STOP (to within a step) and ends cleanly, or with a
// last line padded with blanks, has no warning.
TEST(ParseLas, WarnsOnTruncatedFilesAndDuplicateCurves) {
    const std::string head = "~V\nVERS. 2.0 :\n~W\nSTRT.M 100 :\nSTOP.M 101 :\nSTEP.M 0.5 :\n"
                             "NULL. -999.25 :\n~C\nDEPT.M :\nGR.GAPI :\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<const char*> fragments;  // one per warning expected
    };
    const Case cases[] = {
        {"complete", head + "~A\n100 1\n100.5 2\n101 3\n", {}},
        {"complete, decreasing and STOP a hair off",
         "~V\nVERS. 2.0 :\n~W\nSTRT.M 101 :\nSTOP.M 99.9999 :\nSTEP.M -0.5 :\n~C\nDEPT.M :\n"
         "GR.GAPI :\n~A\n101 1\n100.5 2\n100 3\n",
         {}},
        {"no line end at the end",
         head + "~A\n100 1\n100.5 2\n101 3",
         {"f.las: the last line has no line end"}},
        {"last line padded with blanks, no line end", head + "~A\n100 1\n100.5 2\n101 3   ", {}},
        {"blanks after the last line end", head + "~A\n100 1\n100.5 2\n101 3\r\n  \t", {}},
        {"one step short of STOP", head + "~A\n100 1\n100.5 2\n", {}},
        {"two steps short of STOP",
         head + "~A\n100 1\n",
         {"f.las: the data end at DEPT 100, short of STOP 101"}},
        {"decreasing, short of STOP",
         "~V\nVERS. 2.0 :\n~W\nSTRT.M 101 :\nSTOP.M 99 :\nSTEP.M -0.5 :\n~C\nDEPT.M :\n"
         "GR.GAPI :\n~A\n101 1\n100.5 2\n100 3\n",
         {"the data end at DEPT 100, short of STOP 99"}},
        {"curve named twice",
         "~V\nVERS. 2.0 :\n~C\nDEPT.M :\nGR.GAPI :\nRHOB.G/C3 :\ngr.GAPI :\n~A\n1 2 3 4\n",
         {"f.las: curve gr appears twice (columns 2 and 4)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LasFile las;
        std::string error;
        ASSERT_TRUE(parse_las(c.text, "f.las", las, error)) << error;
        ASSERT_EQ(las.warnings.size(), c.fragments.size());
        for (std::size_t k = 0; k < c.fragments.size(); ++k)
            EXPECT_NE(las.warnings[k].find(c.fragments[k]), std::string::npos) << las.warnings[k];
    }
}

// Whether a file is LAS is decided by its content, not its name: the first
// line that is neither blank nor a comment starts with ~V.
TEST(LooksLikeLas, ContentDecides) {
    struct Case {
        const char* name;
        std::string text;
        bool las;
    };
    const Case cases[] = {
        {"plain", "~VERSION INFORMATION\r\nVERS. 2.0 :\r\n", true},
        {"lower case", "~v\nVERS. 2.0 :\n", true},
        {"comments and blanks first", "# made by hand\n\n   # indented comment\n  ~V\n", true},
        {"byte-order mark", "\xEF\xBB\xBF~V\n", true},
        {"info file", "3 2 CA CB\n", false},
        {"curves file", "1\t2\n3\t4\n", false},
        {"other section first", "~W\nNULL. -999.25 :\n", false},
        {"tilde alone", "~\n", false},
        {"empty", "", false},
        {"only comments", "# nothing\n", false},
    };
    const std::string path = ::testing::TempDir() + "looks_like_las_probe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EQ(tessel::well::looks_like_las(path), c.las);
    }
    std::remove(path.c_str());
    EXPECT_FALSE(tessel::well::looks_like_las(kData + "/no-such-file"));
    EXPECT_TRUE(tessel::well::looks_like_las(kData + "/L07-04.las"));
    EXPECT_FALSE(tessel::well::looks_like_las(kData + "/L07-04_info.txt"));
}
