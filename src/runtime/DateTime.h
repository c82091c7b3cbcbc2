#pragma once
// CDateTime: one local wall-clock time, in 100-ns units since 1601-01-01 00:00:00 on the local
// clock (no zone conversion is ever made). 0 means unset or invalid.

#include "runtime/Str.h"

#include <cstdint>
#include <ctime>

// A span for Add/Subtract, laid out like a broken-down time record; dayOfWeek is ignored.
struct DateSpan {
    std::uint16_t years = 0;
    std::uint16_t months = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t days = 0;
    std::uint16_t hours = 0;
    std::uint16_t minutes = 0;
    std::uint16_t seconds = 0;
    std::uint16_t milliseconds = 0;
};

// Broken-down local time; month 1-12, dayOfWeek 0 = Sunday.
struct DateFields {
    int year = 1601;
    int month = 1;
    int dayOfWeek = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The fields of a broken-down C time (tm_sec 60, a leap second, stays in its minute) and back.
DateFields FieldsOfTm(const std::tm& time, int millisecond);
std::tm TmOfFields(const DateFields& fields);

// The store's timestamp format: 17 digits YYYYMMDDhhmmssmmm, so text order is time order.
inline constexpr const char* kStoreTimestampFormat = "%Y%m%d%H%M%S%s";

class CDateTime {
public:
    CDateTime();
    explicit CDateTime(const DateFields& fields);  // value 0 when the fields are no real instant
    virtual ~CDateTime() = default;

    void SetNow();
    CDateTime& Add(const DateSpan& span);
    CDateTime& Subtract(const DateSpan& span);
    CStr Format(const char* format) const;
    void Parse(const char* text);

    std::uint64_t GetValue() const { return m_value; }
    void SetValue(std::uint64_t value) { m_value = value; }
    const CStr& GetZone() const { return m_zone; }
    // Broken-down fields of the value; false when the value is out of range.
    bool GetFields(DateFields& fields) const;

private:
    std::uint64_t m_value = 0;
    CStr m_zone;
};

// The current local time as a StoreTimestamp.
CStr StoreTimestampNow();
