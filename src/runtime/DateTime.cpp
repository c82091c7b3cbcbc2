// CDateTime: local wall-clock times as 100-ns counts since 1601-01-01, with the calendar kept by
// our own civil-date arithmetic (no zone is ever applied). Valid years are 1601 to 30827: 30827 is
// the last whole year whose counts stay below 2^63, so no valid value changes when held signed.

#include "runtime/DateTime.h"

#include "runtime/ByteString.h"
#include "runtime/Format.h"
#include "runtime/StrList.h"
#include "runtime/TokenStr.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;
constexpr std::uint64_t kTicksPerMillisecond = 10000;  // 100-ns units
constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr const char* kZoneName = "JST";

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A date of the proleptic Gregorian calendar, whatever the year.
bool IsCalendarDate(int year, int month, int day)
{
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Days from 1970-01-01 to the civil date (H. Hinnant's days_from_civil); any year.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

const std::int64_t kEpochDays = DaysFromCivil(kMinYear, 1, 1);
// First value past the valid range: 30828-01-01 00:00:00.
const std::uint64_t kValueLimit =
    static_cast<std::uint64_t>(DaysFromCivil(kMaxYear + 1, 1, 1) - kEpochDays) * kMillisecondsPerDay * kTicksPerMillisecond;

// The value of the fields; false when they name no real instant in the valid range.
bool FieldsToValue(const DateFields& f, std::uint64_t& value)
{
    if (f.year < kMinYear || f.year > kMaxYear || !IsCalendarDate(f.year, f.month, f.day) || f.hour < 0 ||
        f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 || f.millisecond < 0 ||
        f.millisecond > 999)
        return false;
    const std::int64_t days = DaysFromCivil(f.year, f.month, f.day) - kEpochDays;
    const std::int64_t ms = days * kMillisecondsPerDay + ((f.hour * 60 + f.minute) * 60 + f.second) * 1000LL + f.millisecond;
    value = static_cast<std::uint64_t>(ms) * kTicksPerMillisecond;
    return true;
}

std::uint64_t ValueOf(const DateFields& f)
{
    std::uint64_t value = 0;
    return FieldsToValue(f, value) ? value : 0;
}

// ---- Format ----

// The text a token stands for; the first three expand to further tokens.
CStr TokenText(char token, const DateFields& f, const CStr& zone)
{
    CStr text;
    switch (token) {
    case 'c': return "%m/%d/%y %H:%M:%S";
    case 'x': return "%m/%d/%y";
    case 'X': return "%H:%M:%S";
    case 'Y': return Format(text, "%04d", f.year);
    case 'y': return Format(text, "%02d", f.year % 100);  // 00-49 for 2000-2049; the same rule for every year
    case 'm': return Format(text, "%02d", f.month);
    case 'b': return kMonthNames[f.month - 1];
    case 'd': return Format(text, "%02d", f.day);
    case 'a': return kWeekdayNames[f.dayOfWeek];
    case 'H': return Format(text, "%02d", f.hour);
    case 'I': return Format(text, "%02d", f.hour <= 11 ? f.hour : f.hour - 12);
    case 'p': return f.hour <= 11 ? "AM" : "PM";
    case 'M': return Format(text, "%02d", f.minute);
    case 'S': return Format(text, "%02d", f.second);
    case 's': return Format(text, "%03d", f.millisecond);
    default: return zone;  // 'Z'
    }
}

// Token letters in the order of their passes: the expansions of %c, %x and %X come first so
// that the later passes replace the tokens they bring in.
constexpr const char kTokenOrder[] = "cxXYymbdaHIpMSsZ";

// Where "%<token>" occurs at or after from, or npos. A plain loop: the texts are a few dozen
// bytes and every format takes sixteen passes.
std::size_t FindToken(const std::string& text, char token, std::size_t from)
{
    for (std::size_t pos = from; pos + 1 < text.size(); ++pos) {
        if (text[pos] == '%' && text[pos + 1] == token)
            return pos;
    }
    return std::string::npos;
}

// One pass: replaces every "%<token>" from left to right, continuing behind each replacement.
void ReplaceToken(std::string& text, char token, const DateFields& f, const CStr& zone)
{
    std::size_t pos = FindToken(text, token, 0);
    if (pos == std::string::npos)
        return;
    const CStr replacement = TokenText(token, f, zone);
    std::string result;
    result.reserve(text.size() + 16);
    std::size_t copied = 0;
    while (pos != std::string::npos) {
        result.append(text, copied, pos - copied);
        result.append(replacement.GetText(), static_cast<std::size_t>(replacement.GetLength()));
        copied = pos + 2;
        pos = FindToken(text, token, copied);
    }
    result.append(text, copied, std::string::npos);
    text.swap(result);
}

// ---- Add and Subtract ----

// Carries a field above its limit into the next larger one.
void CarryUp(int& field, int& larger, int unit)
{
    if (field >= unit) {
        larger += field / unit;
        field %= unit;
    }
}

// Borrows from the next larger field while a field is below its smallest value (0).
void BorrowDown(int& field, int& larger, int unit)
{
    if (field < 0) {
        const int borrowed = (unit - 1 - field) / unit;
        larger -= borrowed;
        field += borrowed * unit;
    }
}

// ---- Parse ----

constexpr int kNumberCap = 1000000;  // above every field's range; keeps long digit runs from overflowing

// A part of decimal digits; any other character (or nothing) reads as 0.
int ReadNumber(const char* text, int length)
{
    if (length <= 0)
        return 0;
    int value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = std::min(value * 10 + (text[i] - '0'), kNumberCap);
    }
    return value;
}

int ReadNumber(const char* text)
{
    return ReadNumber(text, StrLength(text));
}

bool Contains(const char* text, char c)
{
    return StrFindChar(text, c) != nullptr;
}

bool IsDigits(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return length > 0;
}

// 1-12 for a month name (any case), else 0.
int MonthOfName(const char* text)
{
    for (int i = 0; i < 12; ++i) {
        if (StrCompareNoCase(text, kMonthNames[i]) == 0)
            return i + 1;
    }
    return 0;
}

bool IsWeekdayName(const char* text)
{
    return std::any_of(std::begin(kWeekdayNames), std::end(kWeekdayNames),
                       [text](const char* name) { return StrCompareNoCase(text, name) == 0; });
}

// Every run of spaces becomes one space; leading and trailing spaces go. Then a leading weekday
// name with its comma goes.
CStr NormaliseDateText(const char* text)
{
    std::string collapsed;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != ' ' || collapsed.empty() || collapsed.back() != ' ')
            collapsed += *p;
    }
    CStr result(collapsed.c_str());
    result.Trim();
    const int comma = result.FindBytes(",");
    if (comma >= 0) {
        result = result.MidBytes(comma + 1);
        result.Trim();
    }
    return result;
}

// The date and time texts of a date, chosen by its number of tokens.
struct DatePieces {
    CStr date;
    CStr time;
};

// The position of an ISO "T" between a digit and a digit, or -1.
int IsoSeparator(const CStr& token)
{
    const char* text = token.GetText();
    for (int i = 1; i + 1 < token.GetLength(); ++i) {
        if (text[i] == 'T' && IsDigits(text + i - 1, 1) && IsDigits(text + i + 1, 1))
            return i;
    }
    return -1;
}

DatePieces SelectPieces(const CStrList& tokens)
{
    const int count = tokens.GetCount();
    const auto token = [&tokens](int n) -> const CStr& { return *tokens.GetAt(n - 1); };  // 1-based
    DatePieces pieces;
    if ((count == 5 || count == 6) && Contains(token(4), ':')) {
        // Wed Jul 16 09:05:03 JST 2008, or 16 Jul 2008 09:05:03 +0900
        const CStr& year = IsWeekdayName(token(1)) ? token(count) : token(3);
        const CStr& day = IsWeekdayName(token(1)) ? token(3) : token(1);
        pieces.date = year + "/" + token(2) + "/" + day;
        pieces.time = token(4);
    } else if (count == 3) {
        if (Contains(token(2), ':')) {
            pieces.date = token(1);
            pieces.time = token(2);
        } else if (Contains(token(3), ':')) {
            pieces.date = token(1) + "/" + token(2);
            pieces.time = token(3);
        } else {
            pieces.date = token(1) + "/" + token(2) + "/" + token(3);
        }
    } else if (count == 2) {
        const int colon = token(1).FindBytes(":");
        if (Contains(token(1), '/') && colon >= 0) {
            pieces.date = token(1).LeftBytes(colon);
            pieces.time = token(1).MidBytes(colon + 1);
        } else {
            pieces.date = token(1);
            pieces.time = token(2);
        }
    } else if (count == 1) {
        const CStr& only = token(1);
        const int separator = IsoSeparator(only);
        if (separator >= 0) {
            pieces.date = only.LeftBytes(separator);
            pieces.time = only.MidBytes(separator + 1);
            if (pieces.time.GetLength() > 0 && pieces.time.GetText()[pieces.time.GetLength() - 1] == 'Z')
                pieces.time = pieces.time.LeftBytes(pieces.time.GetLength() - 1);
        } else if (Contains(only, ':') && !Contains(only, '-') && !Contains(only, '/')) {
            pieces.time = only;
        } else {
            pieces.date = only;
        }
    }
    return pieces;
}

// Year, month and day from three parts, one of which may be a month name. False when the text
// is no date of at least three parts or of 8 compact digits.
bool ReadDate(const CStr& date, DateFields& f)
{
    if (date.IsEmpty())
        return false;
    const char* text = date.GetText();
    if (!Contains(text, '-') && !Contains(text, '/')) {
        if (date.GetLength() != 8 || !IsDigits(text, 8))
            return false;
        f.year = ReadNumber(text, 4);
        f.month = ReadNumber(text + 4, 2);
        f.day = ReadNumber(text + 6, 2);
        return true;
    }
    CStrList parts;
    CTokenStr(date).Split(parts, Contains(text, '-') ? "-" : "/");
    if (parts.GetCount() < 3)  // parts after the third (a weekday in brackets, say) are ignored
        return false;
    const char* part[3] = {parts.GetAt(0)->GetText(), parts.GetAt(1)->GetText(), parts.GetAt(2)->GetText()};

    const int named = MonthOfName(part[0]) != 0 ? 0 : MonthOfName(part[1]) != 0 ? 1 : MonthOfName(part[2]) != 0 ? 2 : -1;
    if (named >= 0) {
        f.month = MonthOfName(part[named]);
        const int first = ReadNumber(part[named == 0 ? 1 : 0]);
        const int second = ReadNumber(part[named == 2 ? 1 : 2]);
        // A number above 31 can only be the year; otherwise the first is, as in the texts the
        // mail layouts build (year/month/day).
        const bool secondIsYear = second > 31 && first <= 31;
        f.year = secondIsYear ? second : first;
        f.day = secondIsYear ? first : second;
        return true;
    }

    const int a = ReadNumber(part[0]);
    const int b = ReadNumber(part[1]);
    const int c = ReadNumber(part[2]);
    if (a > 31 && b > 12) {  // year/day/month
        f.year = a;
        f.day = b;
        f.month = c;
    } else if (b > 31) {  // month/year/day, or day/year/month when the first cannot be a month
        f.year = b;
        f.month = a <= 12 ? a : c;
        f.day = a <= 12 ? c : a;
    } else if (c > 31) {  // day/month/year, or month/day/year when the second cannot be a month
        f.year = c;
        f.day = b <= 12 ? a : b;
        f.month = b <= 12 ? b : a;
    } else {
        f.year = a;
        f.month = b;
        f.day = c;
    }
    return true;
}

enum class Meridiem { kNone, kAm, kPm };

// Takes "AM" or "PM" (any case) off the front or the back of a part.
Meridiem TakeMeridiem(CStr& part, bool atFront)
{
    const int length = part.GetLength();
    if (length < 2)
        return Meridiem::kNone;
    CStr marker = atFront ? part.LeftBytes(2) : part.MidBytes(length - 2);
    marker.MakeUpper();
    const Meridiem found = StrCompare(marker, "AM") == 0 ? Meridiem::kAm
                           : StrCompare(marker, "PM") == 0 ? Meridiem::kPm
                                                           : Meridiem::kNone;
    if (found != Meridiem::kNone)
        part = atFront ? part.MidBytes(2) : part.LeftBytes(length - 2);
    return found;
}

// Hour, minute and second from h:m[:s], hhmmss or hhmm, with AM/PM before the hour or after
// the minutes of h:m.
void ReadTime(const CStr& time, DateFields& f)
{
    if (time.IsEmpty())
        return;
    Meridiem meridiem = Meridiem::kNone;
    if (Contains(time, ':')) {
        CStrList parts;
        CTokenStr(time).Split(parts, ":");
        const auto part = [&parts](int i) { return CStr(i < parts.GetCount() ? parts.GetAt(i)->GetText() : ""); };
        CStr hour = part(0);
        meridiem = TakeMeridiem(hour, true);
        CStr minute = part(1);
        if (meridiem == Meridiem::kNone && parts.GetCount() == 2)
            meridiem = TakeMeridiem(minute, false);
        f.hour = ReadNumber(hour);
        f.minute = ReadNumber(minute);
        f.second = ReadNumber(part(2));
    } else {
        CStr digits = time;
        meridiem = TakeMeridiem(digits, true);
        const char* text = digits.GetText();
        const int length = digits.GetLength();
        if ((length != 6 && length != 4) || !IsDigits(text, length))
            return;
        f.hour = ReadNumber(text, 2);
        f.minute = ReadNumber(text + 2, 2);
        f.second = length == 6 ? ReadNumber(text + 4, 2) : 0;
    }
    // 12 AM is midnight and 12 PM noon; PM adds 12 only to the hours 1-11.
    if (meridiem == Meridiem::kPm && f.hour < 12)
        f.hour += 12;
    else if (meridiem == Meridiem::kAm && f.hour == 12)
        f.hour = 0;
}

} // namespace

CDateTime::CDateTime() : m_zone(kZoneName) {}

CDateTime::CDateTime(const DateFields& fields) : m_value(ValueOf(fields)), m_zone(kZoneName) {}

bool CDateTime::GetFields(DateFields& fields) const
{
    if (m_value >= kValueLimit)
        return false;
    const std::uint64_t totalMs = m_value / kTicksPerMillisecond;
    const auto days = static_cast<std::int64_t>(totalMs / kMillisecondsPerDay);
    auto msOfDay = static_cast<int>(totalMs % kMillisecondsPerDay);
    CivilFromDays(days + kEpochDays, fields.year, fields.month, fields.day);
    fields.dayOfWeek = static_cast<int>((days + 1) % 7);  // 1601-01-01 was a Monday
    fields.millisecond = msOfDay % 1000;
    msOfDay /= 1000;
    fields.second = msOfDay % 60;
    msOfDay /= 60;
    fields.minute = msOfDay % 60;
    fields.hour = msOfDay / 60;
    return true;
}

void CDateTime::SetNow()
{
    m_zone = kZoneName;
    timespec now{};
    tm local{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || localtime_r(&now.tv_sec, &local) == nullptr) {
        m_value = 0;
        return;
    }
    m_value = ValueOf(FieldsOfTm(local, static_cast<int>(now.tv_nsec / 1000000)));
}

DateFields FieldsOfTm(const std::tm& time, int millisecond)
{
    DateFields fields;
    fields.year = time.tm_year + 1900;
    fields.month = time.tm_mon + 1;
    fields.dayOfWeek = time.tm_wday;
    fields.day = time.tm_mday;
    fields.hour = time.tm_hour;
    fields.minute = time.tm_min;
    fields.second = std::min(time.tm_sec, 59);  // a leap second stays in its minute
    fields.millisecond = millisecond;
    return fields;
}

std::tm TmOfFields(const DateFields& fields)
{
    std::tm time{};
    time.tm_year = fields.year - 1900;
    time.tm_mon = fields.month - 1;
    time.tm_wday = fields.dayOfWeek;
    time.tm_mday = fields.day;
    time.tm_hour = fields.hour;
    time.tm_min = fields.minute;
    time.tm_sec = fields.second;
    return time;
}

CDateTime& CDateTime::Add(const DateSpan& span)
{
    DateFields f;
    if (!GetFields(f))
        return *this;
    f.millisecond += span.milliseconds;
    CarryUp(f.millisecond, f.second, 1000);
    f.second += span.seconds;
    CarryUp(f.second, f.minute, 60);
    f.minute += span.minutes;
    CarryUp(f.minute, f.hour, 60);
    f.hour += span.hours;
    CarryUp(f.hour, f.day, 24);
    f.day += span.days;
    // The days past the month's end become days of the next month.
    while (f.day > DaysInMonth(f.year, f.month)) {
        f.day -= DaysInMonth(f.year, f.month);
        if (++f.month > 12) {
            f.month = 1;
            ++f.year;
        }
    }
    f.month += span.months;
    while (f.month > 12) {
        f.month -= 12;
        ++f.year;
    }
    f.year += span.years;
    m_value = ValueOf(f);
    return *this;
}

CDateTime& CDateTime::Subtract(const DateSpan& span)
{
    DateFields f;
    if (!GetFields(f))
        return *this;
    f.millisecond -= span.milliseconds;
    BorrowDown(f.millisecond, f.second, 1000);
    f.second -= span.seconds;
    BorrowDown(f.second, f.minute, 60);
    f.minute -= span.minutes;
    BorrowDown(f.minute, f.hour, 60);
    f.hour -= span.hours;
    BorrowDown(f.hour, f.day, 24);
    f.day -= span.days;
    // Days below 1 are taken from the months before.
    while (f.day < 1) {
        if (--f.month < 1) {
            f.month = 12;
            --f.year;
        }
        f.day += DaysInMonth(f.year, f.month);
    }
    int monthIndex = f.month - 1 - span.months;  // 0-11, so the borrow works like the others
    BorrowDown(monthIndex, f.year, 12);
    f.month = monthIndex + 1;
    f.year -= span.years;
    m_value = ValueOf(f);
    return *this;
}

CStr CDateTime::Format(const char* format) const
{
    DateFields f;
    if (!GetFields(f) || format == nullptr)
        return CStr();
    std::string text(format);
    for (const char* token = kTokenOrder; *token != '\0'; ++token)
        ReplaceToken(text, *token, f, m_zone);
    return CStr(text.c_str());
}

void CDateTime::Parse(const char* text)
{
    CStrList tokens;
    CTokenStr(NormaliseDateText(text)).Split(tokens, " ");
    const DatePieces pieces = SelectPieces(tokens);

    DateFields f;
    f.hour = f.minute = f.second = f.millisecond = 0;
    if (!ReadDate(pieces.date, f)) {
        // No date: only the time of day counts, on the first day of the range.
        f.year = kMinYear;
        f.month = 1;
        f.day = 1;
    }
    ReadTime(pieces.time, f);
    m_value = ValueOf(f);
}

CStr StoreTimestampNow()
{
    CDateTime now;
    now.SetNow();
    return now.Format(kStoreTimestampFormat);
}
