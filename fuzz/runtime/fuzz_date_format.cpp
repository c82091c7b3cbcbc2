// CDateTime::Format of arbitrary token texts, and Add/Subtract of arbitrary spans, on a value
// taken from the input. Input: 8 bytes of value, the bytes of a DateSpan, then the format text.

#include "runtime/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kValueBytes = 8;
constexpr std::size_t kSpanBytes = sizeof(DateSpan);
constexpr std::size_t kMaxFormat = 4096;  // formats in use are a few dozen bytes

std::uint64_t LastValidValue()
{
    DateFields last;
    last.year = 30827;
    last.month = 12;
    last.day = 31;
    last.hour = 23;
    last.minute = 59;
    last.second = 59;
    last.millisecond = 999;
    return CDateTime(last).GetValue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[kValueBytes + kSpanBytes] = {};
    const std::size_t headSize = size < sizeof head ? size : sizeof head;
    std::memcpy(head, data, headSize);
    if (size - headSize > kMaxFormat)
        return 0;
    const std::string format(reinterpret_cast<const char*>(data) + headSize, size - headSize);

    static const std::uint64_t kLimit = LastValidValue() + 1;
    std::uint64_t raw = 0;
    std::memcpy(&raw, head, kValueBytes);
    // Mostly valid values, and some past the range.
    CDateTime t;
    t.SetValue(raw % (kLimit + kLimit / 8));

    DateSpan span;
    std::memcpy(&span, head + kValueBytes, kSpanBytes);
    if (raw & 1)
        t.Add(span);
    else
        t.Subtract(span);

    const CStr text = t.Format(format.c_str());
    // Text without a percent sign has no token and comes back unchanged (when the value is valid).
    const std::string given(format.c_str());  // Format reads up to the first NUL
    if (given.find('%') == std::string::npos && text.GetLength() != 0 && given != text.GetText())
        __builtin_trap();
    return 0;
}
