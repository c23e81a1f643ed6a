// The manual's C++ text is the text of the examples that CTest builds and
// runs, so the two cannot drift apart. In README.md and docs/*.md every
// ```cpp block follows a line "<!-- example: examples/NAME.cpp -->" and
// equals the lines of that file where clang-format is off (each block
// dedented to its "// clang-format off" line, the blocks joined by an
// empty line); every example with such lines is shown somewhere.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kTop = TESSEL_SOURCE_DIR;

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The manual's text in an example, as described above; a line indented
// less than its block's marker is reported in `error`.
std::string shown_text(const fs::path& file, std::string& error) {
    std::ostringstream text;
    bool inside = false, first = true;
    std::size_t indent = 0;
    int number = 0;
    for (const std::string& line : lines_of(file)) {
        ++number;
        const std::string t = trimmed(line);
        if (!inside && t == "// clang-format off") {
            inside = true;
            indent = line.find('/');
            if (!first) text << '\n';
            first = false;
        } else if (inside && t == "// clang-format on") {
            inside = false;
        } else if (inside) {
            if (t.empty()) {
                text << '\n';
            } else if (line.compare(0, indent, std::string(indent, ' ')) != 0) {
                error = "line " + std::to_string(number) + " is left of its block";
            } else {
                text << line.substr(indent) << '\n';
            }
        }
    }
    if (inside) error = "a block is not closed";
    return text.str();
}

struct Block {
    fs::path doc;
    int line;             // of the ```cpp fence
    std::string example;  // as named by the marker, "" when there is none
    std::string text;
};

std::vector<Block> cpp_blocks() {
    std::vector<fs::path> docs = {kTop / "README.md"};
    for (const auto& entry : fs::directory_iterator(kTop / "docs"))
        if (entry.path().extension() == ".md") docs.push_back(entry.path());
    const std::string marker = "<!-- example: ";
    std::vector<Block> blocks;
    for (const fs::path& doc : docs) {
        const std::vector<std::string> lines = lines_of(doc);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "```cpp") continue;
            Block b{doc, static_cast<int>(i + 1), "", ""};
            if (i > 0 && lines[i - 1].rfind(marker, 0) == 0) {
                const std::string& m = lines[i - 1];
                b.example = m.substr(marker.size(), m.find(" -->") - marker.size());
            }
            for (++i; i < lines.size() && lines[i] != "```"; ++i) b.text += lines[i] + '\n';
            blocks.push_back(b);
        }
    }
    return blocks;
}

// Each C++ block of the manual is the text of the example it names.
TEST(DocsTest, EveryCppBlockIsTheTextOfItsExample) {
    const std::vector<Block> blocks = cpp_blocks();
    EXPECT_GE(blocks.size(), 9u);
    for (const Block& b : blocks) {
        SCOPED_TRACE(fs::relative(b.doc, kTop).string() + ":" + std::to_string(b.line));
        ASSERT_FALSE(b.example.empty()) << "the block names no example";
        std::string error;
        const std::string shown = shown_text(kTop / b.example, error);
        EXPECT_EQ(error, "") << b.example;
        EXPECT_EQ(b.text, shown) << b.example;
    }
}

// An example whose text the manual does not show would be checked for
// nothing the reader sees.
TEST(DocsTest, EveryExampleIsShown) {
    std::set<std::string> named;
    for (const Block& b : cpp_blocks()) named.insert(b.example);
    for (const auto& entry : fs::directory_iterator(kTop / "examples")) {
        if (entry.path().extension() != ".cpp") continue;
        std::string error;
        if (shown_text(entry.path(), error).empty()) continue;
        const std::string name = "examples/" + entry.path().filename().string();
        EXPECT_TRUE(named.count(name) == 1) << name << " is not shown in the manual";
    }
}

}  // namespace
