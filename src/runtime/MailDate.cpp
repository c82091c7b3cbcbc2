// Mail dates with their zones: the offset written, and the conversion to the local clock.

#include "runtime/MailDate.h"

#include "runtime/AsciiText.h"
#include "runtime/Format.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

namespace {

constexpr long kSecondsPerMinute = 60;

struct NamedZone {
    const char* name;
    int minutes;
};

// The zone names RFC 5322 keeps from older mail, and JST, which Japanese mailers still write.
constexpr NamedZone kNamedZones[] = {
    {"UT", 0},          {"GMT", 0},         {"Z", 0},           {"JST", 9 * 60},
    {"EST", -5 * 60},   {"EDT", -4 * 60},   {"CST", -6 * 60},   {"CDT", -5 * 60},
    {"MST", -7 * 60},   {"MDT", -6 * 60},   {"PST", -8 * 60},   {"PDT", -7 * 60},
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The last word of the text, after a trailing "( ... )" comment is cut away.
std::string_view LastWord(std::string_view text)
{
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == ')') {
        const std::size_t open = text.rfind('(');
        text = open == std::string_view::npos ? std::string_view() : text.substr(0, open);
        while (!text.empty() && IsSpace(text.back())) {
            text.remove_suffix(1);
        }
    }
    std::size_t start = text.size();
    while (start > 0 && !IsSpace(text[start - 1])) {
        --start;
    }
    return text.substr(start);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The zone of a Date text as minutes east of UTC, or nothing when it names none that is known.
std::optional<int> ZoneMinutes(std::string_view text)
{
    const std::string_view zone = LastWord(text);
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2])
        && IsDigit(zone[3]) && IsDigit(zone[4])) {
        const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
        const int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
        if (minutes >= 60) {
            return std::nullopt;
        }
        return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    for (const NamedZone& named : kNamedZones) {
        if (EqualsAsciiNoCase(zone, named.name)) {
            return named.minutes;
        }
    }
    return std::nullopt;
}

} // namespace

CStr MailDateNow()
{
    const std::time_t now = std::time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return CStr();
    }
    const long offsetMinutes = local.tm_gmtoff / kSecondsPerMinute;
    const long magnitude = std::labs(offsetMinutes);
    CStr offset;
    Format(offset, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
           static_cast<int>(magnitude % 60));
    return CDateTime(FieldsOfTm(local, 0)).Format("%a, %d %b %Y %H:%M:%S ") + offset;
}

CDateTime MailDateToLocal(const char* text)
{
    CDateTime date;
    date.Parse(text);
    DateFields written;
    const std::optional<int> zone = text != nullptr ? ZoneMinutes(text) : std::nullopt;
    if (date.GetValue() == 0 || !zone || !date.GetFields(written)) {
        return date;
    }
    tm asUtc = TmOfFields(written);
    const std::time_t instant = timegm(&asUtc) - static_cast<std::time_t>(*zone) * kSecondsPerMinute;
    tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        return date;
    }
    const CDateTime moved(FieldsOfTm(local, written.millisecond));
    return moved.GetValue() != 0 ? moved : date;
}
