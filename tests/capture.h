// Standard output of a piece of code, captured and compared with the text
// it should print (given inline, or as a golden file in tests/data/), for
// the lines that iterative solvers write as they run. The comparison is
// exact, byte for byte; a mismatch shows a line diff in which tabs,
// carriage returns and trailing spaces are visible.
#ifndef TESSEL_TESTS_CAPTURE_H
#define TESSEL_TESTS_CAPTURE_H

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessel_test {

// What fn printed to standard output, through printf and std::cout alike
// (both are flushed before the capture ends). Captures cannot nest.
template <class Fn>
std::string captured_stdout(Fn&& fn) {
    std::cout.flush();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

namespace capture_detail {

// One line as the diff shows it: \t and \r spelled out, a trailing space
// marked, so that two lines which look alike show where they differ.
inline std::string visible(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    if (!line.empty() && line.back() == ' ') out += "<- trailing space";
    return out;
}

// The lines of text, each without its '\n'; a last line without one is
// marked, since "a\n" and "a" differ.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(visible(text.substr(start)) + "<- no line end");
            break;
        }
        lines.push_back(visible(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace capture_detail

// Passes when fn prints exactly want to standard output. On a mismatch the
// message is a unified line diff: '-' lines expected, '+' lines printed.
//
//     EXPECT_TRUE(Prints([&] { solver.run(); }, "iter 1  r = 0.5\niter 2  r = 0.25\n"));
template <class Fn>
testing::AssertionResult Prints(Fn&& fn, const std::string& want) {
    const std::string got = captured_stdout(fn);
    if (got == want) return testing::AssertionSuccess();
    const std::string diff = testing::internal::edit_distance::CreateUnifiedDiff(
        capture_detail::lines_of(want), capture_detail::lines_of(got));
    if (diff.empty())  // a difference the escaping hides, such as "\\t" against a tab
        return testing::AssertionFailure()
               << "standard output differs from the expected text (" << got.size()
               << " bytes printed, " << want.size() << " expected)";
    return testing::AssertionFailure()
           << "standard output differs from the expected text (- expected, + printed):\n"
           << diff;
}

// Prints with the expected text read from a file, byte for byte (a golden
// file of iteration lines). Fails, naming the file, when it cannot be read.
template <class Fn>
testing::AssertionResult PrintsFile(Fn&& fn, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return testing::AssertionFailure() << "cannot read the expected text " << path;
    const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    testing::AssertionResult r = Prints(fn, want);
    if (!r) r << "\n(expected text from " << path << ")";
    return r;
}

}  // namespace tessel_test

#endif  // TESSEL_TESTS_CAPTURE_H
