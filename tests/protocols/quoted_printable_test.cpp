// Quoted-printable decoding, with the mail side's own departures from RFC 2045.

#include "protocols/QuotedPrintable.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

// Runs a table of short inputs through the decoder and compares the bytes, with malformed escapes
// expected to give a defined result instead of an error.
TEST(QpDecode, Cases)
{
    const struct {
        const char* name;
        const char* text;
        // For malformed pairs the bad digit counts as 0: "=4G" is 4 * 16 + 0, which is "@", and
        // "=G4" is 0 * 16 + 4, the byte 4.
        std::string decoded;
    } cases[] = {
        {"hex pair", "=41", "A"},
        {"equals sign", "=3D", "="},
        {"lower-case hex", "=e3=81=82", "\xE3\x81\x82"},
        {"soft line break joins lines", "ab=\r\ncd", "abcd"},
        {"soft line break with trailing spaces and tabs", "ab= \t \r\ncd=  \nef", "abcdef"},
        {"zero byte dropped", "a=00b", "ab"},
        {"non-hex digits count as zero", "=4G=G4", "@\x04"},
        {"underscore stays", "a_b", "a_b"},
        {"plain text unchanged", "Hello, world\r\n", "Hello, world\r\n"},
        {"equals at the end dropped", "abc=", "abc"},
        {"equals with one character left keeps it", "abc=4", "abc4"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(QpDecode(c.text)), c.decoded) << c.name;
    }
}
