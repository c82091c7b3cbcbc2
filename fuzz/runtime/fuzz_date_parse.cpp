// CDateTime::Parse on arbitrary date texts, then Format. Parse always leaves a real instant or 0,
// so the timestamp is never empty, and the texts Format writes read back as the same instant.

#include "runtime/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 4096;  // date headers are far shorter; longer inputs only slow the search

void ExpectReadsBack(const CDateTime& t, const char* format)
{
    CDateTime back;
    back.Parse(t.Format(format));
    if (back.GetValue() != t.GetValue())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDateTime t;
    t.Parse(text.c_str());
    if (t.Format(kStoreTimestampFormat).GetLength() < 17)
        __builtin_trap();
    ExpectReadsBack(t, "%Y-%m-%d %H:%M:%S");
    ExpectReadsBack(t, "%a, %d %b %Y %H:%M:%S +0900");
    return 0;
}
