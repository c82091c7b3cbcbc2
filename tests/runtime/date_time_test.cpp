// CDateTime: the calendar against the C library, the token passes, calendar-exact spans and the
// reading of mail date texts whatever the machine's time zone.

#include "ScopedTimeZone.h"
#include "runtime/DateTime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A value counts ticks of 100 nanoseconds, so a millisecond is 10000 ticks.
constexpr std::uint64_t kTicksPerSecond = 10000000;
// There are 134774 days between 1 January 1601 and 1 January 1970, times 86400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Stores the numbers unchecked, so tests can also describe dates that do not exist, such as month
// 13 or 30 February.
DateFields At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    DateFields f;
    f.year = year;
    f.month = month;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    f.millisecond = ms;
    return f;
}

std::string Stamp(const CDateTime& t)
{
    // The text is copied into the std::string before the temporary that Format returns is
    // destroyed.
    return t.Format(kStoreTimestampFormat).GetText();
}

// Sets TZ for one test and puts the old value back.
TEST(DateTime, CalendarAgreesWithTheCLibrary)
{
    // Every 37th day from 1601 to 9999, checked against gmtime_r of the same second count.
    const std::int64_t lastSecond = CDateTime(At(9999, 12, 31)).GetValue() / kTicksPerSecond;
    // The extra 3661 seconds move the clock by 1:01:01 at each step, so hours, minutes and seconds
    // are exercised along with the dates.
    for (std::int64_t second = 0; second <= lastSecond; second += 37 * 86400 + 3661) {
        CDateTime t;
        t.SetValue(static_cast<std::uint64_t>(second) * kTicksPerSecond);
        // Instants before 1970 become negative: second 0 turns into -11644473600, which gmtime_r
        // has to accept for this check to work.
        const time_t unix = static_cast<time_t>(second - kSecondsFrom1601To1970);
        tm expected{};
        ASSERT_NE(gmtime_r(&unix, &expected), nullptr);
        DateFields f;
        ASSERT_TRUE(t.GetFields(f));
        ASSERT_EQ(f.year, expected.tm_year + 1900) << second;
        ASSERT_EQ(f.month, expected.tm_mon + 1) << second;
        ASSERT_EQ(f.day, expected.tm_mday) << second;
        ASSERT_EQ(f.dayOfWeek, expected.tm_wday) << second;
        ASSERT_EQ(f.hour * 3600 + f.minute * 60 + f.second,
                  expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec) << second;
        // The way back must give the same ticks. Nothing is lost, because the values tested are
        // whole seconds.
        ASSERT_EQ(CDateTime(f).GetValue(), t.GetValue()) << second;
    }
}

TEST(DateTime, FieldsThatAreNoRealInstantGiveZero)
{
    // Most entries sit just outside one limit. 1900 is no leap year, being divisible by 100 but
    // not by 400, while 2000 below is one. The last two lie one millisecond before the first
    // instant and just after the end of year 30827.
    const std::vector<DateFields> invalid = {
        At(2008, 2, 30), At(1900, 2, 29), At(2008, 13, 1), At(2008, 0, 1), At(2008, 1, 0),
        At(2008, 1, 1, 24), At(2008, 1, 1, 0, 60), At(2008, 1, 1, 0, 0, 60), At(2008, 1, 1, 0, 0, 0, 1000),
        At(1600, 12, 31, 23, 59, 59, 999), At(30828, 1, 1)};
    // Zero is also the value of 1601-01-01 00:00, so a caller cannot tell a rejected date from
    // that instant by the value alone.
    for (const DateFields& f : invalid)
        EXPECT_EQ(CDateTime(f).GetValue(), 0u) << f.year << "-" << f.month << "-" << f.day << " " << f.hour;
    EXPECT_NE(CDateTime(At(2000, 2, 29)).GetValue(), 0u);
    EXPECT_NE(CDateTime(At(30827, 12, 31, 23, 59, 59, 999)).GetValue(), 0u);
}

// The width is fixed at 4 digits for the year, 2 each for month, day, hour, minute and second, and
// 3 for milliseconds. Zero padding makes stamps sort as text in time order for years up to 9999.
TEST(DateTime, StoreTimestampIsSeventeenDigits)
{
    struct Case {
        DateFields at;
        const char* expected;
    };
    const Case cases[] = {
        {At(1601, 1, 1), "16010101000000000"},
        {At(1999, 12, 31, 23, 59, 59, 999), "19991231235959999"},
        {At(2008, 7, 16, 9, 5, 3, 120), "20080716090503120"},
        {At(9999, 12, 31, 23, 59, 59, 999), "99991231235959999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stamp(CDateTime(c.at)), c.expected);
    EXPECT_EQ(Stamp(CDateTime()), "16010101000000000");  // unset and invalid values
}

TEST(DateTime, FormatTokens)
{
    const CDateTime t(At(2008, 7, 16, 9, 5, 3, 120));  // a Wednesday
    struct Case {
        const char* format;
        const char* expected;
    };
    // Unknown tokens stay as they are, percent sign included. "%%" is no escape: in "%%Y" the
    // first percent is kept and "%Y" is still replaced, giving "%2008". A single percent at the
    // end is kept too.
    const Case cases[] = {
        {"%Y%m%d%H%M%S%s", "20080716090503120"},
        {"%H%M", "0905"},
        {"%a, %d %b %Y %H:%M:%S +0900", "Wed, 16 Jul 2008 09:05:03 +0900"},
        {"%c", "07/16/08 09:05:03"},
        {"%x|%X", "07/16/08|09:05:03"},
        {"%y %Z %I%p", "08 JST 09AM"},
        {"no tokens here", "no tokens here"},
        {"%%Y", "%2008"},
        {"%q %Y%", "%q 2008%"},
        {"%", "%"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(t.Format(c.format).GetText()), c.expected) << c.format;
    EXPECT_EQ(std::string(t.Format(nullptr).GetText()), "");
}

TEST(DateTime, TwelveHourClock)
{
    struct Case {
        int hour;
        int minute;
        const char* expected;
    };
    // The hour is taken modulo 12, so noon is "00PM" and half past midnight "00AM", where strftime
    // would write 12.
    const Case cases[] = {{12, 0, "00PM"}, {0, 30, "00AM"}, {11, 59, "11AM"}, {23, 0, "11PM"}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(CDateTime(At(2008, 7, 16, c.hour, c.minute)).Format("%I%p").GetText()), c.expected);
}

TEST(DateTime, OutOfRangeValueFormatsEmptyAndStaysUnchanged)
{
    CDateTime t;
    // 10000 ticks are one millisecond, so this is the first millisecond past the last one that can
    // be written as fields.
    const std::uint64_t beyond = CDateTime(At(30827, 12, 31, 23, 59, 59, 999)).GetValue() + 10000;
    t.SetValue(beyond);
    EXPECT_EQ(std::string(t.Format(kStoreTimestampFormat).GetText()), "");
    DateSpan day;
    day.days = 1;
    // A start value that has no fields is left alone, even by the subtraction that would bring it
    // back into range. This differs from a valid start whose result leaves the range, which
    // becomes zero.
    EXPECT_EQ(t.Add(day).GetValue(), beyond);
    EXPECT_EQ(t.Subtract(day).GetValue(), beyond);
}

// The span is applied forwards when add is true and backwards otherwise. An expected stamp of
// "16010101000000000" stands for the value zero, the result when the target is no real date.
struct SpanCase {
    const char* name;
    DateFields from;
    DateSpan span;
    bool add;
    const char* expected;
};

// Days come first and years last so that the common cases stay short. The amounts are cast to
// unsigned 16-bit values, so a negative argument would wrap round; the direction belongs in
// SpanCase::add.
DateSpan Span(int days, int hours = 0, int minutes = 0, int seconds = 0, int ms = 0, int months = 0, int years = 0)
{
    DateSpan s;
    s.years = static_cast<std::uint16_t>(years);
    s.months = static_cast<std::uint16_t>(months);
    s.days = static_cast<std::uint16_t>(days);
    s.hours = static_cast<std::uint16_t>(hours);
    s.minutes = static_cast<std::uint16_t>(minutes);
    s.seconds = static_cast<std::uint16_t>(seconds);
    s.milliseconds = static_cast<std::uint16_t>(ms);
    return s;
}

TEST(DateTime, AddAndSubtractAreCalendarExact)
{
    // Days and smaller units roll over, but months and years only move their own fields and never
    // shorten the day. 31 January plus one month would be 31 February, so the result is zero, not
    // 29 February. In the large borrow, 00:00:00.100 less 2300 ms is 23:59:57.800 of the day
    // before.
    const SpanCase cases[] = {
        {"retry across new year", At(2008, 12, 31, 23, 55), Span(0, 0, 10), true, "20090101000500000"},
        {"day back across new year", At(2009, 1, 1, 0, 5), Span(1), false, "20081231000500000"},
        {"day back onto leap day", At(2008, 3, 1, 12), Span(1), false, "20080229120000000"},
        {"day back in common year", At(2009, 3, 1, 0, 30), Span(1), false, "20090228003000000"},
        {"days past month end", At(2008, 1, 30), Span(5), true, "20080204000000000"},
        {"days over several months", At(2008, 1, 1), Span(100), true, "20080410000000000"},
        {"millisecond carries to year", At(2008, 12, 31, 23, 59, 59, 999), Span(0, 0, 0, 0, 1), true,
         "20090101000000000"},
        {"millisecond borrows from year", At(2009, 1, 1), Span(0, 0, 0, 0, 1), false, "20081231235959999"},
        {"large millisecond borrow", At(2009, 1, 1, 0, 0, 0, 100), Span(0, 0, 0, 0, 2300), false,
         "20081231235957800"},
        {"minutes borrow hours and a day", At(2008, 1, 1), Span(0, 0, 90), false, "20071231223000000"},
        {"hours carry days", At(2008, 2, 28, 23), Span(0, 25), true, "20080301000000000"},
        {"month back across year", At(2008, 1, 15), Span(0, 0, 0, 0, 0, 1), false, "20071215000000000"},
        {"thirteen months back", At(2008, 1, 15), Span(0, 0, 0, 0, 0, 13), false, "20061215000000000"},
        {"months forward across year", At(2008, 11, 15), Span(0, 0, 0, 0, 0, 14), true, "20100115000000000"},
        {"years", At(2008, 7, 16), Span(0, 0, 0, 0, 0, 0, 3), true, "20110716000000000"},
        {"month onto a short month", At(2008, 1, 31), Span(0, 0, 0, 0, 0, 1), true, "16010101000000000"},
        {"leap day plus a year", At(2008, 2, 29), Span(0, 0, 0, 0, 0, 0, 1), true, "16010101000000000"},
        {"past the last year", At(30827, 12, 31), Span(1), true, "16010101000000000"},
        {"before the first year", At(1601, 1, 1), Span(1), false, "16010101000000000"},
    };
    for (const SpanCase& c : cases) {
        CDateTime t(c.from);
        // Both calls change t in place, so the returned reference or value is not needed here.
        if (c.add)
            t.Add(c.span);
        else
            t.Subtract(c.span);
        EXPECT_EQ(Stamp(t), c.expected) << c.name;
    }
}

struct ParseCase {
    const char* name;
    const char* text;
    const char* expected;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
};

// The expected stamps keep the clock as written: "Z", "+0900" and no zone all leave 09:05:03
// alone. Where the order of day and month is open, 16 cannot be a month, so 16/07/2008 and
// 07/16/2008 give the same day. A time alone falls on 1601-01-01. Text that cannot be read, or
// that names an impossible date or hour, gives zero.
const ParseCase kParseCases[] = {
    {"mail date", "Wed, 16 Jul 2008 09:05:03 +0900", "20080716090503000"},
    {"mail date with comment and runs of spaces", "  Wed,  16 Jul   2008 09:05:03 +0900 (JST) ", "20080716090503000"},
    {"mail date without weekday", "16 Jul 2008 09:05:03 +0900", "20080716090503000"},
    {"mail date without seconds", "Wed, 16 Jul 2008 09:05 +0900", "20080716090500000"},
    {"mail date in upper case", "WED, 16 JUL 2008 09:05:03 +0900", "20080716090503000"},
    {"mail date without zone", "Wed, 16 Jul 2008 09:05:03", "16010101000000000"},
    {"ctime with zone", "Wed Jul 16 09:05:03 JST 2008", "20080716090503000"},
    {"ctime", "Wed Jul 16 09:05:03 2008", "20080716090503000"},
    {"five tokens without time", "16 Jul 2008 0905 +0900", "16010101000000000"},
    {"date, time and zone", "2008/07/16 09:05:03 +0900", "20080716090503000"},
    {"dashed month name", "16-Jul-2008 09:05:03 +0900", "20080716090503000"},
    {"date, weekday and time", "2008/07/16 (Wed) 09:05:03", "20080716090503000"},
    {"three date tokens", "16 Jul 2008", "20080716000000000"},
    {"time inside the date token", "2008/07/16:09:05:03 JST", "20080716090503000"},
    {"date and time", "2008-07-16 09:05:03", "20080716090503000"},
    {"compact date and time", "20080716 090503", "20080716090503000"},
    {"compact time without seconds", "20080716 0905", "20080716090500000"},
    {"iso", "2008-07-16T09:05:03Z", "20080716090503000"},
    {"compact iso", "20080716T090503", "20080716090503000"},
    {"date alone", "2008/07/16", "20080716000000000"},
    {"compact date alone", "20080716", "20080716000000000"},
    {"month name first", "Jul/16/2008", "20080716000000000"},
    {"year month-name day", "2008-Jul-16", "20080716000000000"},
    {"day month year", "16/07/2008", "20080716000000000"},
    {"month day year", "07/16/2008", "20080716000000000"},
    {"year day month", "2008/16/07", "20080716000000000"},
    {"time alone", "09:05:03", "16010101090503000"},
    {"pm after minutes", "2008/07/16 9:05PM", "20080716210500000"},
    {"pm before hour", "2008/07/16 pm9:05", "20080716210500000"},
    {"noon", "2008/07/16 12:30PM", "20080716123000000"},
    {"midnight", "2008/07/16 12:30AM", "20080716003000000"},
    {"february 30", "2008/02/30 10:00:00", "16010101000000000"},
    {"hour 25", "Wed, 16 Jul 2008 25:00:00 +0900", "16010101000000000"},
    {"unknown month", "Wed, 16 Jxx 2008 09:05:03 +0900", "16010101000000000"},
    {"huge number", "99999999999999999999/07/16", "16010101000000000"},
    {"four tokens", "a b c d", "16010101000000000"},
    {"seven tokens", "Wed, 16 Jul 2008 09:05:03 +0900 (JST) x", "16010101000000000"},
    {"empty", "", "16010101000000000"},
    {"spaces only", "   ", "16010101000000000"},
    {"comma only", ",", "16010101000000000"},
    {"colons only", ":::", "16010101000000000"},
};

class DateParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DateParse, ReadsAsWrittenInAnyTimeZone)
{
    // The same text has to give the same stamp under each zone, which would fail if Parse went
    // through the machine's local time.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        ScopedTimeZone tz(zone);
        CDateTime t;
        // Starting from the current time shows that a failed Parse clears the old value instead of
        // leaving it.
        t.SetNow();
        t.Parse(GetParam().text);
        EXPECT_EQ(Stamp(t), GetParam().expected) << zone;
        // The zone name stays "JST" even after a text that ends in "Z" or has no zone.
        EXPECT_STREQ(t.GetZone(), "JST");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DateParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name and needs each one to be unique. "mail date" becomes
                             // "mail_date", so case names must still differ after this
                             // replacement.
                             std::string name;
                             // The cast to unsigned char matters because std::isalnum is undefined
                             // for negative values other than EOF.
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(DateTime, ParseOfNullIsTheFirstInstant)
{
    // The start value is not zero, so the zero below can only come from Parse.
    CDateTime t(At(2008, 7, 16));
    t.Parse(nullptr);
    EXPECT_EQ(t.GetValue(), 0u);
}

TEST(DateTime, NowIsTheLocalWallClock)
{
    for (const char* zone : {"UTC", "Asia/Tokyo"}) {
        ScopedTimeZone tz(zone);
        // The clock is read before and after the call, so the stamp must lie between the two even
        // if a second ends in between.
        const time_t before = time(nullptr);
        const std::string stamp = StoreTimestampNow().GetText();
        const time_t after = time(nullptr);
        // The length is checked first because the comparisons below are textual and match time
        // order only for digit strings of equal width.
        ASSERT_EQ(stamp.size(), 17u);
        char low[32];
        char high[32];
        tm local{};
        // time() has whole seconds but the stamp has milliseconds, so the lower bound ends in 000
        // and the upper one in 999. Sharing one tm is fine, since strftime has used it before the
        // next call fills it.
        strftime(low, sizeof low, "%Y%m%d%H%M%S000", localtime_r(&before, &local));
        strftime(high, sizeof high, "%Y%m%d%H%M%S999", localtime_r(&after, &local));
        EXPECT_GE(stamp, low) << zone;
        EXPECT_LE(stamp, high) << zone;
    }
}

} // namespace
