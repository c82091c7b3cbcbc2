// Byte-string functions: null counts as empty; comparisons use signed 8-bit byte differences.

#include "runtime/ByteString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The expected values are exact numbers, not just signs: the result is the difference of the first
// two bytes that differ, with the terminator counting as 0. So "ab" against "abc" gives 0 - 'c',
// and null against "\x81" gives 0 - (-127) = 127.
TEST(ByteString, CompareTakesBytesAsSigned)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    for (const Case& c : std::vector<Case>{
             {"abc", "abc", 0},
             {"abc", "abd", 'c' - 'd'},
             {"ab", "abc", -'c'},
             {"abc", "ab", 'c'},
             {"\x82\xa0", "A", -126 - 'A'},  // 0x82 is -126: Shift_JIS sorts below ASCII
             {nullptr, nullptr, 0},
             {nullptr, "a", -'a'},
             {"a", nullptr, 'a'},
             {nullptr, "", 0},
             {nullptr, "\x81", 127},
         }) {
        EXPECT_EQ(StrCompare(c.a, c.b), c.expected) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

TEST(ByteString, CompareLimitedAndIgnoringCase)
{
    // The texts differ only in the fourth byte, so a limit of 3 finds them equal and a limit of 4
    // reaches the difference.
    EXPECT_EQ(StrCompareN("abcX", "abcY", 3), 0);
    EXPECT_LT(StrCompareN("abcX", "abcY", 4), 0);
    // A limit beyond the end must stop at the terminators.
    EXPECT_EQ(StrCompareN("ab", "ab", 10), 0);
    EXPECT_EQ(StrCompareN("a", "b", 0), 0);
    EXPECT_EQ(StrCompareNoCase("Content-Type", "CONTENT-type"), 0);
    EXPECT_EQ(StrCompareNoCase("abd", "ABC"), 'D' - 'C');
    EXPECT_EQ(StrCompareNoCase(nullptr, ""), 0);
    // Only ASCII letters fold: full-width ａ (0x82 0x81) stays different from Ａ (0x82 0x60).
    EXPECT_NE(StrCompareNoCase("\x82\x81", "\x82\x60"), 0);
}

TEST(ByteString, LengthCopyAndFind)
{
    EXPECT_EQ(StrLength(nullptr), 0);
    // Length counts bytes, not characters. The literal is split so that the 'a' is not read as
    // part of the hex escape.
    EXPECT_EQ(StrLength("\x83\x41" "a"), 3);

    char dest[8] = "zzzzzzz";
    EXPECT_EQ(StrCopy(dest, "abc"), 3);
    EXPECT_STREQ(dest, "abc");
    // A null source copies nothing and leaves the old text in place.
    EXPECT_EQ(StrCopy(dest, nullptr), 0);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(StrCopy(nullptr, "abc"), 0);

    const char* text = "a=b=c";
    EXPECT_EQ(StrFindChar(text, '='), text + 1);
    EXPECT_EQ(StrFindChar(text, 'x'), nullptr);
    // Unlike strchr, a search for the terminator finds nothing.
    EXPECT_EQ(StrFindChar(text, '\0'), nullptr);
    EXPECT_EQ(StrFindChar(nullptr, 'a'), nullptr);
    EXPECT_EQ(StrFindString(text, "b=c"), text + 2);
    EXPECT_EQ(StrFindString(text, "c=") , nullptr);
    EXPECT_EQ(StrFindString(text, nullptr), text);
    EXPECT_EQ(StrFindString(nullptr, "a"), nullptr);
}

} // namespace
