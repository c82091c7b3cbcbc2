// CStr: storage rule, Shift_JIS character stepping, searching and in-place edits.

#include "runtime/Str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ア イ A B C: two two-byte katakana (0x83 0x41, 0x83 0x43), then ASCII.
const char kKanaAbc[] = "\x83\x41\x83\x43" "ABC";
const char kKanaA[] = "\x83\x41";     // ア
const char kKanaI[] = "\x83\x43";     // イ
// ァ (0x83 0x40): its trail byte is the ASCII "@".
const char kSmallKanaA[] = "\x83\x40";

// Copies into a std::string so that comparisons look at the text and not at pointers; the copy
// ends at the first NUL.
std::string S(const CStr& s)
{
    return s.GetText();
}

TEST(StrStorage, InlineBelow300HeapFrom300)
{
    const std::string t299(299, 'x');
    const std::string t300(300, 'y');
    CStr a(t299.c_str());
    CStr b(t300.c_str());
    EXPECT_TRUE(a.IsInline());
    EXPECT_FALSE(b.IsInline());
    EXPECT_EQ(a.GetLength(), 299);
    EXPECT_EQ(S(b), t300);

    b = "short";  // shortening by assignment moves the text back inline
    EXPECT_TRUE(b.IsInline());
    EXPECT_EQ(S(b), "short");

    a += "z";     // 299 + 1 crosses into the heap
    EXPECT_FALSE(a.IsInline());
    EXPECT_EQ(S(a), t299 + "z");
}

TEST(StrStorage, NullAndEmptyTextBehaveAlike)
{
    const CStr null;
    const CStr empty("");
    for (const CStr* s : {&null, &empty}) {
        EXPECT_STREQ(s->GetText(), "");
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->GetCharLength(), 0);
        EXPECT_EQ(s->Find("a"), -1);
        // An empty needle gives -1 here because the text is empty too; in a text with characters
        // left at the start position, Find returns that position.
        EXPECT_EQ(s->Find(""), -1);
        EXPECT_EQ(s->FindBytes("a"), -1);
        EXPECT_EQ(S(s->Left(3)), "");
        EXPECT_EQ(S(s->Right(3)), "");
        EXPECT_EQ(S(s->Mid(0)), "");
        EXPECT_EQ(S(s->MidBytes(0)), "");
    }
    CStr n;
    EXPECT_EQ(S(n.Trim()), "");
    EXPECT_EQ(S(n.MakeLower()), "");
    n.MakeUpper();
    // Delete returns the count it was given, even though there was nothing to remove.
    EXPECT_EQ(n.Delete(0, 3), 3);
    EXPECT_EQ(S(n + "a"), "a");
    EXPECT_EQ(S(CStr(static_cast<const char*>(nullptr))), "");
}

TEST(StrStorage, CopyAndMoveCopyBytes)
{
    const std::string big(500, 'h');
    // One short text and one of 500 bytes, so both the inline and the heap storage go through
    // every copy and move.
    for (const std::string& text : {std::string("abc"), big}) {
        CStr original(text.c_str());
        CStr copy(original);
        // Different addresses show that the copy has its own bytes.
        EXPECT_NE(copy.GetText(), original.GetText());
        EXPECT_EQ(S(copy), text);
        CStr moved(std::move(copy));
        EXPECT_EQ(S(moved), text);
        EXPECT_TRUE(copy.IsEmpty());  // NOLINT: moved-from is empty by contract
        CStr target("old");
        target = std::move(moved);
        EXPECT_EQ(S(target), text);
        target = target;  // NOLINT: self-assignment keeps the text
        EXPECT_EQ(S(target), text);
    }
}

TEST(StrStorage, MaxBytesConstructorNeverReadsPastCount)
{
    const char raw[3] = {'a', 'b', 'c'};  // not NUL-terminated
    EXPECT_EQ(S(CStr(raw, 3)), "abc");
    EXPECT_EQ(S(CStr("abcdef", 3)), "abc");
    // The count is an upper limit: a NUL before it still ends the text, so two of the five bytes
    // are kept.
    EXPECT_EQ(S(CStr("ab\0cd", 5)), "ab");
    EXPECT_EQ(S(CStr("abc", 0)), "");
    // The area is sized for the count, so a large count lives on the heap even for a short text.
    EXPECT_FALSE(CStr("abc", 400).IsInline());
    // The reserving constructor follows the same 299/300 boundary, measured on the requested size,
    // as the text stays empty.
    EXPECT_TRUE(CStr(CStr::ReserveTag{}, 299).IsInline());
    EXPECT_TRUE(CStr(CStr::ReserveTag{}, 299).IsEmpty());
    EXPECT_FALSE(CStr(CStr::ReserveTag{}, 300).IsInline());
}

TEST(StrStorage, GetBufferGivesZeroedAreaAndKeepsItUntilNextAssignment)
{
    CStr s("previous content");
    // The old text is gone at once. Since the area is zeroed, the bytes written below need no NUL
    // of their own.
    char* area = s.GetBuffer(10);
    EXPECT_EQ(S(s), "");
    area[0] = 'a';
    area[1] = 'b';
    EXPECT_EQ(S(s), "ab");
    EXPECT_TRUE(s.IsInline());

    area = s.GetBuffer(400);
    // The bound is inclusive: 400 characters need 401 bytes, the last for the NUL.
    for (int i = 0; i <= 400; ++i) {
        ASSERT_EQ(area[i], '\0') << i;
    }
    area[0] = 'q';
    // Storage follows the 400 requested, not the one-byte text now in it.
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(S(s), "q");
    s = "r";
    EXPECT_TRUE(s.IsInline());
}

TEST(StrConcat, OperatorsJoinBothSides)
{
    const CStr a("ab");
    EXPECT_EQ(S(a + CStr("cd")), "abcd");
    EXPECT_EQ(S(a + "cd"), "abcd");
    EXPECT_EQ(S("cd" + a), "cdab");
    EXPECT_EQ(S(a + 'x'), "abx");
    EXPECT_EQ(S('x' + a), "xab");
    CStr b("1");
    b += CStr("2");
    b += '3';
    // The cast selects the const char* overload; appending null adds nothing.
    b += static_cast<const char*>(nullptr);
    EXPECT_EQ(S(b), "123");

    // 150 + 150 gives exactly 300, the first length that goes to the heap, though both halves are
    // inline.
    const std::string half(150, 'k');
    const CStr joined = CStr(half.c_str()) + half.c_str();
    EXPECT_FALSE(joined.IsInline());
    EXPECT_EQ(S(joined), half + half);
}

TEST(StrConcat, AppendingItselfOrItsOwnTail)
{
    // Doubling covers three paths: 3 to 6 stays inline, 200 to 400 moves from inline to heap, and
    // 400 to 800 is on the heap before and after.
    for (const int length : {3, 200, 400}) {
        const std::string text(static_cast<std::size_t>(length), 'w');
        CStr s(text.c_str());
        // The argument points into the area being extended, so its bytes must be taken before that
        // area is overwritten or released.
        s += s.GetText();
        EXPECT_EQ(S(s), text + text) << length;
        CStr t(text.c_str());
        t += t;
        EXPECT_EQ(S(t), text + text) << length;
        CStr u((text + "xyz").c_str());
        // With 400 the source lies in a heap area that the assignment gives up for inline storage;
        // with 3 and 200 source and target share the inline area.
        u = u.GetText() + length;  // assigning a pointer into its own text
        EXPECT_EQ(S(u), "xyz") << length;
    }
}

TEST(StrChars, KatakanaFollowedByAscii)
{
    const CStr s(kKanaAbc);
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_EQ(s.GetCharLength(), 5);
    EXPECT_EQ(S(s.Left(2)), std::string(kKanaA) + kKanaI);
    // "B" is character 3 but byte 5, because each of the two katakana before it takes two bytes.
    EXPECT_EQ(s.Find("B"), 3);
    EXPECT_EQ(s.Find(kKanaI), 1);
    EXPECT_EQ(s.FindBytes("B"), 5);
}

TEST(StrChars, PiecesByCharacters)
{
    const CStr s(kKanaAbc);
    const std::string a = kKanaA;
    const std::string i = kKanaI;
    struct Case {
        const char* name;
        CStr actual;
        std::string expected;
    };
    // Positions and counts are in characters except in the Bytes variants. Counts past the end are
    // cut to what is there. A count of 0 means "to the end" for Mid but "nothing" for Left and
    // Right. LeftBytes(3) splits the second katakana and keeps its lone lead byte, and MidBytes(7)
    // starts at the very end and gives an empty text.
    const std::vector<Case> cases = {
        {"Left0", s.Left(0), ""},
        {"Left1", s.Left(1), a},
        {"LeftAll", s.Left(9), a + i + "ABC"},
        {"Right2", s.Right(2), "BC"},
        {"Right4", s.Right(4), i + "ABC"},
        {"RightAll", s.Right(5), a + i + "ABC"},
        {"RightMore", s.Right(50), a + i + "ABC"},
        {"Right0", s.Right(0), ""},
        {"Mid2To End", s.Mid(2, 0), "ABC"},
        {"Mid1Count2", s.Mid(1, 2), i + "A"},
        {"MidAtEnd", s.Mid(5), ""},
        {"MidPastEnd", s.Mid(9, 2), ""},
        {"MidCountPastEnd", s.Mid(3, 9), "BC"},
        {"LeftBytes3", s.LeftBytes(3), a + "\x83"},
        {"LeftBytesMore", s.LeftBytes(99), a + i + "ABC"},
        {"MidBytesRest", s.MidBytes(4), "ABC"},
        {"MidBytesCount", s.MidBytes(4, 2), "AB"},
        {"MidBytesCountTooLong", s.MidBytes(5, 9), "BC"},
        {"MidBytesOutside", s.MidBytes(7), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.actual), c.expected) << c.name;
    }
}

TEST(StrChars, LoneLeadByteAtEndCountsAsOneCharacter)
{
    const CStr s("A\x83");  // cut in the middle of a two-byte character
    // The lead byte has no trail byte after it, so stepping by two here would jump over the
    // terminating NUL.
    EXPECT_EQ(s.GetCharLength(), 2);
    EXPECT_EQ(S(s.Right(1)), "\x83");
    EXPECT_EQ(S(s.Mid(1)), "\x83");
    // A search that finds nothing walks over the cut character and must still stop at the end of
    // the text.
    EXPECT_EQ(s.Find("x"), -1);
}

TEST(StrChars, DeleteRemovesCharacters)
{
    struct Case {
        int start;
        int count;
        std::string expected;
    };
    const std::string a = kKanaA;
    const std::string i = kKanaI;
    // Start and count are characters: {1, 2} removes the second katakana and "A", three bytes in
    // all. {3, 9} stops at the end of the text. Start 7 is the length in bytes but lies past the
    // five characters, so nothing goes.
    for (const Case& c : std::vector<Case>{
             {1, 2, a + "BC"},
             {0, 1, i + "ABC"},
             {3, 9, a + i + "A"},
             {2, 0, a + i + "ABC"},
             {7, 1, a + i + "ABC"},
         }) {
        CStr s(kKanaAbc);
        // The return value is the requested count even when fewer characters were removed, such as
        // 9 with only two left.
        EXPECT_EQ(s.Delete(c.start, c.count), c.count);
        EXPECT_EQ(S(s), c.expected) << c.start << "," << c.count;
    }
}

TEST(StrFind, MatchesOnlyAtCharacterBoundaries)
{
    // The only 0x40 byte is the trail byte of ァ: Find must not report it, FindBytes does.
    const CStr trailOnly(kSmallKanaA);
    EXPECT_EQ(trailOnly.Find("@"), -1);
    EXPECT_EQ(trailOnly.FindBytes("@"), 1);

    // ァ@: the real "@" is character 1 (byte 2).
    const CStr both((std::string(kSmallKanaA) + "@").c_str());
    EXPECT_EQ(both.Find("@"), 1);
    // Both calls give 1 for different reasons: Find counts characters and means the real "@",
    // while FindBytes stops earlier, at the trail byte in byte 1.
    EXPECT_EQ(both.FindBytes("@"), 1);
}

TEST(StrFind, StartAndSpecialNeedles)
{
    const CStr s((std::string(kKanaA) + "abcabc").c_str());  // アabcabc
    struct Case {
        const char* needle;
        int start;
        int expected;
    };
    // The start is a character index and results count from the beginning of the text, not from
    // the start: "c" from 4 is found at 6. A negative start acts as 0, an empty or null needle
    // matches at the start itself, and a start at or past the end, here 7, finds nothing.
    for (const Case& c : std::vector<Case>{
             {"c", 0, 3},
             {"c", 4, 6},
             {"bc", 3, 5},
             {"abcabc", 0, 1},
             {"abcabcd", 0, -1},
             {"", 2, 2},
             {nullptr, 2, 2},
             {"a", -5, 1},
             {"a", 7, -1},
             {"a", 99, -1},
             {kKanaA, 0, 0},
             {kKanaA, 1, -1},
         }) {
        EXPECT_EQ(s.Find(c.needle, c.start), c.expected) << (c.needle ? c.needle : "(null)") << " from " << c.start;
    }
    // Unlike Find, FindBytes treats a null needle as not found.
    EXPECT_EQ(s.FindBytes(nullptr), -1);
    // Byte 4, after the two-byte katakana and "ab"; as a character index it would be 3.
    EXPECT_EQ(s.FindBytes("cab"), 4);
    EXPECT_EQ(s.FindBytes("zz"), -1);
}

TEST(StrFind, LongHeapText)
{
    std::string text;
    for (int i = 0; i < 200; ++i) {
        // 200 characters of two bytes make 400 bytes, so the text is on the heap and "end" is at
        // character 200 but byte 400.
        text += kKanaA;
    }
    text += "end";
    const CStr s(text.c_str());
    EXPECT_EQ(s.Find("end"), 200);
    EXPECT_EQ(s.Find("\x41\x83"), -1);  // spans two characters, starts on a trail byte
    EXPECT_EQ(s.FindBytes("\x41\x83"), 1);
}

TEST(StrEdit, TrimRemovesSetBytesAtBothEnds)
{
    struct Case {
        const char* text;
        const char* set;
        const char* expected;
    };
    // Only bytes of the set are removed, and only from the ends: a tab stops a trim of blanks,
    // blanks inside stay, a text made up of set bytes becomes empty, and a null set removes
    // nothing.
    for (const Case& c : std::vector<Case>{
             {"  a b  ", " ", "a b"},
             {"\t a \r\n", " ", "\t a \r\n"},
             {"\t a \r\n", " \t\r\n", "a"},
             {"    ", " ", ""},
             {"abc", " ", "abc"},
             {"xxaxx", "x", "a"},
             {" a ", nullptr, " a "},
         }) {
        CStr s(c.text);
        // Trim edits the object and also returns the text, so both are checked.
        const CStr result = s.Trim(c.set);
        EXPECT_EQ(S(s), c.expected) << c.text;
        EXPECT_EQ(S(result), c.expected) << c.text;
    }
    CStr d("  a b  ");
    d.Trim();
    EXPECT_EQ(S(d), "a b");
}

TEST(StrEdit, CaseChanges)
{
    // Ａ (0x82 0x60) B c -> ａ (0x82 0x81) b c; ア (0x83 0x41) keeps its trail byte "A".
    CStr lower("\x82\x60" "Bc" "\x83\x41" "Z" "\x82\x79");
    const CStr copy = lower.MakeLower();
    // Full-width letters shift by 0x21 in the second byte: 0x60 becomes 0x81, and the last one,
    // 0x79, becomes 0x9A.
    EXPECT_EQ(S(lower), "\x82\x81" "bc" "\x83\x41" "z" "\x82\x9a");
    EXPECT_EQ(S(copy), S(lower));

    CStr upper("abc-Xyz");
    upper.MakeUpper();
    // The hyphen and the letters already in upper case come through unchanged.
    EXPECT_EQ(S(upper), "ABC-XYZ");
}

} // namespace
