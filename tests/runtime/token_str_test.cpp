// CTokenStr: Split, SplitBytes and TakeFirst.

#include "runtime/TokenStr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Copies the list into a vector so that gtest can compare it with == and print both sides. An
// empty list becomes {}, which the tables keep apart from one empty piece, {""}.
Pieces ToPieces(const CStrList& list)
{
    Pieces pieces;
    for (int i = 0; i < list.GetCount(); ++i) {
        pieces.emplace_back(list.GetAt(i)->GetText());
    }
    return pieces;
}

// ァ (0x83 0x40) has "@" as its trail byte; the full-width space is 0x81 0x40.
#define SMALL_KANA_A "\x83\x40"
// The bytes need a literal of their own: a hex escape takes in every hex digit after it, so in
// "\x40b" the b would become part of the escape. Joined literals are read one by one first, so "a"
// FULL_SPACE "b" is four bytes.
#define FULL_SPACE "\x81\x40"

struct SplitCase {
    const char* name;
    const char* text;
    // One or two entries. Their order counts: at the same position the one listed first wins.
    std::vector<const char*> delimiters;
    // Without the "kept" entry, which the test puts in front itself.
    Pieces expected;
};

// gtest finds this overload by argument type and shows the row's name in a failure.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, Pieces)
{
    const SplitCase& c = GetParam();
    CStrList list;
    list.Add("kept");  // Split appends to what the list holds
    const CTokenStr text(c.text);
    // A braced list has its length fixed in the source, so each row size needs its own call. A row
    // of another size fails here instead of going untested.
    switch (c.delimiters.size()) {
    case 1:
        text.Split(list, c.delimiters[0]);
        break;
    case 2:
        text.Split(list, {c.delimiters[0], c.delimiters[1]});
        break;
    default:
        FAIL() << "table rows use one or two delimiters";
    }
    Pieces expected = c.expected;
    expected.insert(expected.begin(), "kept");
    EXPECT_EQ(ToPieces(list), expected);

    // The same delimiters given as a list split the same way.
    CStrList delimiters;
    for (const char* d : c.delimiters) {
        delimiters.Add(d);
    }
    // Starts empty, unlike the first list, so the row for empty text must leave it with no piece
    // at all.
    CStrList again;
    text.Split(again, delimiters);
    EXPECT_EQ(ToPieces(again), c.expected);
}

// n matches give n + 1 pieces, empty ones included: "a\r\n" gives "a" and "". In NeverOnTrailByte
// the bytes are 83 40 40 78; the first 40 belongs to the kana, so the cut is at the second. For
// "a, b" both delimiters match at index 1: "," first leaves " b", ", " first leaves "b".
INSTANTIATE_TEST_SUITE_P(Table, Split, testing::Values(
    SplitCase{"TwoLines", "a\r\nb", {"\r\n"}, {"a", "b"}},
    SplitCase{"TrailingDelimiter", "a\r\n", {"\r\n"}, {"a", ""}},
    SplitCase{"LeadingDelimiter", "\r\na", {"\r\n"}, {"", "a"}},
    SplitCase{"ConsecutiveDelimiters", "a\r\n\r\nb", {"\r\n"}, {"a", "", "b"}},
    SplitCase{"OnlyDelimiter", "\r\n", {"\r\n"}, {"", ""}},
    SplitCase{"EmptyText", "", {"\r\n"}, {}},
    SplitCase{"NoDelimiter", "abc", {","}, {"abc"}},
    SplitCase{"HeaderColon", "To: a", {":"}, {"To", " a"}},
    SplitCase{"EarliestOfTwo", "a,b;c", {";", ","}, {"a", "b", "c"}},
    SplitCase{"TieGoesToFirstListed", "a, b", {",", ", "}, {"a", " b"}},
    SplitCase{"TieGoesToFirstListedLong", "a, b", {", ", ","}, {"a", "b"}},
    SplitCase{"NeverOnTrailByte", SMALL_KANA_A "@x", {"@"}, {SMALL_KANA_A, "x"}},
    SplitCase{"TwoByteDelimiter", "a" FULL_SPACE "b" FULL_SPACE "c", {FULL_SPACE}, {"a", "b", "c"}},
    SplitCase{"EmptyDelimiterIgnored", "a,b", {"", ","}, {"a", "b"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Here bytes are compared without regard to two-byte characters: in 61 83 40 62 the "@" matches
// the kana's trail byte, leaving a lone 83 at the end of the first piece.
TEST(SplitBytes, MatchesBytesWithoutCharacterRule)
{
    struct Case {
        const char* text;
        const char* delimiter;
        // The delimiter counts only as a whole, so "\r" alone does not split at "\r\n". A null
        // delimiter of length 0 leaves the text in one piece.
        int length;
        Pieces expected;
    };
    for (const Case& c : std::vector<Case>{
             {"a" SMALL_KANA_A "b", "@", 1, {"a\x83", "b"}},
             {"a,b,,c", ",", 1, {"a", "b", "", "c"}},
             {"a,", ",", 1, {"a", ""}},
             {",a", ",", 1, {"", "a"}},
             {"", ",", 1, {}},
             {"abc", ",", 1, {"abc"}},
             {"a\r\nb\r\n", "\r\n", 2, {"a", "b", ""}},
             {"a\rb", "\r\n", 2, {"a\rb"}},
             {"abc", nullptr, 0, {"abc"}},
         }) {
        CStrList list;
        CTokenStr(c.text).SplitBytes(list, c.delimiter, c.length);
        EXPECT_EQ(ToPieces(list), c.expected) << c.text;
    }
}

TEST(TakeFirst, ReturnsTextBeforeDelimiterAndRemovesBoth)
{
    CTokenStr header("Subject: x: y");
    // Only the first colon is used up; the space after it and the second colon stay in the
    // remainder.
    EXPECT_STREQ(header.TakeFirst(":").GetText(), "Subject");
    EXPECT_STREQ(header.GetText(), " x: y");

    CTokenStr none("no delimiter");
    // Without a match the whole text is taken and nothing remains, so a loop that runs until
    // IsEmpty comes to an end.
    EXPECT_STREQ(none.TakeFirst(":").GetText(), "no delimiter");
    EXPECT_TRUE(none.IsEmpty());

    CTokenStr words("a\tb c");
    // The earliest match in the text wins, not the first listed: the tab at index 1 comes before
    // the space at index 3.
    EXPECT_STREQ(words.TakeFirst({" ", "\t"}).GetText(), "a");
    EXPECT_STREQ(words.TakeFirst({" ", "\t"}).GetText(), "b");
    EXPECT_STREQ(words.GetText(), "c");

    CTokenStr kana(SMALL_KANA_A "@x");
    EXPECT_STREQ(kana.TakeFirst("@").GetText(), SMALL_KANA_A);
    EXPECT_STREQ(kana.GetText(), "x");

    CTokenStr empty;
    EXPECT_TRUE(empty.TakeFirst(":").IsEmpty());
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(TakeFirst, LongTextMovesBackInline)
{
    // The 350-byte head is returned whole, and the four bytes left over must be held inline again.
    const std::string head(350, 'h');
    CTokenStr text((head + ":tail").c_str());
    EXPECT_EQ(std::string(text.TakeFirst(":").GetText()), head);
    EXPECT_STREQ(text.GetText(), "tail");
    EXPECT_TRUE(text.IsInline());
}

TEST(TokenStr, ConstructsFromByteCount)
{
    const char raw[4] = {'a', ',', 'b', ','};  // not NUL-terminated
    CStrList list;
    // The count of 3 covers "a,b". Reading the fourth byte, a comma, would add an empty third
    // piece.
    CTokenStr(raw, 3).Split(list, ",");
    EXPECT_EQ(ToPieces(list), (Pieces{"a", "b"}));
}

} // namespace
