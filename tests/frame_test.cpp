// Status messages, the version, the missing-value NaN, the progress-events demonstration
// and the console pause.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

#include "capture.h"
#include "recorder.h"
#include "support.h"

namespace Math = Ostrin::Algorithm::Math;
using Ostrin::Algorithm::GetErrorMsgByCode;

// Defined in the two include-order translation units.
double nan_from_cmath_first();
bool isnan_from_cmath_first(double x);
bool std_isnan_from_cmath_first(double x);
double nan_from_tessel_first();
bool isnan_from_tessel_first(double x);
bool std_isnan_from_tessel_first(double x);

namespace {

using tessel_test::bits_of;
using tessel_test::from_bits;

// Read during the host's own static initialisation: the library must have
// set NAN before any code of the host runs.
const std::uint64_t kNanBitsAtHostStartup = bits_of(Math::NAN);

// ---- GetErrorMsgByCode ---------------------------------------------------

struct StatusCase {
    int code;
    const char* cls;
    const char* function;
    const char* message;
};

constexpr StatusCase kStatusTable[] = {
    {0, "N/A", "N/A", "Normal."},
    {1000, "CGRNN", "predict", "Dimension of the training and testing datasets are not the same."},
    {1001, "CGRNN", "predict",
     "The number of the training and the testing samples are not the same."},
    {1002, "N/A", "get_row", "Invalid row index."},
    {1003, "N/A", "get_col", "Invalid column index."},
    {1004, "N/A", "density", "Dimensions of the base and probing matrices are not the same."},
    {1005, "N/A", "density", "Data is incomplete."},
    {1006, "N/A", "abs_corrcoef", "Input length does not match"},
    {1007, "N/A", "eig", "Matrix must be square"},
    {1008, "N/A", "submatrix", "Invalid matrix index"},
    {1009, "N/A", "submatrix", "Source matrix is same as the target matrix"},
    {1010, "GENERAL", "GENERAL", "Source matrix is same as the target matrix"},
    {1011, "CMatrix", "LoadFromTextFile", "File cannot open."},
    {1012, "CMatrix", "LoadFromTextFile", "m or n is 0."},
    {1013, "CMatrix", "SaveToTextFile", "File cannot open."},
    {1014, "N/A", "cross_product",
     "The number of columns of X must be same as the number of rows of Y."},
    {1015, "N/A", "m_concat",
     "The number of columns of X must be same as the number of columns of Y."},
    {1016, "N/A", "n_concat", "The number of rows of X must be same as the number of rows of Y."},
    {1017, "N/A", "pca_normalized_density", "Invalid dimension of Base and Prob matrices"},
    {1018, "N/A", "pca_normalized_density", "Incorrect PCA Transform"},
    {1019, "N/A", "pca_normalized_density", "Incorrect density calculation"},
    {1020, "N/A", "pca_normalized_density", "Invalid std value"},
    {1021, "N/A", "GRNN", "Invalid matrix of expected prediction"},
    {1022, "N/A", "normalized_accuracy", "Matrice size does not match"},
    {1023, "GENERAL", "GENERAL", "Out of memory"},
    {1024, "CWell", "load_curve", "Bad text files"},
    {1025, "N/A", "global_minmax_normalization", "The min value must less than the max value"},
    {-1, "N/A", "N/A", "Canceled by user."},
};

// Every code of the status table, with stale strings going in: the N/A
// columns must be reset, not left over from the previous lookup.
TEST(GetErrorMsgByCodeTest, EveryTableRow) {
    static_assert(sizeof kStatusTable / sizeof kStatusTable[0] == 28, "one row per status code");
    for (const StatusCase& c : kStatusTable) {
        SCOPED_TRACE(c.code);
        std::string cls = "stale class", function = "stale function", message = "stale message";
        GetErrorMsgByCode(c.code, cls, function, message);
        EXPECT_EQ(cls, c.cls);
        EXPECT_EQ(function, c.function);
        EXPECT_EQ(message, c.message);
    }
}

// Codes outside the table, next to its edges and at the ends of int, leave
// all three strings "N/A" whatever they held.
TEST(GetErrorMsgByCodeTest, CodesOutsideTheTableGiveNA) {
    const int codes[] = {999, 1026, -2, 1, 100, 2000, INT_MIN, INT_MAX};
    for (int code : codes) {
        SCOPED_TRACE(code);
        std::string cls = "Out of memory", function = "GENERAL", message = "Normal.";
        GetErrorMsgByCode(code, cls, function, message);
        EXPECT_EQ(cls, "N/A");
        EXPECT_EQ(function, "N/A");
        EXPECT_EQ(message, "N/A");
    }
}

// ---- version ----------------------------------------------------------------

// The loaded library, the macros and the CMake project name one version.
TEST(VersionTest, LibraryMacrosAndProjectAgree) {
    const std::string made = std::to_string(TESSEL_VERSION_MAJOR) + "." +
                             std::to_string(TESSEL_VERSION_MINOR) + "." +
                             std::to_string(TESSEL_VERSION_PATCH);
    EXPECT_EQ(made, TESSEL_PROJECT_VERSION);
    EXPECT_STREQ(TESSEL_VERSION_STRING, TESSEL_PROJECT_VERSION);
    EXPECT_STREQ(Ostrin::Algorithm::version(), TESSEL_VERSION_STRING);
    EXPECT_EQ(TESSEL_VERSION_NUMBER,
              TESSEL_VERSION_MAJOR * 10000 + TESSEL_VERSION_MINOR * 100 + TESSEL_VERSION_PATCH);
}

// ---- NAN, lnan, isnan ------------------------------------------------------

// lnan is two 32-bit words, low first, and NAN is exactly those bytes.
TEST(NanTest, BitPatternComesFromLnan) {
    static_assert(sizeof Math::lnan == 8, "lnan must be two 32-bit words on every platform");
    EXPECT_EQ(Math::lnan[0], 0xFFFFFFFFu);
    EXPECT_EQ(Math::lnan[1], 0x7FFFFFFFu);
    EXPECT_EQ(std::memcmp(&Math::NAN, Math::lnan, sizeof(double)), 0);
    EXPECT_EQ(bits_of(Math::NAN), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(kNanBitsAtHostStartup, 0x7FFFFFFFFFFFFFFFull);
}

// Whichever of <cmath> and Tessel a host includes first, Math::NAN is the
// library's NaN, Math::isnan works and std::isnan is not broken.
TEST(NanTest, BothIncludeOrdersSeeTheLibraryNames) {
    EXPECT_EQ(bits_of(nan_from_cmath_first()), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(bits_of(nan_from_tessel_first()), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_TRUE(isnan_from_cmath_first(Math::NAN));
    EXPECT_TRUE(isnan_from_tessel_first(Math::NAN));
    EXPECT_FALSE(isnan_from_cmath_first(1.0));
    EXPECT_FALSE(isnan_from_tessel_first(1.0));
    EXPECT_TRUE(std_isnan_from_cmath_first(Math::NAN));
    EXPECT_TRUE(std_isnan_from_tessel_first(Math::NAN));
    EXPECT_FALSE(std_isnan_from_cmath_first(0.0));
    EXPECT_FALSE(std_isnan_from_tessel_first(0.0));
}

// Any NaN a host passes in counts as missing; nothing else does.
TEST(IsnanTest, AnyNanPatternAndNothingElse) {
    struct Case {
        const char* name;
        double x;
        bool nan;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"library NAN", Math::NAN, true},
        {"quiet NaN", std::numeric_limits<double>::quiet_NaN(), true},
        {"signalling pattern", from_bits(0x7FF0000000000001ull), true},
        {"negative NaN", from_bits(0xFFF8000000000000ull), true},
        {"all bits set", from_bits(0xFFFFFFFFFFFFFFFFull), true},
        {"+inf", inf, false},
        {"-inf", -inf, false},
        {"0", 0.0, false},
        {"-0", -0.0, false},
        {"largest", std::numeric_limits<double>::max(), false},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Math::isnan(c.x), c.nan);
    }
}

// ---- FunctionWithCallbackInArgument --------------------------------------

struct CallbackCase {
    const char* name;
    int count;
    bool flagA;
    bool flagB;
    std::vector<std::string> events;
};

const char* const kStartMessage = "Message Send Message from Lib to UI here.... start...";

std::vector<CallbackCase> callback_cases() {
    return {
        {"count250",
         250,
         false,
         false,
         {"Start", kStartMessage, "Progress 100/250", "Progress 200/250", "Finish"}},
        // i runs below count, so a count that is a multiple of 100 sends no
        // Progress(count, count).
        {"count200", 200, false, false, {"Start", kStartMessage, "Progress 100/200", "Finish"}},
        // One flag alone is no cancellation.
        {"onlyFlagA",
         250,
         true,
         false,
         {"Start", kStartMessage, "Progress 100/250", "Progress 200/250", "Finish"}},
        {"onlyFlagB",
         250,
         false,
         true,
         {"Start", kStartMessage, "Progress 100/250", "Progress 200/250", "Finish"}},
        // Cancelled at the first poll; Finish is still sent.
        {"bothFlagsCount1000",
         1000,
         true,
         true,
         {"Start", kStartMessage, "Progress 100/1000", "Finish"}},
        {"count0", 0, false, false, {"Start", kStartMessage, "Finish"}},
        {"negativeCount", -5, false, false, {"Start", kStartMessage, "Finish"}},
        {"count100", 100, false, false, {"Start", kStartMessage, "Finish"}},
    };
}

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class FunctionWithCallbackInArgumentTest : public testing::TestWithParam<CallbackCase> {};

// The whole event sequence of the demonstration run, and the integer it
// is handed stays untouched.
TEST_P(FunctionWithCallbackInArgumentTest, SendsTheCountedRunEvents) {
    const CallbackCase& c = GetParam();
    Recorder host;
    host.cancelFlagA = c.flagA;
    host.cancelFlagB = c.flagB;
    int untouched = 12345;
    Math::FunctionWithCallbackInArgument(c.count, untouched, &host);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(untouched, 12345);
    // The library only reads the flags.
    EXPECT_EQ(host.cancelFlagA, c.flagA);
    EXPECT_EQ(host.cancelFlagB, c.flagB);
}

INSTANTIATE_TEST_SUITE_P(Cases, FunctionWithCallbackInArgumentTest,
                         testing::ValuesIn(callback_cases()),
                         [](const testing::TestParamInfo<CallbackCase>& info) {
                             return std::string(info.param.name);
                         });

// Without a host object the run only sleeps and returns.
TEST(FunctionWithCallbackInArgumentNullTest, NullCallbackOnlySleeps) {
    int untouched = -7;
    Math::FunctionWithCallbackInArgument(150, untouched, nullptr);
    Math::FunctionWithCallbackInArgument(0, untouched, nullptr);
    EXPECT_EQ(untouched, -7);
}

// ---- WaitForIt -------------------------------------------------------------

// Puts a temporary file holding `input` on file descriptor 0 for the length
// of one test, and restores the real standard input afterwards.
class WaitForItTest : public testing::Test {
protected:
    void Feed(const std::string& input) {
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file_), input.size());
        ASSERT_EQ(std::fflush(file_), 0);
        std::rewind(file_);
        saved_stdin_ = dup(0);
        ASSERT_GE(saved_stdin_, 0);
        ASSERT_GE(dup2(fileno(file_), 0), 0);
        std::clearerr(stdin);
        // A WaitForIt that does not stop at the end of input would hang;
        // the alarm turns that into a failure.
        alarm(20);
    }

    // What is left on standard input after WaitForIt.
    std::string Rest() {
        std::string rest;
        for (int c = std::getchar(); c != EOF; c = std::getchar()) rest.push_back(char(c));
        return rest;
    }

    void Restore() {
        alarm(0);
        if (saved_stdin_ >= 0) {
            // Drain what is buffered so the next input starts clean.
            Rest();
            dup2(saved_stdin_, 0);
            close(saved_stdin_);
            std::clearerr(stdin);
            saved_stdin_ = -1;
        }
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }

    void TearDown() override { Restore(); }

    std::FILE* file_ = nullptr;
    int saved_stdin_ = -1;
};

// Reading stops right after the first line feed or carriage return, or at
// the end of input; the prompt goes to standard error, without a line end.
TEST_F(WaitForItTest, StopsAtTheFirstLineEndOrEndOfInput) {
    struct Case {
        const char* name;
        const char* input;
        const char* rest;
    };
    const Case cases[] = {
        {"line feed", "ab\ncd\n", "cd\n"},
        {"carriage return", "x\ry\n", "y\n"},
        {"CR LF leaves the LF", "\r\nz", "\nz"},
        {"line feed at once", "\nmore", "more"},
        {"end of input without line end", "abc", ""},
        {"empty input", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.input);
        testing::internal::CaptureStderr();
        Math::WaitForIt();
        const std::string prompt = testing::internal::GetCapturedStderr();
        EXPECT_EQ(prompt, "Press ENTER to continue . . . ");
        EXPECT_EQ(Rest(), c.rest);
        Restore();
    }
}

// ---- Captured standard output ----------------------------------------------

// Lines as a solver prints them, through both printf and std::cout, in
// the order they were written.
void print_iterations() {
    std::printf("iter %d\tr = %.2e\n", 1, 0.5);
    std::cout << "iter 2\tr = " << 0.25 << "\n";
    std::printf("done\n");
}

// The exact text passes; a wrong line, a missing line end or a stray
// trailing space fails, and the message points at the line with the
// difference made visible.
TEST(CapturedStdoutTest, ComparesExactlyAndShowsTheDifferingLines) {
    EXPECT_EQ(tessel_test::captured_stdout(print_iterations),
              "iter 1\tr = 5.00e-01\niter 2\tr = 0.25\ndone\n");
    EXPECT_TRUE(
        tessel_test::Prints(print_iterations, "iter 1\tr = 5.00e-01\niter 2\tr = 0.25\ndone\n"));
    EXPECT_TRUE(tessel_test::Prints([] {}, ""));

    struct Case {
        const char* name;
        const char* want;
        std::vector<std::string> shown;  // lines the message must hold
    };
    const Case cases[] = {
        {"one value differs",
         "iter 1\tr = 5.00e-01\niter 2\tr = 0.5\ndone\n",
         {"-iter 2\\tr = 0.5", "+iter 2\\tr = 0.25", " done"}},
        {"line end missing from the expected text",
         "iter 1\tr = 5.00e-01\niter 2\tr = 0.25\ndone",
         {"-done<- no line end", "+done"}},
        {"trailing space expected",
         "iter 1\tr = 5.00e-01 \niter 2\tr = 0.25\ndone\n",
         {"-iter 1\\tr = 5.00e-01 <- trailing space", "+iter 1\\tr = 5.00e-01"}},
        {"nothing expected", "", {"+iter 1\\tr = 5.00e-01", "+done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::AssertionResult r = tessel_test::Prints(print_iterations, c.want);
        ASSERT_FALSE(r);
        const std::string message = r.message();
        for (const std::string& line : c.shown)
            EXPECT_NE(message.find("\n" + line + "\n"), std::string::npos)
                << "no line '" << line << "' in:\n"
                << message;
    }
}

// The expected text of a golden file is read byte for byte; a file that
// cannot be read fails instead of comparing with nothing.
TEST(CapturedStdoutTest, ComparesWithAGoldenFile) {
    char dir_template[] = "/tmp/tessel_capture_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string golden = dir + "/iterations.txt";
    tessel_test::write_file(golden, "iter 1\tr = 5.00e-01\niter 2\tr = 0.25\ndone\n");
    EXPECT_TRUE(tessel_test::PrintsFile(print_iterations, golden));

    tessel_test::write_file(golden, "iter 1\tr = 5.00e-01\r\niter 2\tr = 0.25\r\ndone\r\n");
    const testing::AssertionResult crlf = tessel_test::PrintsFile(print_iterations, golden);
    EXPECT_FALSE(crlf);
    EXPECT_NE(std::string(crlf.message()).find("-done\\r"), std::string::npos) << crlf.message();
    EXPECT_NE(std::string(crlf.message()).find(golden), std::string::npos) << crlf.message();

    std::remove(golden.c_str());
    const testing::AssertionResult missing = tessel_test::PrintsFile(print_iterations, golden);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("cannot read"), std::string::npos);
    rmdir(dir.c_str());
}

}  // namespace
