// Mail dates across time zones: a received Date moved to the local clock, and the offset written.

#include "ScopedTimeZone.h"
#include "runtime/MailDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

namespace {

std::string Stamp(const CDateTime& date)
{
    // The value zero means that no date was read. It is shown as "0" because the store format
    // would print it as a date in 1601.
    return date.GetValue() == 0 ? "0" : date.Format(kStoreTimestampFormat).GetText();
}

TEST(MailDateToLocal, MovesTheWrittenZoneToTheMachines)
{
    // Each text is first taken to UTC and then to the machine's zone: 02:09 at -0700 is 09:09 UTC,
    // which is 18:09 in Tokyo. The offset +0960 has 60 minutes and is not accepted, so that clock
    // stays as written in both zones.
    const struct {
        const char* text;
        const char* tokyo;  // local stamp with TZ=Asia/Tokyo
        const char* utc;    // local stamp with TZ=UTC
    } cases[] = {
        {"Wed, 16 Jul 2008 18:09:00 +0900", "20080716180900000", "20080716090900000"},
        {"Wed, 16 Jul 2008 02:09:00 -0700", "20080716180900000", "20080716090900000"},
        {"Wed, 16 Jul 2008 09:09:00 GMT", "20080716180900000", "20080716090900000"},
        {"Wed, 16 Jul 2008 18:09:00 +0900 (JST)", "20080716180900000", "20080716090900000"},
        {"Wed, 16 Jul 2008 18:09:00 JST", "20080716180900000", "20080716090900000"},
        {"Wed, 16 Jul 2008 05:09:00 edt", "20080716180900000", "20080716090900000"},
        // Across a day and a year end.
        {"Thu, 31 Dec 2026 23:30:00 -0100", "20270101093000000", "20270101003000000"},
        // No zone, or one that is not known: taken as written.
        {"2008/07/16 18:09:00", "20080716180900000", "20080716180900000"},
        {"Wed, 16 Jul 2008 18:09:00 +0960", "20080716180900000", "20080716180900000"},
        {"Wed, 16 Jul 2008 18:09:00 XYZ", "20080716180900000", "20080716180900000"},
        {"no date at all", "0", "0"},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends the Tokyo setting before the UTC one begins.
            const ScopedTimeZone zone("Asia/Tokyo");
            EXPECT_EQ(Stamp(MailDateToLocal(c.text)), c.tokyo) << c.text;
        }
        const ScopedTimeZone zone("UTC");
        EXPECT_EQ(Stamp(MailDateToLocal(c.text)), c.utc) << c.text;
    }
    EXPECT_EQ(MailDateToLocal(nullptr).GetValue(), 0u);
}

TEST(MailDateNow, CarriesTheMachinesOffset)
{
    // New York accepts -0400 and -0500 because the test may run in summer or winter. Kolkata
    // checks an offset with half an hour.
    const struct {
        const char* zone;
        const char* offset;  // pattern
    } cases[] = {{"Asia/Tokyo", R"(\+0900)"}, {"UTC", R"(\+0000)"}, {"America/New_York", R"(-0[45]00)"},
                 {"Asia/Kolkata", R"(\+0530)"}};
    for (const auto& c : cases) {
        const ScopedTimeZone zone(c.zone);
        const std::string date = MailDateNow().GetText();
        EXPECT_TRUE(std::regex_match(date, std::regex(std::string(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} )") + c.offset)))
            << c.zone << ": " << date;
        // Read back, it is now.
        const ScopedTimeZone utc("UTC");
        // With the machine on UTC, the local result is UTC too, so timegm can turn its fields into
        // seconds.
        const CDateTime read = MailDateToLocal(date.c_str());
        DateFields fields;
        ASSERT_TRUE(read.GetFields(fields)) << date;
        std::tm asUtc = TmOfFields(fields);
        // Two seconds are allowed because the written date drops fractions and the clock moves on
        // meanwhile.
        EXPECT_LE(std::abs(static_cast<long long>(timegm(&asUtc) - std::time(nullptr))), 2) << c.zone << ": " << date;
    }
}

} // namespace
