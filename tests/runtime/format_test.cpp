// Format: the conversions the system uses and the padding rules that differ from printf.

#include "runtime/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Passes its arguments on to FormatV. The output starts with "previous", so any old text that was
// not replaced would show up in the result.
std::string F(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CStr out("previous");
    FormatV(out, format, args);
    va_end(args);
    return out.GetText();
}

struct Case {
    const char* name;
    std::string actual;
    std::string expected;
};

TEST(Format, Conversions)
{
    // Without a terminator, the precision alone must stop the read after three bytes.
    const char notTerminated[3] = {'x', 'y', 'z'};
    // A star width takes its argument but pads only when a zero or space flag is given: "%*s" with
    // 6 leaves "ab" as it is, where printf would add four spaces. An unknown "%q" is copied and
    // takes no argument, so the 3 goes to the "%d" after it. "%.3d" prints 7, not 007.
    const std::vector<Case> cases = {
        {"event name", F("USER_EVENT_%08X", 0x1A2Bu), "USER_EVENT_00001A2B"},
        {"month", F("%02d", 7), "07"},
        {"year", F("%04d", 2008), "2008"},
        {"milliseconds", F("%03d", 5), "005"},
        {"dotted quad", F("%u.%u.%u.%u", 192u, 168u, 0u, 1u), "192.168.0.1"},
        {"body bytes", F("\r\n%.*s", 3, "abcdef"), "\r\nabc"},
        {"body stops at NUL", F("\r\n%.*s", 3, "a\0bc"), std::string("\r\na")},
        {"body not terminated", F("%.*s", 3, notTerminated), "xyz"},
        {"star width shorter", F("%*s", 2, "abcdef"), "abcdef"},
        {"star width never pads", F("%*s", 6, "ab"), "ab"},
        {"star width with zero flag", F("%0*d", 5, 42), "00042"},
        {"star width with space flag", F("% *d", 5, 42), "   42"},
        {"zero pad negative", F("%05d", -42), "-0042"},
        {"space pad negative", F("%5d", -42), "  -42"},
        {"left justify", F("%-5d|", 42), "42   |"},
        {"plus", F("%+d %+d", 5, -5), "+5 -5"},
        {"plus zero pad", F("%+05d", 42), "+0042"},
        {"zero", F("%d %u %x", 0, 0u, 0u), "0 0 0"},
        {"int min", F("%d", INT_MIN), "-2147483648"},
        {"uint max", F("%u", 4294967295u), "4294967295"},
        {"hex cases", F("%x %X", 0xBEEFu, 0xBEEFu), "beef BEEF"},
        {"char", F("[%c]", 'A'), "[A]"},
        {"string padded", F("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
        {"null string", F("[%s]", static_cast<const char*>(nullptr)), "[]"},
        {"shift_jis string", F("%s!", "\x83\x41\x83\x43"), "\x83\x41\x83\x43!"},
        {"length modifiers", F("%ld %hd %lu %lx", 5L, 6, 7UL, 255UL), "5 6 7 ff"},
        {"percent", F("100%%"), "100%"},
        {"lone percent at end", F("100%"), "100%"},
        {"unknown letter", F("%q%d", 3), "%q3"},
        {"precision on number ignored", F("%.3d", 7), "7"},
        {"no conversions", F("plain"), "plain"},
        {"empty format", F(""), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

TEST(Format, NullFormatEmptiesOut)
{
    CStr out("previous");
    // Comparing addresses shows that Format returns the very object it was given.
    EXPECT_EQ(&Format(out, nullptr), &out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(Format, OutputMayBeAnArgumentAndMayBeLong)
{
    CStr out("abc");
    // Both arguments point into the text of out, so the result must be complete before that text
    // is overwritten or released.
    Format(out, "%s-%s", out.GetText(), out.GetText());
    EXPECT_STREQ(out.GetText(), "abc-abc");

    // With its two brackets the result has 502 characters, too many for the inline storage.
    const std::string longText(500, 'L');
    Format(out, "<%s>", longText.c_str());
    EXPECT_EQ(std::string(out.GetText()), "<" + longText + ">");
    EXPECT_FALSE(out.IsInline());
}

} // namespace
