// Encoded-words: the one form the system writes, and the forms phones and mail programs send.
// Encoded Japanese samples were made with Python's codecs (iso2022_jp, euc_jp, utf-8, cp932).

#include "protocols/Base64.h"
#include "protocols/HeaderWords.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "既読" in the forms below.
const std::string kKidokuSjis = "\x8A\xF9\x93\xC7";
// Decodes to ESC $ B, the JIS pairs 34 7B and 46 49, then ESC ( B. The encoding test compares
// EncodeHeaderWord's output with it byte for byte, so the upper-case charset and letter matter.
const char* const kKidokuJisWord = "=?ISO-2022-JP?B?GyRCNHtGSRsoQg==?=";
// "会議"
const std::string kKaigiSjis = "\x89\xEF\x8B\x63";
// Lower-case charset and letter on purpose: this word serves as decoder input, where case must not
// matter.
const char* const kKaigiJisWord = "=?iso-2022-jp?b?GyRCMnE1RBsoQg==?=";

// Passes a NUL-terminated pointer, so a case value holding a NUL byte would be cut there.
std::string Decode(const std::string& value) { return Bytes(DecodeHeaderWords(CStr(value.c_str()))); }

} // namespace

TEST(EncodeHeaderWord, OneIso2022JpWord)
{
    EXPECT_EQ(Bytes(EncodeHeaderWord("Re")), "=?ISO-2022-JP?B?GyhCUmU=?="); // Base64 of ESC ( B R e
    EXPECT_EQ(Bytes(EncodeHeaderWord(kKidokuSjis.c_str())), kKidokuJisWord);
    // An empty subject still gives a complete word with nothing between the last two question
    // marks. The backslash keeps the literal from containing the trigraph for #.
    EXPECT_EQ(Bytes(EncodeHeaderWord("")), "=?ISO-2022-JP?B?\?=");
    // However long, one word on one line.
    const std::string jis = "\x1B(B" + std::string(200, 'x');
    // Base64Encode's return value trims the buffer, so no unused NULs stay in the expected text:
    // 203 bytes (escape plus 200 letters) give 272 characters.
    std::string base64(static_cast<std::size_t>(Base64EncodedSize(static_cast<int>(jis.size()))), '\0');
    base64.resize(static_cast<std::size_t>(Base64Encode(base64.data(), jis.data(), static_cast<int>(jis.size()))));
    EXPECT_EQ(Bytes(EncodeHeaderWord(CStr(std::string(200, 'x').c_str()))), "=?ISO-2022-JP?B?" + base64 + "?=");
}

TEST(DecodeHeaderWords, Cases)
{
    // Adjacent words must have their bytes joined before UTF-8 is converted: in the split case the
    // first word holds E6 97 and the second A2 E8 AA AD, and 既 is E6 97 A2. YWJjZGVm after the
    // empty word is Base64 for abcdef, so reading past that word's end would show up as decoded
    // text. In the two-charset case the blank between the words goes, while the one written as an
    // underscore stays.
    const struct {
        const char* name;
        std::string value;
        std::string text;
    } cases[] = {
        {"no words", "Hello", "Hello"},
        {"one word", kKidokuJisWord, kKidokuSjis},
        {"lower-case charset and letter", kKaigiJisWord, kKaigiSjis},
        {"text before a word kept", std::string("Re: ") + kKidokuJisWord, "Re: " + kKidokuSjis},
        // A phone leaves the tag unencoded after the word; it carries the read command.
        {"tag after a word kept", std::string(kKidokuJisWord) + " [MEMORA-ID#12]", kKidokuSjis + " [MEMORA-ID#12]"},
        {"space between words dropped", std::string(kKidokuJisWord) + " " + kKaigiJisWord, kKidokuSjis + kKaigiSjis},
        {"folded between words dropped", std::string(kKidokuJisWord) + "\r\n " + kKaigiJisWord, kKidokuSjis + kKaigiSjis},
        {"folded plain text unfolded", "Re: a\r\n\tb", "Re: a\tb"},
        {"text between words kept", std::string(kKidokuJisWord) + " x " + kKaigiJisWord, kKidokuSjis + " x " + kKaigiSjis},
        {"UTF-8 B", "=?UTF-8?B?5pei6Kqt?=", kKidokuSjis},
        {"UTF-8 Q with underscore as space", "=?utf-8?q?a_=E6=97=A2=E8=AA=AD_b?=", "a " + kKidokuSjis + " b"},
        {"UTF-8 character split over two words", "=?UTF-8?B?5pe=?= =?UTF-8?B?ouiqrQ==?=", kKidokuSjis},
        {"UTF-8 with no CP932 form", "=?UTF-8?B?8J+YgA==?=x", "\x81\xAC" "x"}, // 😀 -> 〓
        {"EUC-JP", "=?EUC-JP?B?tPvGyQ==?=", kKidokuSjis},
        {"Shift_JIS kept", "=?Shift_JIS?B?ivmTxw==?=", kKidokuSjis},
        {"unknown charset keeps bytes", "=?ISO-8859-1?Q?caf=E9?=", "caf\xE9"},
        {"unknown encoding letter keeps text", "=?UTF-8?X?abc?=", "abc"},
        {"no closing ?= stays text", "1+1=? yes", "1+1=? yes"},
        {"text with =? and ?= but no word stays", "a =? b ?= c", "a =? b ?= c"},
        {"empty word", "=?ISO-2022-JP?B?\?=", ""},
        {"empty word before text", "=?ISO-2022-JP?B?\?=YWJjZGVm", "YWJjZGVm"},
        // RFC 2047 section 8.
        {"rfc (a)", "(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"rfc (a b)", "(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"rfc (ab)", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"rfc (ab) folded", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"rfc (a b) underscore", "(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"rfc (a b) two charsets", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.value), c.text) << c.name;
    }
}

// What the system writes, it reads back.
TEST(DecodeHeaderWords, ReadsEncodeHeaderWord)
{
    // This round trip does not return the same bytes: B1 B2 go out as full-width JIS pairs and
    // come back as 83 41 83 43, while the kanji and the ASCII tag return unchanged.
    const std::string subject = "Re: " + kKidokuSjis + " [MEMORA-ID#7] \xB1\xB2"; // half-width ｱｲ
    const std::string expected = "Re: " + kKidokuSjis + " [MEMORA-ID#7] \x83\x41\x83\x43";  // full-width アイ
    EXPECT_EQ(Decode(Bytes(EncodeHeaderWord(subject.c_str()))), expected);
}
