// The text helpers the well component's hosts share: ASCII-only case
// folding and printf numbers.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <tessel/well/text.h>

using tessel::well::format_number;
using tessel::well::human_bytes;
using tessel::well::iequals;
using tessel::well::upper_ascii;

// Only ASCII letters fold: a Latin-1 or UTF-8 byte is kept as it is, so
// names that differ there stay different, and lengths must match.
TEST(TextTest, CaseFoldingIsAsciiOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"rhob", "RHOB", true},
        {"Dept", "DEPT", true},
        {"", "", true},
        {"GR", "GR1", false},
        {"\xe9", "\xc9", false},
        {"a\xe9", "A\xe9", true},
        {"\xc3\xa9", "\xc3\x89", false},
        {"G R", "g r", true},
        {"[", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(iequals(c.a, c.b), c.equal);
        EXPECT_EQ(upper_ascii(c.a) == upper_ascii(c.b), c.equal);
    }
    EXPECT_EQ(upper_ascii("us/f \xe9t\xc3\xa9"), "US/F \xe9T\xc3\xa9");
}

// One conversion, C-locale decimal point.
TEST(TextTest, FormatNumber) {
    EXPECT_EQ(format_number("%.1f", 2.25), "2.2");
    EXPECT_EQ(format_number("%.4g", 1234567.0), "1.235e+06");
    EXPECT_EQ(format_number("%g", 0.5), "0.5");
}

// Powers of 1000, one decimal below 10 of a unit, and no unit beyond
// exabytes even for the largest count (a saturated estimate).
TEST(TextTest, HumanBytes) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {9949, "9.9 kB"},
        {320000000, "320 MB"},
        {4800000000, "4.8 GB"},
        {1234000000000000, "1.2 PB"},
        {~std::uint64_t{0}, "18 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(human_bytes(c.bytes), c.text) << c.bytes;
}
