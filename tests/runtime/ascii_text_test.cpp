// ASCII case folding and port numbers: the small text rules the protocol and store code share.

#include "runtime/AsciiText.h"
#include "runtime/PortNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both tables pair an input with its expected answer, and the loops use EXPECT, so one failing row
// does not hide the rows after it.
struct FoldCase {
    std::string a;
    std::string b;
    bool equal;
};

TEST(AsciiText, EqualsFoldsOnlyAsciiLetters)
{
    // Setting bit 0x20 on every byte would wrongly make "@" equal "`". The explicit length 3 keeps
    // the bytes after the NUL, which a plain literal would lose.
    const std::vector<FoldCase> cases = {
        {"UPDATE", "update", true},
        {"Null", "nULL", true},
        {"", "", true},
        {"into", "int", false},
        {"int", "into", false},
        {"@", "`", false},           // 0x40 / 0x60: neighbours of the letters, not letters
        {"[", "{", false},           // 0x5B / 0x7B
        {"\xC3\x84", "\xC3\xA4", false}, // Ä / ä in UTF-8: not folded
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "a", false},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(EqualsAsciiNoCase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        // The swapped call catches a comparison bounded by only one argument's length.
        EXPECT_EQ(EqualsAsciiNoCase(c.b, c.a), c.equal) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(AsciiText, LoweredAndPrefix)
{
    EXPECT_EQ(AsciiLowered("Example.COM"), "example.com");
    // "@" and "[" sit directly beside A-Z, so an off-by-one range check would change them.
    EXPECT_EQ(AsciiLowered("\xC3\x84@[Z]"), "\xC3\x84@[z]");
    EXPECT_EQ(AsciiLowered(""), "");

    EXPECT_TRUE(StartsWithAsciiNoCase("STARTTLS\r\n", "starttls"));
    EXPECT_TRUE(StartsWithAsciiNoCase("auth", ""));
    EXPECT_TRUE(StartsWithAsciiNoCase("", ""));
    EXPECT_FALSE(StartsWithAsciiNoCase("STLS", "starttls"));
    // Text shorter than the prefix must fail without being read past its end.
    EXPECT_FALSE(StartsWithAsciiNoCase("", "a"));
}

struct PortCase {
    std::string text;
    int port;
};

TEST(PortNumber, PlainDecimalInRangeOnly)
{
    // -1 means refused, while 0 is accepted. Leading zeros stay decimal: "00110" is 110, not octal
    // 72. The twenty nines overflow even 64 bits.
    const std::vector<PortCase> cases = {
        {"25", 25},
        {"0", 0},
        {"65535", 65535},
        {"00110", 110},
        {"65536", -1},
        {"99999999999999999999", -1},
        {"", -1},
        {"-1", -1},
        {"-25", -1},
        {"+25", -1},
        {" 25", -1},
        {"25 ", -1},
        {"25a", -1},
        {"0x19", -1},
        {"２５", -1}, // full-width digits
        {std::string("25\0", 3), -1},
    };
    for (const PortCase& c : cases) {
        EXPECT_EQ(ParsePortNumber(c.text), c.port) << '"' << c.text << '"';
    }
}

} // namespace
