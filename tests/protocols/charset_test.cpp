// Charset labels and UTF-8 to code page 932 with "〓" for what has no code page 932 form.

#include "protocols/Charset.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Spelled as bytes so that the expected value does not depend on a converter.
const std::string kGeta = "\x81\xAC"; // 〓

std::string FromUtf8(const std::string& text) { return Bytes(Utf8ToSjis(text.data(), static_cast<int>(text.size()))); }

} // namespace

TEST(CharsetOfLabel, Labels)
{
    // Case does not matter, and Shift_JIS is known with an underscore, a hyphen or no separator.
    // Unknown and empty labels map to Other instead of failing.
    const struct {
        const char* label;
        MailCharset charset;
    } cases[] = {
        {"ISO-2022-JP", MailCharset::Iso2022Jp}, {"iso-2022-jp", MailCharset::Iso2022Jp},
        {"Shift_JIS", MailCharset::ShiftJis},    {"shiftjis", MailCharset::ShiftJis},
        {"Shift-JIS", MailCharset::ShiftJis},    {"cp932", MailCharset::ShiftJis},
        {"Windows-31J", MailCharset::ShiftJis},  {"x-sjis", MailCharset::ShiftJis},
        {"EUC-JP", MailCharset::EucJp},          {"utf-8", MailCharset::Utf8},
        {"UTF8", MailCharset::Utf8},             {"us-ascii", MailCharset::Other},
        {"", MailCharset::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharsetOfLabel(c.label), c.charset) << c.label;
    }
}

TEST(Utf8ToSjis, Cases)
{
    // Each malformed stretch yields one mark: the two bytes left of a three-byte sequence give a
    // single 〓, not two. Literals such as "a\xFF" "b" are split because a hex escape would
    // otherwise swallow the b as another digit.
    const struct {
        const char* name;
        std::string utf8;
        std::string sjis;
    } cases[] = {
        {"ASCII", "abc", "abc"},
        {"kanji", "既読", "\x8A\xF9\x93\xC7"},
        // Apple and others send U+301C for 〜; code page 932 has it at 8160.
        {"wave dash", "〜", "\x81\x60"},
        {"NEC row 13", "①㈱", "\x87\x40\x87\x8A"},
        {"no CP932 form", "a😀b", "a" + kGeta + "b"},
        {"bad byte", "a\xFF" "b", "a" + kGeta + "b"},
        {"sequence cut short at the end", "a\xE6\x97", "a" + kGeta},
        {"lone continuation byte", "a\x80" "b", "a" + kGeta + "b"},
        {"byte-order mark dropped", "\xEF\xBB\xBF" "abc", "abc"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.sjis) << c.name;
    }
}

// Longer than one iconv output chunk, with unmappable characters across the chunk edges.
TEST(Utf8ToSjis, LongTextMatchesIconv)
{
    // The expected text is built piece by piece because iconv refuses the emoji, so it cannot
    // convert the whole. One step in 97 adds a mark, 31 in all, and the result is 17876 bytes
    // long.
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        utf8 += i % 97 == 0 ? "😀" : "日本語";
        expected += i % 97 == 0 ? kGeta : Sjis("日本語");
    }
    EXPECT_EQ(FromUtf8(utf8), expected);
}

TEST(CharsetToSjis, EachCharset)
{
    // The same two kanji in each encoding. The ISO-2022-JP form is 10 bytes: 3 of escape, 4 of
    // text and 3 of escape back to ASCII. EUC-JP has those 4 text bytes with the high bit set, so
    // 34 7B becomes B4 FB.
    const std::string kidoku = "\x8A\xF9\x93\xC7";
    EXPECT_EQ(Bytes(CharsetToSjis(MailCharset::Iso2022Jp, "\x1B$B4{FI\x1B(B", 10)), kidoku);
    EXPECT_EQ(Bytes(CharsetToSjis(MailCharset::EucJp, "\xB4\xFB\xC6\xC9", 4)), kidoku);
    EXPECT_EQ(Bytes(CharsetToSjis(MailCharset::Utf8, "\xE6\x97\xA2\xE8\xAA\xAD", 6)), kidoku);
    EXPECT_EQ(Bytes(CharsetToSjis(MailCharset::ShiftJis, kidoku.data(), 4)), kidoku);
    // Text of an unknown charset passes through byte for byte, even the E9, which is no complete
    // character in code page 932.
    EXPECT_EQ(Bytes(CharsetToSjis(MailCharset::Other, "caf\xE9", 4)), "caf\xE9");
}
