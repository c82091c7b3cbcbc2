// The Japanese converters: the cases that define them, then every JIS X 0208 character against
// glibc iconv, the NEC and IBM extensions, and the promise that ToJis writes 7-bit text only.

#include "protocols/JapaneseCodes.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kEsc2 = "\x1B$B";  // to JIS X 0208
const std::string kEsc1 = "\x1B(B";  // to ASCII

std::string Jis(const std::string& text) { return Bytes(ToJis(CStr(text.c_str()))); }
std::string FromJis(const std::string& text) { return Bytes(JisToSjis(text.data(), static_cast<int>(text.size()))); }
std::string FromEuc(const std::string& text) { return Bytes(EucToSjis(text.data(), static_cast<int>(text.size()))); }

bool AllSevenBit(const std::string& bytes)
{
    for (unsigned char c : bytes) {
        if (c > 0x7E) {
            return false;
        }
    }
    return true;
}

// A JIS X 0208 pair as the one-character ISO-2022-JP text iconv writes for it.
std::string JisChar(int j1, int j2) { return kEsc2 + static_cast<char>(j1) + static_cast<char>(j2) + kEsc1; }

} // namespace

TEST(ToJis, Cases)
{
    const struct {
        const char* name;
        std::string sjis;
        std::string jis;
    } cases[] = {
        {"ASCII starts with ESC ( B", "abc", kEsc1 + "abc"},
        {"kanji at the end switch back", "\x88\x9F\x88\xA0", kEsc2 + "0!0\"" + kEsc1}, // 亜唖
        {"line end after kanji follows ESC ( B", "\x88\x9F\r\nx", kEsc2 + "0!" + kEsc1 + "\r\nx"},
        {"already ISO-2022-JP", "\x1B$B0!\x1B(B", "\x1B$B0!\x1B(B"},
        {"empty", "", ""},
        // Half-width katakana have no JIS X 0208 form: written full-width, as code page 50220 does.
        {"half-width katakana", "a\xB1" "b", kEsc1 + "a" + kEsc2 + "%\"" + kEsc1 + "b"}, // aｱb -> aアb
        {"NEC row 13", "\x87\x40\x87\x8A", kEsc2 + "-!-j" + kEsc1},                      // ①㈱
        {"IBM kanji as NEC-selected", "\xFB\xFC", kEsc2 + "|b" + kEsc1},                  // 髙 FBFC -> EEE0
        {"IBM symbol as JIS X 0208", "\xFA\x54", kEsc2 + "\"L" + kEsc1},                  // ￢ -> 81CA
        {"user-defined area as geta", "\xF0\x40", kEsc2 + "\"." + kEsc1},                 // -> 〓
        {"lone lead byte at the end", "a\x88", kEsc1 + "a" + kEsc2 + "\"." + kEsc1},
        {"byte that is no character", "\xFF", kEsc2 + "\"." + kEsc1},
        {"DEL", "a\x7F", kEsc1 + "a" + kEsc2 + "\"." + kEsc1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Jis(c.sjis), c.jis) << c.name;
    }
}

TEST(JisToSjis, Cases)
{
    const struct {
        const char* name;
        std::string jis;
        std::string sjis;
    } cases[] = {
        {"one kanji", kEsc2 + "0!" + kEsc1, "\x88\x9F"},
        {"escapes one after another", kEsc1 + kEsc2 + "0!", "\x88\x9F"},
        {"older JIS C 6226 escape", "\x1B$@0!\x1B(J", "\x88\x9F"},
        {"JIS X 0208-1990 escape", "\x1B&@\x1B$B0!", "\x88\x9F"},
        {"ESC $ ( D reads pairs", "\x1B$(D0!", "\x88\x9F"},
        {"unknown escape copied", "a\x1B(Ib", "a\x1B(Ib"},
        {"NEC row 13", kEsc2 + "-!-j" + kEsc1, "\x87\x40\x87\x8A"}, // ①㈱ as Windows and iPhone send them
        {"odd byte before an escape copied", kEsc2 + "0" + kEsc1 + "a", "0a"},
        {"ASCII around", "a" + kEsc2 + "0!" + kEsc1 + "b", "a\x88\x9F" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromJis(c.jis), c.sjis) << c.name;
    }
}

TEST(EucToSjis, Cases)
{
    EXPECT_EQ(FromEuc("\x8E\xB1"), "\xB1");                 // half-width ｱ
    EXPECT_EQ(FromEuc("\xB0\xA1"), "\x88\x9F");             // 亜
    EXPECT_EQ(FromEuc("a\xB0\xA1" "b"), "a\x88\x9F" "b");
    EXPECT_EQ(FromEuc("\x80\xA0\xFF"), "\x80\xA0\xFF");     // no lead: copied
    EXPECT_EQ(FromEuc("\xB0"), "\xB0");                     // lead without trail: copied
}

TEST(DetectCode, Cases)
{
    const struct {
        const char* name;
        std::string bytes;
        TextCode code;
    } cases[] = {
        {"ASCII", "hello", TextCode::ShiftJis},
        {"empty", "", TextCode::ShiftJis},
        {"Shift_JIS lead", "a\x82\xA0", TextCode::ShiftJis},
        {"EUC-JP pair first", "\xB0\xA1\x82\xA0", TextCode::EucJp},
        {"ESC", "a\x1B$B", TextCode::Iso2022Jp},
        {"NUL at an even offset", std::string("\x00\x41", 2), TextCode::TwoByteNul},
        {"NUL at an odd offset", std::string("\x41\x00", 2), TextCode::ShiftJis},
        {"E0-FC lead with high trail", "\xE0\xA1", TextCode::ShiftJis},
        {"E0-FC lead with low trail", "\xE0\x41", TextCode::Undecided},
        {"half-width katakana alone", "\xB1\x41", TextCode::Undecided},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectCode(c.bytes.data(), static_cast<int>(c.bytes.size())), c.code) << c.name;
    }
}

// Every JIS X 0208 character: ISO-2022-JP -> code page 932 as glibc converts it, and back. glibc
// writes ISO-2022-JP for all but the few characters whose Unicode forms differ between its two
// tables (～ ∥ － ￠ ￡ ￢); for those the reverse check relies on the first.
TEST(JisX0208, EveryCharacterAgainstIconv)
{
    int characters = 0;
    int reverseChecked = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const std::string jis = JisChar(j1, j2);
            std::string sjis;
            if (!IconvConvert("CP932", "ISO-2022-JP", jis, sjis)) {
                continue;
            }
            ++characters;
            EXPECT_EQ(FromJis(jis), sjis) << std::hex << j1 << j2;
            EXPECT_EQ(Jis(sjis), jis) << std::hex << j1 << j2;
            std::string reference;
            if (IconvConvert("ISO-2022-JP", "CP932", sjis, reference)) {
                ++reverseChecked;
                EXPECT_EQ(Jis(sjis), reference) << std::hex << j1 << j2;
            }
        }
    }
    EXPECT_EQ(characters, 6879);
    EXPECT_GE(reverseChecked, 6870);
}

TEST(JisX0208, EucJpAgainstIconv)
{
    int characters = 0;
    for (int e1 = 0xA1; e1 <= 0xFE; ++e1) {
        for (int e2 = 0xA1; e2 <= 0xFE; ++e2) {
            const std::string euc = std::string("a") + static_cast<char>(e1) + static_cast<char>(e2) + "z";
            std::string sjis;
            if (!IconvConvert("CP932", "EUC-JP", euc, sjis)) {
                continue;
            }
            ++characters;
            EXPECT_EQ(FromEuc(euc), sjis) << std::hex << e1 << e2;
        }
    }
    EXPECT_EQ(characters, 6879);
    for (int k = 0xA1; k <= 0xDF; ++k) {
        const std::string euc = std::string("\x8E") + static_cast<char>(k);
        std::string sjis;
        ASSERT_TRUE(IconvConvert("CP932", "EUC-JP", euc, sjis));
        EXPECT_EQ(FromEuc(euc), sjis);
    }
}

// NEC row 13 (①-⑳, Ⅰ-Ⅹ, ㍉, ㈱, № ...): Windows and iPhone mail send these in ISO-2022-JP.
TEST(NecRow13, DecodesToTheCodePage932Characters)
{
    int characters = 0;
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
        const std::string jis = JisChar(0x2D, j2);
        const std::string sjis = FromJis(jis);
        std::string unicode;
        if (!IconvConvert("UTF-8", "CP932", sjis, unicode)) {
            continue;
        }
        ++characters;
        EXPECT_EQ(Jis(sjis), jis);
    }
    EXPECT_EQ(characters, 83);
    EXPECT_EQ(Utf8(FromJis(kEsc2 + "-!-j-b" + kEsc1)), "①㈱№");
}

// The IBM extensions have no 7-bit form of their own; each is written as the NEC-selected or NEC
// row-13 duplicate, which must stand for the same Unicode character.
TEST(IbmExtensions, WrittenAsTheirSevenBitDuplicates)
{
    int characters = 0;
    for (int s1 = 0xFA; s1 <= 0xFC; ++s1) {
        for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
            const std::string sjis = std::string(1, static_cast<char>(s1)) + static_cast<char>(s2);
            std::string unicode;
            if (s2 == 0x7F || !IconvConvert("UTF-8", "CP932", sjis, unicode)) {
                continue;
            }
            ++characters;
            const std::string jis = Jis(sjis);
            EXPECT_TRUE(AllSevenBit(jis)) << std::hex << s1 << s2;
            EXPECT_EQ(Utf8(FromJis(jis)), unicode) << std::hex << s1 << s2;
        }
    }
    EXPECT_EQ(characters, 388);
}

// No Shift_JIS input, valid or not, makes ToJis write a byte above 0x7E.
TEST(ToJis, NeverWritesEightBitBytes)
{
    for (int first = 0x01; first <= 0xFF; ++first) {
        for (int second = 0x01; second <= 0xFF; ++second) {
            const std::string text = std::string("x") + static_cast<char>(first) + static_cast<char>(second);
            const std::string jis = Jis(text);
            ASSERT_TRUE(AllSevenBit(jis)) << std::hex << first << " " << second;
        }
    }
}

TEST(ToJis, HalfWidthKatakanaBecomeFullWidth)
{
    std::string halfWidth;
    for (int c = 0xA1; c <= 0xDF; ++c) {
        halfWidth += static_cast<char>(c);
    }
    EXPECT_EQ(Utf8(FromJis(Jis(halfWidth))),
              "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
}
