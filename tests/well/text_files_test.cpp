// Sizing the loaders' text files before they are read: lines counted as
// the matrix loader counts them, and the row count a file can hold.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <tessel/well/text_files.h>

using tessel::well::count_lines;
using tessel::well::holds_rows;

namespace {

std::string scratch(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "tessel_text_files_" +
                             std::to_string(::getpid()) + "_" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

// Every LF ends a line and a last line without one counts; CR is no line
// end; a file past one read block counts whole; no file has no lines.
TEST(TextFilesTest, CountsLinesAsTheLoader) {
    const struct {
        const char* name;
        std::string text;
        std::uint64_t lines;
    } cases[] = {
        {"empty", "", 0},
        {"one line", "1 2\n", 1},
        {"no last LF", "1 2\n3 4", 2},
        {"CR LF", "1\r\n2\r\n", 2},
        {"CR only", "1\r2\r", 1},
        {"blank lines", "\n\n\n", 3},
        {"past a block", std::string(70000, '\n') + "x", 70001},
    };
    for (const auto& c : cases) {
        const std::string path = scratch("count", c.text);
        EXPECT_EQ(count_lines(path), c.lines) << c.name;
        std::remove(path.c_str());
    }
    EXPECT_EQ(count_lines(scratch("gone", "") + ".missing"), 0u);
}

// A file of s bytes holds at most s + 1 lines; a missing file, a folder or
// a device is never sized.
TEST(TextFilesTest, HoldsAtMostItsSizePlusOneRows) {
    const std::string path = scratch("size", "1\n2\n3\n");  // 6 bytes
    std::uint64_t bytes = 0;
    EXPECT_TRUE(holds_rows(path, 7, bytes));
    EXPECT_FALSE(holds_rows(path, 8, bytes));
    EXPECT_EQ(bytes, 6u);
    EXPECT_TRUE(holds_rows(path, 0, bytes));
    std::remove(path.c_str());
    EXPECT_TRUE(holds_rows(path, 1000000, bytes));
    EXPECT_TRUE(holds_rows("/dev/null", 1000000, bytes));
    EXPECT_TRUE(holds_rows(::testing::TempDir(), 1000000, bytes));
}
